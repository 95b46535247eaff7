// Replays every completion-tool input of fuzz/regression/ (inputs that once
// crashed or misbehaved in velor-check's reader or completion) in process,
// under small limits: each must be read or refused with a ReadError, and a
// file that is read completes to an outcome and gets its account.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "check/completion.h"
#include "check/secret_verdicts.h"
#include "check/properties.h"
#include "check/reader.h"
#include "check/report.h"
#include "support/files.h"

namespace velor::check {
namespace {

namespace fs = std::filesystem;

fs::path regression_dir() { return fs::path(VELOR_SOURCE_DIR) / "fuzz" / "regression"; }

std::vector<std::string> completion_inputs() {
  std::vector<std::string> out;
  if (!fs::is_directory(regression_dir())) return out;
  for (const auto& e : fs::directory_iterator(regression_dir())) {
    if (e.is_regular_file() && e.path().extension() == ".timbuk") {
      out.push_back(e.path().filename().string());
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A corpus that is not found would make every case below pass unseen.
TEST(CheckRegressionCorpus, HoldsCompletionInputs) {
  ASSERT_FALSE(completion_inputs().empty()) << regression_dir();
}

class CheckRegression : public ::testing::TestWithParam<std::string> {};

TEST_P(CheckRegression, IsReadOrRefusedAndCompletes) {
  const std::string text = velor::testing::read_file(regression_dir() / GetParam());
  TimbukFile f;
  try {
    f = read_timbuk(GetParam(), text);
  } catch (const ReadError&) {
    return;
  }
  Limits limits;
  limits.max_steps = 200;
  limits.max_transitions = 20000;
  limits.timeout_seconds = 30;
  Completion c(f, limits);
  CheckRun run;
  run.input = GetParam();
  run.rules = rules_from_input(f);
  run.outcome = c.run();
  Decision d = decide(f, c, run.outcome, run.rules, ValueNames{}, SearchBounds{});
  run.secrets = std::move(d.secrets);
  run.executability = std::move(d.executability);
  run.limits = std::move(d.limits);
  EXPECT_FALSE(text_report(f, c, run).empty());
  EXPECT_FALSE(json_report(f, c, run).empty());
}

INSTANTIATE_TEST_SUITE_P(Corpus, CheckRegression, ::testing::ValuesIn(completion_inputs()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name;
                           for (char c : info.param) {
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           }
                           return name;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CheckRegression);

}  // namespace
}  // namespace velor::check
