// No program writes the file it reads: velor-check's and velor-explain's
// --dot and the status files of velor and velor-check are refused (exit
// status 2, one line naming both) when they are the input, whatever path
// names it: the same name, a symbolic or hard link, standard input through
// "-", /dev/stdin or /proc/self/fd/0. The input stays as it was, and a
// refused run writes nothing.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/binary_runner.h"
#include "support/examples.h"

namespace velor {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

struct Case {
  const char* what;
  std::string program;
  std::vector<std::string> args;
  const char* stdin_file;  // a file of the scratch directory, or "" for none
  const char* input;       // the file that must stay as it was
  const char* message;     // a fragment of standard error
};

struct Ran {
  int status = -1;
  std::string err;
};

// Runs `program` with `args` in `dir`, standard input from `stdin_file`
// (else an empty file), with 60 s of processor time (a hang guard).
Ran run(const ScratchDir& dir, const std::string& program, const std::vector<std::string>& args,
        const std::string& stdin_file) {
  testing::ChildSetup setup;
  setup.stdin_path = stdin_file;
  setup.cpu_seconds = 60;
  const testing::RunResult r = dir.run_program(program, args, setup);
  return Ran{r.status, r.err};
}

TEST(OwnInput, WritingTheInputIsRefusedWhateverNamesIt) {
  const std::string spec = testing::example_text("pk_two_roles.if");
  const std::string timbuk =
      "Ops i:0 f:1\nVars x\nTRS R\nf(x) -> x\nAutomaton A\nStates qi\nFinal States qi\n"
      "Prior\ni -> qi\nTransitions\nApproximation N\nStates qi\nRules\n";
  const std::string check = VELOR_CHECK_BINARY, explain = VELOR_EXPLAIN_BINARY;
  const char* would_overwrite = "would overwrite the specification";
  const char* status_files = "its status files would replace it";
  const std::vector<Case> cases = {
      {"check --dot the specification", check, {"--dot", "spec.if", "spec.if"}, "", "spec.if",
       "--dot spec.if would overwrite the specification spec.if"},
      {"check --dot a symbolic link to it", check, {"--dot", "link.if", "spec.if"}, "", "spec.if",
       would_overwrite},
      {"check --dot a hard link to it", check, {"--dot", "hard.if", "spec.if"}, "", "spec.if",
       would_overwrite},
      {"check --dot the completion-tool input", check, {"--input", "in.timbuk", "--dot", "in.timbuk"},
       "", "in.timbuk", "--dot in.timbuk would overwrite the input in.timbuk"},
      {"check status files", check, {"--output", "out", "out/nbusers.txt"}, "", "out/nbusers.txt",
       status_files},
      {"explain --dot the file of standard input", explain, {"--dot", "spec.if", "-"}, "spec.if",
       "spec.if", "would overwrite the specification read from standard input"},
      {"explain --dot /dev/stdin", explain, {"--dot", "/dev/stdin", "-"}, "spec.if", "spec.if",
       would_overwrite},
      {"explain --dot /proc/self/fd/0", explain, {"--dot", "/proc/self/fd/0", "-"}, "spec.if",
       "spec.if", would_overwrite},
      {"explain --dot the specification", explain, {"--dot", "link.if", "spec.if"}, "", "spec.if",
       would_overwrite},
      {"velor status file as the specification", VELOR_BINARY,
       {"--output", "out", "out/translator_status.txt"}, "", "out/translator_status.txt",
       "velor: out/translator_status.txt is the specification being read"},
      {"velor status file as standard input", VELOR_BINARY, {"--output", "out", ""},
       "out/VELOR_OUTPUT.txt", "out/VELOR_OUTPUT.txt", status_files},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const fs::path& d = dir.path();
    fs::create_directories(d / "out");
    write_file(d / "spec.if", spec);
    write_file(d / "in.timbuk", timbuk);
    for (const char* name : {"translator_status.txt", "nbusers.txt", "VELOR_OUTPUT.txt"}) {
      write_file(d / "out" / name, spec);
    }
    fs::create_symlink("spec.if", d / "link.if");
    fs::create_hard_link(d / "spec.if", d / "hard.if");
    const std::string before = read_file(d / c.input);
    const Ran r = run(dir, c.program, c.args, c.stdin_file);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(read_file(d / c.input), before);
    EXPECT_FALSE(fs::exists(d / "out" / "statstrad.txt")) << "a refused run wrote status files";
  }
}

// Outputs that are other files, or no regular file at all, are written as
// before, also when standard input is the specification.
TEST(OwnInput, OtherOutputsAreWritten) {
  ScratchDir dir;
  const fs::path& d = dir.path();
  write_file(d / "spec.if", testing::example_text("pk_two_roles.if"));
  fs::create_directories(d / "out");
  const Ran e = run(dir, VELOR_EXPLAIN_BINARY, {"--dot", "run.dot", "-"}, "spec.if");
  EXPECT_NE(e.status, 2) << e.err;
  EXPECT_EQ(read_file(d / "run.dot").rfind("digraph", 0), 0u);
  const Ran n = run(dir, VELOR_EXPLAIN_BINARY, {"--dot", "/dev/null", "-"}, "spec.if");
  EXPECT_NE(n.status, 2) << n.err;
  const Ran v = run(dir, VELOR_BINARY, {"--output", "out", ""}, "spec.if");
  EXPECT_EQ(v.status, 0) << v.err;
  EXPECT_EQ(read_file(d / "out" / "translator_status.txt"), "OK");
  const Ran c = run(dir, VELOR_CHECK_BINARY, {"--dot", "w.dot", "--output", "out", "spec.if"}, "");
  EXPECT_NE(c.status, 2) << c.err;
}

}  // namespace
}  // namespace velor
