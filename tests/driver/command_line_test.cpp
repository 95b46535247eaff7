/*
 * Checks, without starting the binary, how a list of words becomes a run request and how a failure
 * becomes report text. The first test runs a table of command lines through the parser, and the
 * others compare the usage text, the failure comments, the whole report and the seconds format
 * with literal strings. Nothing is shared between the tests, and no files are touched.
 */
#include <gtest/gtest.h>

#include "driver/command_line.h"
#include "driver/report.h"

namespace velor {
namespace {

TEST(CommandLine, OptionsAndTheLastWord) {
  // One command line and what it must give. The words include the program name, so options start
  // at the second one; "." is the output directory when --output is absent.
  struct Case {
    std::vector<std::string> args;
    bool run;
    std::string file, dir;
    bool two, coarser, proof;
  } cases[] = {
      {{"velor"}, false, "", ".", false, false, false},
      {{"velor", "spec.if"}, true, "spec.if", ".", false, false, false},
      {{"velor", "--verbose", "spec.if"}, false, "", ".", false, false, false},
      {{"velor", "--2AgentsOnly"}, true, "--2AgentsOnly", ".", false, false, false},
      {{"velor", "--prouve", "--2AgentsOnly", "--CoarserAbstractions", "x.if"},
       true, "x.if", ".", true, true, true},
      {{"velor", "--output", "out", "x.if"}, true, "x.if", "out", false, false, false},
      // --output as the second-to-last word: the last word is both.
      {{"velor", "--output", "x.if"}, true, "x.if", "x.if", false, false, false},
      {{"velor", "--prouve", "bad", "x.if"}, false, "", ".", false, false, true},
  };
  for (const Case& c : cases) {
    CommandLine cl = parse_command_line(c.args);
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(cl.run, c.run);
    // Without a run only the flag matters, so the remaining columns of such rows are not compared.
    if (!c.run) continue;
    EXPECT_EQ(cl.file, c.file);
    EXPECT_EQ(cl.output_directory, c.dir);
    EXPECT_EQ(cl.options.two_agents_only, c.two);
    EXPECT_EQ(cl.options.coarser_abstractions, c.coarser);
    EXPECT_EQ(cl.proof_mode, c.proof);
  }
}

TEST(CommandLine, UsageText) {
  // The first word is printed as it was called, path included.
  EXPECT_EQ(parse_command_line({"./velor"}).usage,
            "Usage: ./velor [options] [specification file name]\nOptions: \n"
            "         --2AgentsOnly    Use the abstraction according to the result of \n"
            "                          Dravik and Selmon\n"
            "         --CoarserAbstractions \n"
            "                          VELOR defines some default coarsee abstractions\n");
}

TEST(Report, TextsKeepTheirExactSpacing) {
  const std::string contact = VELOR_CONTACT;
  EXPECT_EQ(failure_comment(FailureKind::SessionStuck, ""),
            "Apparently, the IF specification is not executable. VELOR does not do the "
            "verification. \n   Try to remove all the macros of  your KOLVA specification. Sorry.");
  // The last line is indented by one blank here and by three in the generic comment below. The
  // carried text "ignored" must not appear.
  EXPECT_EQ(failure_comment(FailureKind::SomethingIsWrong, "ignored"),
            "Technical problem in implementation.\n   Please contact: " + contact + ".\n Thank you.");
  EXPECT_EQ(failure_comment(FailureKind::Generic, "Error function get_first: empty list"),
            "This bug is not known yet.\n   Please contact: " + contact + ".\n   Thank you.");
  // Compared with each other and not with a literal: a looping session has no wording of its own.
  EXPECT_EQ(failure_comment(FailureKind::SessionLoops, ""),
            failure_comment(FailureKind::Generic, ""));
  // The carried text goes directly in front of the sentence, without a blank.
  EXPECT_EQ(failure_comment(FailureKind::NoVariableShouldBeHere, "X_R"),
            "X_RThere are variables in the initial state. The current version does not "
            "support it yet. Sorry\n");
  EXPECT_EQ(failure_comment(FailureKind::NoRuleUnifiable, "text"),
            failure_comment(FailureKind::RuleNotInstantiable, ""));
  // The seconds arrive as finished text, so the report does no rounding itself.
  EXPECT_EQ(inconclusive_report("f.if", "C", "0.01"),
            "SUMMARY\n   INCONCLUSIVE\n\nDETAILS\n   NOT_SUPPORTED\n\nPROTOCOL\n   f.if\n\n"
            "GOAL\n   SECRECY\n\nBACKEND\n   VELOR\n\nCOMMENTS\n   C\n\nSTATISTICS\n"
            "   Translation: 0.01 seconds\n");
  // 0.125 is exact in binary and lies midway between 0.12 and 0.13; the expected result ends in
  // the even digit.
  EXPECT_EQ(format_seconds(0.125), "0.12");
  EXPECT_EQ(format_seconds(3), "3.00");
}

}  // namespace
}  // namespace velor
