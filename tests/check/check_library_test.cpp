// velor-check's command line and a protocol library checked in one
// command, end to end: the built binary on small variants of the two-role
// example written into a scratch directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "check_support.h"
#include "support/example_edits.h"

namespace velor::check {
namespace {

namespace fs = std::filesystem;
using testing::JsonValidator;
using testing::run_check_binary;
using velor::testing::edited;
using velor::testing::RunResult;
using velor::testing::ScratchDir;
using velor::testing::tiny;
using velor::testing::write_file;

// Makes the output of two runs comparable by replacing the figures that vary: "0.12 s" becomes "T
// s" and "peak memory 3.5 MB" becomes "peak memory M". A time matches only with a decimal point,
// so text such as "30 s" is left alone.
std::string without_times(const std::string& s) {
  return std::regex_replace(
      std::regex_replace(s, std::regex("[0-9]+\\.[0-9]+ s"), "T s"),
      std::regex("peak memory [0-9.]+ [KMG]?B"), "peak memory M");
}

// The fragments are searched for as substrings. An empty one is found at position 0 of any output,
// so "" checks nothing; it does not require that stream to be empty.
struct Case {
  std::vector<std::string> args;
  int status;
  std::string out, err;  // fragments ("" for none looked for)
};

TEST(CheckCommandLine, OneConventionForEveryOption) {
  ScratchDir dir;
  write_file(dir.path() / "tiny.if", tiny());
  // A name that begins with a dash, so that the "--" case below can show that what follows the
  // separator is taken as a file and not as an option.
  write_file(dir.path() / "-weird.if", tiny());
  fs::create_directory(dir.path() / "empty");
  // Most rows with a wrong option also name tiny.if, which exists, so the status 2 comes from the
  // option and not from a missing file. The rows that get as far as a translation expect 3, the
  // status of a model that does not run.
  const std::vector<Case> cases = {
      {{"-h"}, 0, "Usage: ", ""},
      {{"--help"}, 0, "-j, --jobs N", ""},
      {{"--version"}, 0, "velor-check " + std::string(VELOR_PROJECT_VERSION) + "\n", ""},
      {{"--jsn", "tiny.if"}, 2, "", "unknown option --jsn; did you mean --json?\nTry '"},
      {{"--time", "5", "tiny.if"}, 2, "", "unknown option --time; did you mean --timeout?"},
      {{"--max-steps"}, 2, "", "option --max-steps needs a value after it"},
      {{"--json=yes", "tiny.if"}, 2, "", "option --json takes no value"},
      {{"-j", "0", "tiny.if"}, 2, "", "-j needs a number of files to check at once"},
      {{"--dot", "w.dot", "tiny.if", "tiny.if"}, 2, "", "--dot takes one specification; 2 are given"},
      {{"--timeout=30", "tiny.if"}, 3, "tiny.if: translated", ""},
      {{"--", "-weird.if"}, 3, "-weird.if: translated", ""},
      {{"missing.if"}, 2, "", "missing.if: cannot read the file: No such file or directory\n"},
      {{"empty"}, 2, "", "empty: no .if file in this directory\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = run_check_binary(dir, c.args);
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    // The loop shares its assertions between all rows, so the trace carries the arguments and both
    // streams; without it a failure would not tell which command line was at fault.
    SCOPED_TRACE(shown + "\n" + r.out + r.err);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.out.find(c.out), std::string::npos);
    EXPECT_NE(r.err.find(c.err), std::string::npos);
    EXPECT_EQ(r.err.find("Please contact"), std::string::npos);
  }
}

TEST(CheckCommandLine, StandardInputIsTheSameAsTheFile) {
  ScratchDir dir;
  write_file(dir.path() / "tiny.if", tiny());
  const RunResult file = run_check_binary(dir, {"tiny.if"});
  // Calls run_program directly because run_check_binary has no parameter for the text of standard
  // input.
  const RunResult in = dir.run_program(VELOR_CHECK_BINARY, {"-"}, tiny());
  EXPECT_EQ(in.status, file.status);
  std::string expected = without_times(file.out);
  // Each pass searches from the start again, and the loop ends because "<stdin>" does not contain
  // "tiny.if". The 7 is the length of "tiny.if", so a change of file name has to change it too.
  for (size_t at; (at = expected.find("tiny.if")) != std::string::npos;) expected.replace(at, 7, "<stdin>");
  EXPECT_EQ(without_times(in.out), expected);
  // And a completion-tool input on standard input, as velor prints it.
  const RunResult translated = dir.run({"tiny.if"});
  const RunResult piped = dir.run_program(VELOR_CHECK_BINARY, {"--input", "-"}, translated.out);
  EXPECT_EQ(piped.status, 3) << piped.err;  // the model does not run
  // rfind with position 0 can match only at the very start, so comparing its result with 0 is a
  // prefix test. The other tests here use the same idiom.
  EXPECT_EQ(piped.out.rfind("<stdin>: 6 rewrite rules", 0), 0u) << piped.out;
}

// The problems a new user meets first, as velor-check shows them: each
// with its place, its source line and caret, before any translation.
TEST(CheckCommandLine, ProblemsOfTheTextComeWithTheirLine) {
  ScratchDir dir;
  std::string crlf;
  // Only the line ends change, so the first \r is met at the end of a header: "section signature:"
  // is 18 characters long, which puts the \r at column 19, as the message below says.
  for (char c : tiny()) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  write_file(dir.path() / "crlf.if", crlf);
  write_file(dir.path() / "type.if", edited(tiny(), "Na : text", "Na : agent"));
  const RunResult c = run_check_binary(dir, {"crlf.if"});
  EXPECT_EQ(c.status, 2);
  EXPECT_EQ(c.err,
            "crlf.if:3:19: syntax error: unexpected \"\\r\"; expected \"section types:\"\n"
            "    section signature:\\r\n"
            "                      ^\n"
            "  in section signature\n"
            "the file has CR LF line ends; convert them, e.g. with dos2unix crlf.if\n");
  const RunResult t = run_check_binary(dir, {"type.if"});
  EXPECT_EQ(t.status, 2);
  // A problem found in the text stops the file before any account, so standard output has to stay
  // empty.
  EXPECT_EQ(t.out, "");
  EXPECT_EQ(t.err.rfind("type.if:17:79: Na is created fresh (exists Na) but declared agent\n", 0), 0u)
      << t.err;
  EXPECT_NE(t.err.find("  Na is declared at line 8: Na : agent\n"), std::string::npos);
  // A warning is shown when the translation fails, and then only.
  write_file(dir.path() / "strat.if", edited(tiny(), "iknows(start)", "iknows(strat)"));
  // The two edits differ in their effect: the misspelt constant makes the translation fail, while
  // the changed type of K still translates.
  write_file(dir.path() / "key.if", edited(tiny(), "K : symmetric_key", "K : agent"));
  const RunResult w = run_check_binary(dir, {"strat.if"});
  EXPECT_EQ(w.out.rfind("strat.if: not translated (Sim.VerificationNotPossible2)", 0), 0u) << w.out;
  EXPECT_EQ(w.err.rfind("strat.if:17:63: warning: constant strat is not declared in section types; "
                        "did you mean start?\n", 0),
            0u)
      << w.err;
  // The counterpart of strat.if: this file translates, so standard error has to be empty.
  const RunResult k = run_check_binary(dir, {"key.if"});
  EXPECT_EQ(k.out.rfind("key.if: translated", 0), 0u) << k.out;
  EXPECT_EQ(k.err, "");
}

// A library: the accounts in the order given (a directory's files sorted),
// the summary, the worst status; -j 1 and -j 4 print the same.
TEST(CheckLibrary, AccountsInOrderThenTheSummaryAndTheWorstStatus) {
  ScratchDir dir;
  fs::create_directory(dir.path() / "lib");
  // The files are written in the order b, a, c and expected back as a, b, c, so the order of
  // creation cannot pass for the sorted one.
  write_file(dir.path() / "lib" / "b_attack.if", tiny());
  write_file(dir.path() / "lib" / "a_typo.if",
             edited(tiny(), "state_Bob(B,A,K,0,SID).iknows", "state_Bbo(B,A,K,0,SID).iknows"));
  write_file(dir.path() / "lib" / "c_syntax.if", edited(tiny(), "section types:", "section typos:"));
  // Has no .if extension and must be skipped: the summary below counts 4 files, the three
  // specifications and missing.if.
  write_file(dir.path() / "lib" / "notes.txt", "not a specification");
  const RunResult one = run_check_binary(dir, {"-j", "1", "lib", "missing.if"});
  // With four jobs the files may finish in any order, yet both streams must equal those of the run
  // with one job. The value is also written against the option here, as -j4.
  const RunResult four = run_check_binary(dir, {"-j4", "lib", "missing.if"});
  EXPECT_EQ(without_times(one.out), without_times(four.out));
  EXPECT_EQ(one.err, four.err);
  EXPECT_EQ(one.status, 3);  // a model that does not run outweighs nothing: no file is proved
  // The one account, then the table.
  EXPECT_EQ(one.out.rfind("lib/b_attack.if: translated", 0), 0u) << one.out;
  // The leading newline ties the match to the start of a line, where the table's header stands;
  // the + 1 below then drops that newline.
  const size_t table = one.out.find("\nfile ");
  // Has to stop the test: npos + 1 wraps round to 0, so the substr below would take the whole
  // output as the table.
  ASSERT_NE(table, std::string::npos) << one.out;
  // Runs of spaces shrink to one, so the expected text does not depend on column widths, which
  // follow the longest entry or the printed times.
  const std::string rows = std::regex_replace(one.out.substr(table + 1), std::regex(" +"), " ");
  EXPECT_EQ(without_times(rows),
            "file secret verdict time\n"
            "lib/a_typo.if - 1 static error T s\n"
            "lib/b_attack.if sec of step_0 model does not run T s\n"
            "lib/c_syntax.if - syntax error T s\n"
            "missing.if - cannot be read: No such file or directory T s\n"
            "4 files, T s of checking; exit status 3\n");
  // The messages of each file, in the same order.
  const size_t typo = one.err.find("lib/a_typo.if:18:31: fact state_Bbo");
  const size_t syntax = one.err.find("lib/c_syntax.if:");
  const size_t missing = one.err.find("missing.if: cannot read the file");
  EXPECT_TRUE(typo < syntax && syntax < missing) << one.err;
}

// Files that are all unreadable or ill formed: the status of such an input.
TEST(CheckLibrary, NothingCheckedIsStatusTwo) {
  ScratchDir dir;
  write_file(dir.path() / "bad.if", edited(tiny(), "section types:", "section typos:"));
  // The first list names its type because the element type of the braced range is deduced from it;
  // the second, a bare list, is then converted to the same type. One row has only unreadable
  // files, the other mixes an ill-formed one with an unreadable one.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"missing.if", "gone.if"}, {"bad.if", "missing.if"}}) {
    const RunResult r = run_check_binary(dir, args);
    EXPECT_EQ(r.status, 2) << args[0] << "\n" << r.out << r.err;
    // The summary is printed even when no file could be checked, and its status agrees with that
    // of the process.
    EXPECT_NE(r.out.find("exit status 2\n"), std::string::npos) << r.out;
  }
}

TEST(CheckLibrary, JsonIsOneDocumentWithAnEntryPerFileErrorsIncluded) {
  ScratchDir dir;
  write_file(dir.path() / "tiny.if", tiny());
  write_file(dir.path() / "typo.if",
             edited(tiny(), "state_Bob(B,A,K,0,SID).iknows", "state_Bbo(B,A,K,0,SID).iknows"));
  const RunResult r = run_check_binary(dir, {"--json", "tiny.if", "typo.if", "missing.if"});
  EXPECT_EQ(r.status, 3);
  EXPECT_TRUE(JsonValidator::valid(r.out)) << r.out;
  // A single newline in the whole output means that the entries of all three files share one line.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  EXPECT_EQ(r.out.rfind("{\"files\":[{\"file\":\"tiny.if\",\"status\":3,", 0), 0u) << r.out;
  EXPECT_NE(r.out.find(",\"account\":{\"input\":\"tiny.if\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("{\"file\":\"typo.if\",\"status\":2,"), std::string::npos);
  // A file with an error keeps its entry: the account is null and the diagnostic, with its
  // position, moves into "messages".
  EXPECT_NE(r.out.find("\"account\":null,\"messages\":\"typo.if:18:31: fact state_Bbo"),
            std::string::npos);
  // The entry of missing.if closes the array, so the entries follow the order of the arguments.
  // The status after it belongs to the whole run: 3 from tiny.if, not the 2 of typo.if.
  EXPECT_NE(r.out.find("\"summary\":[{\"secret\":\"-\",\"verdict\":\"cannot be read: No such file "
                       "or directory\"}]}],\"status\":3}\n"),
            std::string::npos)
      << r.out;
}

}  // namespace
}  // namespace velor::check
