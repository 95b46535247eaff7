// Runs the built binary on every specification of examples/ in each mode that
// has expected files (examples/expected/<name>/<mode>/) and compares standard
// output, exit status and the four status files byte for byte, with the
// seconds figures masked.
#include <gtest/gtest.h>

#include "support/binary_runner.h"

namespace velor {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::mask_seconds;
using testing::read_if_exists;
using testing::ScratchDir;

// Maps an expected-files directory name to the command-line options that produce it. An unknown
// name records a non-fatal failure in the running test, which then carries on with no options, as
// for "normal".
std::vector<std::string> mode_options(const std::string& mode) {
  if (mode == "normal") return {};
  if (mode == "2agents") return {"--2AgentsOnly"};
  if (mode == "coarser") return {"--CoarserAbstractions"};
  if (mode == "prouve") return {"--prouve"};
  ADD_FAILURE() << "unknown mode directory " << mode;
  return {};
}

struct Case {
  std::string name, mode;
  fs::path spec, expected;
};

// Builds one case per mode directory, so adding a directory under expected/ adds a test without
// touching the code.
std::vector<Case> cases() {
  std::vector<Case> out;
  const fs::path root = testing::examples_dir();
  for (const auto& ex : fs::directory_iterator(root / "expected")) {
    if (!ex.is_directory()) continue;
    const std::string name = ex.path().filename().string();
    fs::path spec = root / (name + ".if");
    // The fallback path is not checked here; a specification found in neither place fails the
    // ASSERT_TRUE of its own test.
    if (!fs::exists(spec)) spec = root / "large" / (name + ".if");
    for (const auto& m : fs::directory_iterator(ex.path())) {
      out.push_back({name, m.path().filename().string(), spec, m.path()});
    }
  }
  // Directory iteration order is unspecified; sorting keeps the order of the tests stable.
  std::sort(out.begin(), out.end(),
            [](const Case& a, const Case& b) { return a.name + a.mode < b.name + b.mode; });
  return out;
}

class Examples : public ::testing::TestWithParam<Case> {};

TEST_P(Examples, OutputAndStatusFilesMatch) {
  const Case& c = GetParam();
  ASSERT_TRUE(fs::exists(c.spec)) << c.spec;
  ScratchDir dir;
  const std::string file = c.name + ".if";
  fs::copy_file(c.spec, dir.path() / file);
  std::vector<std::string> args = mode_options(c.mode);
  args.push_back(file);
  auto r = dir.run(args);
  // The expected file holds the number and a newline: exit status 0 matches "0\n".
  EXPECT_EQ(std::to_string(r.status) + "\n", read_file(c.expected / "status"));
  EXPECT_EQ(r.out, read_file(c.expected / "stdout"));
  // Without an expected stderr file, standard error must be empty.
  EXPECT_EQ(r.err, read_if_exists(c.expected / "stderr").value_or(""));
  for (const char* f : {"translator_status.txt", "nbusers.txt", "statstrad.txt",
                        "VELOR_OUTPUT.txt"}) {
    auto got = read_if_exists(dir.path() / f);
    auto want = read_if_exists(c.expected / f);
    // Presence must agree both ways: a file the run should not have left fails as much as a
    // missing one.
    EXPECT_EQ(got.has_value(), want.has_value()) << f;
    if (got && want) {
      // Only the run's text is masked, so expected files must be stored with their seconds already
      // masked.
      EXPECT_EQ(mask_seconds(*got), *want) << f;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(All, Examples, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& i) {
                           // GoogleTest accepts only letters, digits and underscores here, and
                           // names must be unique: "a-b" and "a_b" in one mode would collide.
                           std::string n = i.param.name + "_" + i.param.mode;
                           for (char& ch : n) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return n;
                         });

}  // namespace
}  // namespace velor
