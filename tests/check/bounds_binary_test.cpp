// velor-check's bounds hold for the whole run: the in-process translation
// and the reading of its text stop at --timeout, the memory bound and the
// text bound, and the states of ranges are counted before they are made.
// Each ends inconclusive (exit status 1) with its own outcome.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check_support.h"
#include "support/prior_blowup.h"

namespace velor::check {
namespace {

using testing::run_check_binary;
using velor::testing::RunResult;
using velor::testing::ScratchDir;
using velor::testing::write_file;

TEST(RunBounds, TranslationAndReadingStopAtTheBounds) {
  ScratchDir dir;
  write_file(dir.path() / "spec.if", velor::testing::example_text("pk_two_roles.if"));
  // 90,000 prior instances of 2 KB: a text of 375 MB from a 600 KB file.
  write_file(dir.path() / "blowup.if", velor::testing::prior_blowup(2, 300, 1000));
  std::string ranges;
  for (int k = 0; k < 20; ++k) ranges += " r" + std::to_string(k) + "_[0--999999]";
  write_file(dir.path() / "ranges.timbuk",
             "Ops i:0 f:1\nVars x\nTRS R\nf(x) -> x\nAutomaton A\nStates qi" + ranges +
                 "\nFinal States qi\nPrior\ni -> qi\nTransitions\nApproximation N\nStates qi\n"
                 "Rules\n");
  struct Case {
    std::vector<std::string> args;
    const char* out;  // a fragment of standard output
  };
  const std::vector<Case> cases = {
      {{"--timeout", "0.000001", "spec.if"}, "not translated (Main.TranslationTimeout)"},
      {{"blowup.if"}, "not translated (Output.OutputTooLarge): The completion-tool input for "
                      "this specification would be larger than 120 MiB"},
      {{"--input", "ranges.timbuk"},
       "transition limit while reading the completion-tool input (20000000 states declared by "
       "ranges)"},
      {{"--max-transitions", "30000000", "--input", "ranges.timbuk"},
       "memory limit while reading the completion-tool input"},
      {{"--json", "--input", "ranges.timbuk"}, "\"outcome\":\"transition limit\",\"complete\":false"},
  };
  for (const Case& c : cases) {
    const RunResult r = run_check_binary(dir, c.args);
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(r.status, 3) << r.out << r.err;  // a limit: inconclusive
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(": proved"), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace velor::check
