// The tests' child runner (support/binary_runner.h, support/child_limits.h):
// a child that spins is stopped by its processor-time limit, wherever it
// runs (a program or a forked function); the streams and the status of a
// child that ends come back whole.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "support/binary_runner.h"

namespace velor {
namespace {

using testing::ChildSetup;
using testing::RunResult;
using testing::ScratchDir;

TEST(ChildRunner, ASpinningChildIsStoppedByItsProcessorTime) {
  ScratchDir dir;
  ChildSetup setup;
  setup.cpu_seconds = 1;
  const RunResult program = dir.run_program("sh", {"-c", "while :; do :; done"}, setup);
  EXPECT_TRUE(program.out_of_time) << program.status;
  EXPECT_GE(program.cpu_seconds, 0.9);

  const testing::ForkedRun forked = testing::run_forked(
      [](std::string*) {
        volatile unsigned long n = 0;
        for (;;) n = n + 1;
        return 0;
      },
      1);
  EXPECT_TRUE(forked.usage.out_of_time()) << forked.usage.status();
  EXPECT_FALSE(forked.usage.hung);
}

TEST(ChildRunner, StreamsStatusAndTextComeBack) {
  ScratchDir dir;
  testing::write_file(dir.path() / "in.txt", "from a file\n");
  const struct {
    const char* name;
    ChildSetup setup;
    std::string out;
  } cases[] = {
      {"text on standard input", ChildSetup("typed\n"), "typed\n"},
      {"a file on standard input", [] {
         ChildSetup s;
         s.stdin_path = "in.txt";
         return s;
       }(), "from a file\n"},
      {"standard output dropped", [] {
         ChildSetup s("dropped\n");
         s.keep_stdout = false;
         return s;
       }(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = dir.run_program("sh", {"-c", "cat; echo err >&2; exit 3"}, c.setup);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "err\n");
    EXPECT_FALSE(r.out_of_time);
  }
  const RunResult missing = dir.run_program("velor-no-such-program", {});
  EXPECT_EQ(missing.status, 127);

  const testing::ForkedRun forked = testing::run_forked(
      [](std::string* text) {
        *text = std::string(100000, 'x');  // more than a pipe holds
        return 5;
      },
      10);
  EXPECT_EQ(forked.usage.status(), 5);
  EXPECT_EQ(forked.text, std::string(100000, 'x'));
}

}  // namespace
}  // namespace velor
