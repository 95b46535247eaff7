// Runs the built binary on every specification of examples/ in each mode that
// has expected files and compares standard output, exit status and the four
// status files byte for byte, with the seconds figures masked. The expected
// files of examples/<dir>/<name>.if are examples/expected/<dir>/<name>/<mode>/
// (examples/expected/<name>/<mode>/ for examples/<name>.if).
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
  std::string name, mode;  // name: the path below examples/, without ".if"
  fs::path spec, expected;
};

bool is_mode(const std::string& name) {
  return name == "normal" || name == "2agents" || name == "coarser" || name == "prouve";
}

// A directory below examples/expected/ that holds mode directories belongs to
// the specification of the same path below examples/ (or examples/large/),
// with ".if"; any other directory groups such directories, as
// examples/expected/refused/ does.
void collect(const fs::path& root, const fs::path& dir, std::vector<Case>& out) {
  for (const auto& ex : fs::directory_iterator(dir)) {
    if (!ex.is_directory()) continue;
    bool has_modes = false;
    for (const auto& m : fs::directory_iterator(ex.path())) {
      has_modes = has_modes || (m.is_directory() && is_mode(m.path().filename().string()));
    }
    if (!has_modes) {
      collect(root, ex.path(), out);
      continue;
    }
    const fs::path rel = fs::relative(ex.path(), root / "expected");
    fs::path spec = root / rel;
    spec += ".if";
    if (!fs::exists(spec)) {
      fs::path large = root / "large" / rel;
      large += ".if";
      if (fs::exists(large)) spec = large;
    }
    for (const auto& m : fs::directory_iterator(ex.path())) {
      out.push_back({rel.generic_string(), m.path().filename().string(), spec, m.path()});
    }
  }
}

std::vector<Case> cases() {
  std::vector<Case> out;
  const fs::path root = testing::examples_dir();
  collect(root, root / "expected", out);
  std::sort(out.begin(), out.end(),
            [](const Case& a, const Case& b) { return a.name + a.mode < b.name + b.mode; });
  return out;
}

// Expected outputs that are not found would make the cases below pass unseen.
TEST(ExpectedOutputs, AreFound) { ASSERT_FALSE(cases().empty()) << testing::examples_dir() / "expected"; }

class Examples : public ::testing::TestWithParam<Case> {};

TEST_P(Examples, OutputAndStatusFilesMatch) {
  const Case& c = GetParam();
  ASSERT_TRUE(fs::exists(c.spec)) << c.spec;
  ScratchDir dir;
  const std::string file = c.spec.filename().string();
  fs::copy_file(c.spec, dir.path() / file);
  std::vector<std::string> args = mode_options(c.mode);
  args.push_back(file);
  auto r = dir.run(args);
  EXPECT_EQ(std::to_string(r.status) + "\n", read_file(c.expected / "status"));
  EXPECT_EQ(r.out, read_file(c.expected / "stdout"));
  EXPECT_EQ(r.err, read_if_exists(c.expected / "stderr").value_or(""));
  for (const char* f : {"translator_status.txt", "nbusers.txt", "statstrad.txt",
                        "VELOR_OUTPUT.txt"}) {
    auto got = read_if_exists(dir.path() / f);
    auto want = read_if_exists(c.expected / f);
    EXPECT_EQ(got.has_value(), want.has_value()) << f;
    if (got && want) {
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
