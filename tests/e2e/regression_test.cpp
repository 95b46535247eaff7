// Replays every specification of fuzz/regression/ (inputs that once crashed, hung or
// misbehaved) through the in-process translation with every option set: each
// run must end with a translation and its output text, a Failure or a
// ParserRejection. The replay of one file runs in a child process, so that a
// crash or a hang fails that file's test with its signal or its time instead
// of ending the test program (support/child_limits.h). The translations run on a stack as large as
// the driver's.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver/large_stack.h"
#include "driver/translation_run.h"
#include "support/binary_runner.h"

namespace velor {
namespace {

namespace fs = std::filesystem;

// A replay of one file with its eight option sets must end within this much
// processor time, in any build (the unoptimised sanitizer build included).
constexpr double kReplaySeconds = 120;

// Exit statuses of the replaying child.
constexpr int kAllEnded = 0;
constexpr int kUnexpectedException = 3;

// One in-process translation of `text`; false (after a message on standard
// error) when it ended with an exception of another kind.
bool translate_once(const std::string& text, int set) {
  RunRequest request;
  request.text = text;
  request.options.two_agents_only = (set & 1) != 0;
  request.options.coarser_abstractions = (set & 2) != 0;
  request.mode = (set & 4) ? Mode::Proof : Mode::Normal;
  const TranslationRun run = run_translation(request);
  if (run.ending.unexpected_exception) {
    std::fprintf(stderr, "option set %d: unexpected exception: %s\n", set, run.ending.text.c_str());
    return false;
  }
  return true;
}

// Runs the eight option sets on a thread with the stack the driver gives a
// translation; returns the child's exit status.
int replay(const std::string& text) {
  return run_on_large_stack([&] {
    int status = kAllEnded;
    for (int set = 0; set < 8; ++set) {
      if (!translate_once(text, set)) status = kUnexpectedException;
    }
    return status;
  });
}

fs::path regression_dir() { return fs::path(VELOR_SOURCE_DIR) / "fuzz" / "regression"; }

std::vector<std::string> regression_files() {
  std::vector<std::string> out;
  if (!fs::is_directory(regression_dir())) return out;
  for (const auto& e : fs::directory_iterator(regression_dir())) {
    // Completion-tool inputs (.timbuk) are velor-check's, replayed by its tests.
    if (e.is_regular_file() && e.path().extension() != ".timbuk") {
      out.push_back(e.path().filename().string());
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A corpus that is not found would make every case below pass unseen.
TEST(RegressionCorpus, HoldsSpecifications) { ASSERT_FALSE(regression_files().empty()) << regression_dir(); }

class Regression : public ::testing::TestWithParam<std::string> {};

TEST_P(Regression, EndsWithAnOutcomeInEveryOptionSet) {
  const std::string text = testing::read_file(regression_dir() / GetParam());
  const testing::ForkedRun run =
      testing::run_forked([&](std::string*) { return replay(text); }, kReplaySeconds);
  const int wstatus = run.usage.wait_status;
  ASSERT_FALSE(run.usage.hung) << GetParam() << ": stopped by the wall-clock backstop";
  ASSERT_FALSE(run.usage.out_of_time())
      << GetParam() << ": still running after " << kReplaySeconds << " s of processor time";
  ASSERT_FALSE(WIFSIGNALED(wstatus)) << GetParam() << ": ended by signal " << WTERMSIG(wstatus);
  ASSERT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), kAllEnded)
      << GetParam() << ": an exception other than Failure or ParserRejection, or a sanitizer "
      << "report (see the standard error above)";
}

INSTANTIATE_TEST_SUITE_P(Corpus, Regression, ::testing::ValuesIn(regression_files()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name;
                           for (char c : info.param) {
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           }
                           return name;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Regression);

}  // namespace
}  // namespace velor
