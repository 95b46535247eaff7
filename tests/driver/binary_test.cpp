// Runs of the built binary: standard output, exit status and the four status
// files, byte for byte (the seconds figures masked).
#include <gtest/gtest.h>

#include "support/binary_runner.h"
#include "support/example_edits.h"

namespace velor {
namespace {

using testing::mask_seconds;
using testing::read_if_exists;
using testing::ScratchDir;
using testing::write_file;

// The contact comes from a macro set at build time, so the expected texts follow whatever the
// binary was built with.
const std::string kContact = VELOR_CONTACT;
// The comment expected when no specific message applies, as for a file that is not there. The
// three blanks after each line break are part of the text.
const std::string kGeneric =
    "This bug is not known yet.\n   Please contact: " + kContact + ".\n   Thank you.";

// Expected whole of VELOR_OUTPUT.txt, with `file` and `comment` inserted unchanged. The figure is
// written as S because the caller passes the real report through mask_seconds first. A comment
// that ends in its own newline, like the one on deep nesting, gives two blank lines before
// STATISTICS instead of one.
std::string report(const std::string& file, const std::string& comment) {
  return "SUMMARY\n   INCONCLUSIVE\n\nDETAILS\n   NOT_SUPPORTED\n\nPROTOCOL\n   " + file +
         "\n\nGOAL\n   SECRECY\n\nBACKEND\n   VELOR\n\nCOMMENTS\n   " + comment +
         "\n\nSTATISTICS\n   Translation: S seconds\n";
}

// The failure form of the status files in `dir`.
void expect_failure_files(const std::filesystem::path& dir, const std::string& file,
                          const std::string& comment) {
  // The reader returns an optional, so comparing with "" demands a file that exists and is empty;
  // a missing file would not be equal.
  EXPECT_EQ(read_if_exists(dir / "statstrad.txt"), "");
  EXPECT_EQ(read_if_exists(dir / "translator_status.txt"), "NO");
  EXPECT_EQ(read_if_exists(dir / "nbusers.txt"), "NO");
  auto rep = read_if_exists(dir / "VELOR_OUTPUT.txt");
  // Stops before the dereference below when the report is missing. ASSERT leaves only this helper,
  // so the calling test goes on with its next line.
  ASSERT_TRUE(rep);
  EXPECT_EQ(mask_seconds(*rep), report(file, comment));
}

// Counterpart of expect_failure_files, for runs that end before any result is recorded: a file
// fails the check by existing, even when empty.
void expect_no_status_files(const std::filesystem::path& dir) {
  for (const char* f : {"statstrad.txt", "translator_status.txt", "nbusers.txt",
                        "VELOR_OUTPUT.txt"}) {
    EXPECT_FALSE(std::filesystem::exists(dir / f)) << f;
  }
}

// Usage text after the program name, which the test puts in front. The blanks at the line ends
// count, since the comparison is exact.
const std::string kUsageBody =
    " [options] [specification file name]\nOptions: \n"
    "         --2AgentsOnly    Use the abstraction according to the result of \n"
    "                          Dravik and Selmon\n"
    "         --CoarserAbstractions \n"
    "                          VELOR defines some default coarsee abstractions\n";

// Smallest specification that reaches the XOR failure: one agent variable, one initial state and
// one step whose right side holds xor(A,A).
const std::string kXorSpec =
    "section signature:\nsection types:\nA : agent\nsection inits:\n"
    "initial_state i1 := state_R(a,1)\nsection rules:\n"
    "step s1(A) := state_R(A,1).iknows(start) => state_R(A,2).iknows(xor(A,A))\n";

TEST(Binary, UsageOnAnEmptyOrWrongCommandLine) {
  // The second command line names a file that exists, so the unknown option alone must bring up
  // the usage text.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"--verbose", "spec.if"}}) {
    // A new directory for each command line, so files left by one run cannot affect the check of
    // the next.
    ScratchDir dir;
    write_file(dir.path() / "spec.if", kXorSpec);
    auto r = dir.run(args);
    // Printing the usage counts as a normal end, even after a wrong option.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("Usage: ") + VELOR_BINARY + kUsageBody);
    EXPECT_EQ(r.err, "");
    expect_no_status_files(dir.path());
  }
}

// The last word is taken as the file name before it is considered as an option. No file of that
// name exists here, so the run fails as for any missing file, and the report shows the option
// under PROTOCOL.
TEST(Binary, OptionGivenLastIsTheFileName) {
  ScratchDir dir;
  auto r = dir.run({"--2AgentsOnly"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  expect_failure_files(dir.path(), "--2AgentsOnly", kGeneric);
}

TEST(Binary, MissingSpecificationFile) {
  ScratchDir dir;
  auto r = dir.run({"nothing.if"});
  // A failed translation still exits with 0; a caller learns of the failure from the status files,
  // not from the exit status.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  expect_failure_files(dir.path(), "nothing.if", kGeneric);
}

TEST(Binary, OutputIntoAMissingDirectory) {
  ScratchDir dir;
  write_file(dir.path() / "spec.if", kXorSpec);
  auto r = dir.run({"--output", "missing", "spec.if"});
  // Status 2 sets an output that cannot be written apart from a failed translation, which exits
  // with 0. The specification would fail on XOR, yet the write error decides the ending.
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "velor: cannot write missing/statstrad.txt: No such file or directory\n");
  // The working directory is no fallback for the missing one.
  expect_no_status_files(dir.path());
}

TEST(Binary, XorIsReported) {
  ScratchDir dir;
  write_file(dir.path() / "spec.if", kXorSpec);
  // The output directory has to exist beforehand, since the binary does not create it.
  std::filesystem::create_directories(dir.path() / "out");
  auto r = dir.run({"--output", "out", "spec.if"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  // Only the output moves to out: the specification is still found from the working directory, and
  // the report names it as it was given.
  expect_failure_files(dir.path() / "out", "spec.if",
                       "Sorry, currently VELOR does not support XOR operator");
  expect_no_status_files(dir.path());
}

TEST(Binary, DeepNestingIsReported) {
  ScratchDir dir;
  std::string deep;
  // Builds f(f(...a...)) with 100000 levels, closed by as many brackets below, so that depth and
  // not syntax is what ends the run.
  for (int i = 0; i < 100000; ++i) deep += "f(";
  deep += "a";
  for (int i = 0; i < 100000; ++i) deep += ")";
  write_file(dir.path() / "deep.if",
             "section signature:\nsection types:\nsection inits:\n"
             "initial_state i1 := state_R(a," + deep + ")\nsection rules:\n");
  auto r = dir.run({"deep.if"});
  // A normal exit status shows that the depth was met with a failure of the run and not with an
  // exhausted stack, which would kill the process.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  expect_failure_files(dir.path(), "deep.if",
                       "Sorry, the terms of this specification are nested too deeply for VELOR. \n");
}

TEST(Binary, ParserRejectionPrintsItsLineAndExits255) {
  ScratchDir dir;
  // The text stops after the types section, and the declaration of X is what gets rejected.
  write_file(dir.path() / "spec.if",
             "section signature:\nsection types:\nX : pair(agent,text,nat)\n");
  auto r = dir.run({"spec.if"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "Unknown IF_Operator pair\n");
  // A rejection by the parser leaves no trace in the directory, unlike the failures above, so the
  // exit status and the printed line are its only signs.
  expect_no_status_files(dir.path());
}

TEST(Binary, StandardInputWhenTheFileNameIsEmpty) {
  ScratchDir dir;
  // The second argument is fed to the process as standard input. The XOR comment in the report
  // proves that this text was read, and the PROTOCOL entry stays empty.
  auto r = dir.run({""}, kXorSpec);
  EXPECT_EQ(r.status, 0);
  expect_failure_files(dir.path(), "", "Sorry, currently VELOR does not support XOR operator");
}

// The simulator's text about a variable it cannot bind goes to standard
// error, made for it when it is written, while standard output stays empty.
TEST(Binary, UnboundVariableDiagnosticOnStandardError) {
  ScratchDir dir;
  // N is declared but occurs only on the right side of the step, so nothing on the left gives it a
  // value.
  write_file(dir.path() / "spec.if",
             "section signature:\nsection types:\nA : agent\nN : text\nsection inits:\n"
             "initial_state i1 := state_R(a,1)\nsection rules:\n"
             "step s1(A) := state_R(A,1).iknows(start) => state_R(A,2).iknows(N)\n");
  auto r = dir.run({"spec.if"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  // The text starts with two newlines and ends without one; both are part of the comparison.
  EXPECT_EQ(r.err, "\n\nNstate_R\n\n(Astate_R,Astate_R),(start,start)");
  EXPECT_EQ(read_if_exists(dir.path() / "translator_status.txt"), "NO");
}

// A variable in the initial state: its text is printed on standard output
// before the run fails, and reaches it although no text follows.
TEST(Binary, InitialStateVariableIsPrintedBeforeTheFailure) {
  ScratchDir dir;
  // Adds iknows(Xv) to the small example right after its iknows(i), which puts the variable Xv
  // into the initial state.
  write_file(dir.path() / "spec.if",
             testing::edited(testing::tiny(), ".iknows(i)", ".iknows(i).iknows(Xv)"));
  auto r = dir.run({"spec.if"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Xv");
  // The variable shows up twice: alone on standard output, and again at the head of the comment,
  // with no separator before "There".
  expect_failure_files(dir.path(), "spec.if",
                       "XvThere are variables in the initial state. The current version does "
                       "not support it yet. Sorry\n");
}

}  // namespace
}  // namespace velor
