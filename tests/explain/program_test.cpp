// The velor-explain program, run as a binary: its command line, the
// diagram file that must not replace the specification, the translation's
// large stack, several files and the JSON form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "explain/json_reader.h"
#include "driver/observed_run.h"
#include "support/binary_runner.h"

namespace velor {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScratchDir;

// The same string is passed as an argument and then expected back in the program's output, so both
// sides of those checks must come from this function.
std::string example(const char* name) { return testing::example_path(name).string(); }

// Runs velor-explain with `args` in `dir`, with 120 s of processor time
// (a hang guard) and, when `stack_kb` is not 0, a stack of that many KiB.
testing::RunResult run_explain(const ScratchDir& dir, const std::vector<std::string>& args,
                               rlim_t stack_kb = 0) {
  // Processor time, unlike elapsed time, does not run out just because the machine is busy with
  // other tests.
  testing::ChildSetup setup;
  setup.cpu_seconds = 120;
  if (stack_kb != 0) {
    // The limit belongs to the child alone; lowering it in the test process would affect the tests
    // that follow.
    setup.in_child = [stack_kb] {
      // setrlimit counts in bytes, so 512 KiB becomes 524,288. The soft and the hard limit are
      // equal, which keeps an unprivileged child from raising its stack limit again.
      const struct rlimit stack = {stack_kb * 1024, stack_kb * 1024};
      ::setrlimit(RLIMIT_STACK, &stack);
    };
  }
  return dir.run_program(VELOR_EXPLAIN_BINARY, args, setup);
}

// Three runs on one specification are compared: the velor binary, observe_file called in this
// process, and velor-explain. They share one scratch directory, so the order of the runs and of
// the removals between them matters.
TEST(ExplainProgram, SameOutputAsVelorAndNoStatusFiles) {
  ScratchDir dir;
  const std::string spec = example("pk_two_roles.if");
  testing::RunResult velor = dir.run({spec});
  ASSERT_EQ(velor.status, 0);
  // The directory is used again below. A status file left by velor would make the later check fail
  // although velor-explain wrote nothing. fs::remove does not complain when a name is absent.
  fs::remove(dir.path() / "nbusers.txt");
  fs::remove(dir.path() / "translator_status.txt");
  fs::remove(dir.path() / "statstrad.txt");
  ObservedRun run = observe_file(spec, Options{}, Mode::Normal);
  // Compared byte for byte: the output observed in this process must be the text that the velor
  // binary prints.
  EXPECT_EQ(run.output, velor.out);

  // One option stands before the file and one after it, so both places must be accepted. "--output
  // ." names the very directory in which the checks below look for stray files.
  testing::RunResult r = run_explain(dir, {"--2AgentsOnly", spec, "--output", "."});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find(": translated\n"), std::string::npos);
  EXPECT_NE(r.out.find("agents (2): a, i\n"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(dir.path() / "translator_status.txt"));
  // This name is not removed after the velor run, so the check covers both programs.
  EXPECT_FALSE(fs::exists(dir.path() / "VELOR_OUTPUT.txt"));

  // "-" reads standard input.
  testing::ChildSetup from_stdin;
  from_stdin.stdin_path = spec;
  from_stdin.cpu_seconds = 120;
  const testing::RunResult piped = dir.run_program(VELOR_EXPLAIN_BINARY, {"-"}, from_stdin);
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");
  // rfind with position 0 can match only at the start, so a result of 0 means "begins with" and
  // anything else is npos. The same idiom is used throughout these tests.
  EXPECT_EQ(piped.out.rfind("<stdin>: translated\n", 0), 0u);
}

TEST(ExplainProgram, HelpVersionAndWrongCommandLines) {
  ScratchDir dir;
  // The usage line and the error messages carry the path by which the binary was started, not a
  // fixed short name, so the expected texts are built from it.
  const std::string program = VELOR_EXPLAIN_BINARY;
  for (const char* help : {"-h", "--help"}) {
    testing::RunResult r = run_explain(dir, {help});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Usage: " + program + " [options] FILE...\n", 0), 0u) << r.out;
    for (const char* option :
         {"-h, --help", "--version", "--dot OUT", "--json", "--full", "--2AgentsOnly",
          "--CoarserAbstractions", "--prouve", "--output DIR", "Exit status"}) {
      EXPECT_NE(r.out.find(option), std::string::npos) << option;
    }
  }
  testing::RunResult version = run_explain(dir, {"--version"});
  EXPECT_EQ(version.status, 0);
  std::smatch m;
  // regex_match must cover the whole output: exactly these two lines, with nothing before or
  // after. The match keeps iterators into version.out, which therefore has to outlive m.
  ASSERT_TRUE(std::regex_match(version.out, m,
                               std::regex("velor-explain ([0-9]+\\.[0-9]+\\.[0-9]+)\n"
                                          "velor ([0-9]+\\.[0-9]+\\.[0-9]+)\n")))
      << version.out;
  // The two numbers are compared with each other, not with a literal, so a new version needs no
  // change here as long as both programs move together.
  EXPECT_EQ(m[1], m[2]);

  const std::string spec = example("pk_two_roles.if");
  const std::string hint = "Try '" + program + " --help' for the options.\n";
  struct Wrong {
    std::vector<std::string> args;
    std::string error;
  };
  // Each case is a command line and the one error it must give. An option unlike any known one
  // gets no suggestion, and a specification named twice counts as two: the same path given twice
  // with --dot is reported as "2 are given".
  for (const Wrong& w : std::vector<Wrong>{
           {{"--verbose", spec}, "unknown option --verbose"},
           {{}, "no specification file given"},
           {{spec, "--dot"}, "option --dot needs a file name after it"},
           {{"--dot", "a.dot", spec, spec}, "--dot draws one specification; 2 are given"}}) {
    testing::RunResult r = run_explain(dir, w.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // The whole of standard error is compared, so an additional diagnostic line would fail the
    // test as surely as a missing hint.
    EXPECT_EQ(r.err, program + ": " + w.error + "\n" + hint);
  }
}

// --dot never replaces the specification, whatever name reaches it.
TEST(ExplainProgram, DiagramFileThatIsTheSpecificationIsRefused) {
  ScratchDir dir;
  const std::string original = read_file(example("pk_two_roles.if"));
  testing::write_file(dir.path() / "spec.if", original);
  // Comparing names would catch only "spec.if" itself. Normalising the path also catches
  // "./spec.if", and resolving links catches the symbolic link, but a hard link is a second, equal
  // name of the same file and shows only through the file's identity.
  fs::create_hard_link(dir.path() / "spec.if", dir.path() / "linked.if");
  fs::create_symlink(dir.path() / "spec.if", dir.path() / "symlink.if");
  for (const char* out : {"spec.if", "./spec.if", "linked.if", "symlink.if"}) {
    SCOPED_TRACE(out);
    testing::RunResult r = run_explain(dir, {"--dot", out, "spec.if"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // The message repeats the name as it was typed, such as "./spec.if" or "linked.if", and not
    // the path it resolves to.
    EXPECT_EQ(r.err, std::string(VELOR_EXPLAIN_BINARY) + ": --dot " + out +
                         " would overwrite the specification spec.if; give another file "
                         "name, or - for standard output\n");
    // Status and message alone would not reveal a file that was opened for writing, and so
    // emptied, before the refusal. Reading spec.if is enough for all four names because they lead
    // to the same contents.
    EXPECT_EQ(read_file(dir.path() / "spec.if"), original);
  }
  // "-": the diagram on standard output, the account on standard error.
  testing::RunResult piped = run_explain(dir, {"--dot", "-", "spec.if"});
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out.rfind("digraph execution {\n", 0), 0u) << piped.out;
  EXPECT_EQ(piped.err.rfind("spec.if: translated\n", 0), 0u) << piped.err;
  // Taking "-" for an ordinary file name would leave a file called "-" here.
  EXPECT_FALSE(fs::exists(dir.path() / "-"));
  // A failure with no execution to draw writes no file.
  testing::RunResult failed = run_explain(dir, {"--dot", "x.dot", example("sts_exp.if")});
  EXPECT_EQ(failed.status, 2);
  // The diagram was meant for a file, so the account stays on standard output, and standard error
  // holds only the note about the missing diagram.
  EXPECT_NE(failed.out.find("refused: the operator exp(...)"), std::string::npos);
  EXPECT_EQ(failed.err,
            std::string(VELOR_EXPLAIN_BINARY) + ": no execution to draw; x.dot not written\n");
  EXPECT_FALSE(fs::exists(dir.path() / "x.dot"));
}

// Messages that grow 1,900 levels a step reach 5,700 levels: on the main
// thread's stack of 512 KiB the stages would overflow it; velor-explain
// runs them on velor's large stack, as velor does.
TEST(ExplainProgram, DeepMessagesRunOnTheLargeStack) {
  // Every step wraps what it receives in 1,900 more calls of f. Starting from Na, step_1 sends
  // 1,900 levels, step_2 sends 3,800 and step_3 sends 5,700. A term written in the file is only
  // 1,901 deep, within the parser's limit of 2,000, so the great depth arises during the
  // translation and not while parsing.
  std::string wrap_open, wrap_close;
  for (int k = 0; k < 1900; ++k) {
    wrap_open += "f(";
    wrap_close += ")";
  }
  std::string spec =
      "section signature:\n"
      "state_Alice : agent * agent * nat * nat -> fact\n"
      "state_Bob : agent * agent * nat * nat -> fact\n"
      "section types:\nA, B : agent\nNa : text\nX : message\nSID, 0, 1, 2 : nat\n"
      "a, b : agent\nsec : protocol_id\n"
      "section inits:\n"
      "initial_state init1 := state_Alice(a,b,0,1).state_Bob(b,a,0,2).iknows(a).iknows(i)\n"
      "section rules:\n"
      "step step_0 (A,B,Na,SID) := state_Alice(A,B,0,SID).iknows(start) =[exists Na]=> "
      "state_Alice(A,B,1,SID).iknows(Na).secret(Na,sec,b)\n"
      "step step_1 (B,A,X,SID) := state_Bob(B,A,0,SID).iknows(X) => state_Bob(B,A,1,SID).iknows(" +
      wrap_open + "X" + wrap_close +
      ")\n"
      "step step_2 (A,B,X,SID) := state_Alice(A,B,1,SID).iknows(X) => "
      "state_Alice(A,B,2,SID).iknows(" +
      wrap_open + "X" + wrap_close +
      ")\n"
      "step step_3 (B,A,X,SID) := state_Bob(B,A,1,SID).iknows(X) => state_Bob(B,A,2,SID).iknows(" +
      wrap_open + "X" + wrap_close + ")\n";
  ScratchDir dir;
  testing::write_file(dir.path() / "deep.if", spec);
  // The 512 is in KiB and limits the child's main thread, so the run can succeed only if the deep
  // recursion happens on another stack.
  testing::RunResult r = run_explain(dir, {"deep.if"}, 512);
  // Status 1 is an ordinary verdict on the specification. A stack overflow would end the child by
  // a signal, before any account was printed.
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err, "");
  // Only the first 400 characters are shown on a mismatch, since the account may quote messages
  // thousands of levels deep.
  EXPECT_EQ(r.out.rfind("deep.if: an honest session cannot fire every rule "
                        "(Translator.SomeRulesAreNotExecutable)\n",
                        0),
            0u)
      << r.out.substr(0, 400);
  // The last message is the reason for the verdict: step_3 sends the 5,700-level term and no rule
  // is there to take it.
  EXPECT_NE(r.out.find("\nevery rule fires there, but step_3 sends a message that no step "
                       "receives"),
            std::string::npos);
}

TEST(ExplainProgram, SeveralFilesEndWithATable) {
  ScratchDir dir;
  // One file for each outcome the table can show here: translated, failed, refused and unreadable.
  // The last name is relative to the scratch directory, where no such file is created.
  const std::vector<std::string> files = {example("tiny_two_roles.if"),
                                          example("yahalom_no_server_session.if"),
                                          example("sts_exp.if"), "missing.if"};
  testing::RunResult r = run_explain(dir, files);
  // The file that cannot be read has its reason on standard error, a row in
  // the table, and the status of an unreadable input.
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "missing.if: cannot read the file: No such file or directory\n");
  // One account per readable file, in order, each ending with velor's verdict.
  size_t at = 0;
  // `at` is carried from one search to the next, so each account must begin after the previous
  // one's verdict. That is how the order is checked. The last file is left out because it has no
  // account.
  for (const std::string& f : std::vector<std::string>(files.begin(), files.end() - 1)) {
    at = r.out.find(f + ":", at);
    ASSERT_NE(at, std::string::npos) << f;
    at = r.out.find("\nvelor: ", at);
    ASSERT_NE(at, std::string::npos);
  }
  // The newline before "file " finds the header at the start of a line; adding 1 then drops that
  // newline, so `rows` begins with the header.
  const size_t table = r.out.find("\nfile ");
  ASSERT_NE(table, std::string::npos) << r.out;
  std::string rows = r.out.substr(table + 1);
  // The seconds vary: compare the rows with them replaced. Columns are as
  // wide as their widest entry, two spaces apart.
  rows = std::regex_replace(rows, std::regex("[0-9]+\\.[0-9][0-9]\n"), "S\n");
  const std::string longest_cause = "an honest session cannot fire every rule";
  // Pads each column to its widest entry plus two spaces: "failed" is followed by 10 - 6 + 2 = 6
  // spaces, and the cause "-" by 40 - 1 + 2 = 41. files[1], "translated" and longest_cause must
  // remain the widest entries, because the subtractions are unsigned and would wrap for a much
  // longer one.
  auto row = [&](const std::string& file, const std::string& outcome, const std::string& cause,
                 const std::string& seconds) {
    return file + std::string(files[1].size() - file.size() + 2, ' ') + outcome +
           std::string(std::string("translated").size() - outcome.size() + 2, ' ') + cause +
           std::string(longest_cause.size() - cause.size() + 2, ' ') + seconds + "\n";
  };
  // Everything from the header to the end of the output is compared. Failed, refused and
  // unreadable files all count as "not" translated, which gives 1 and 3 for the 4 files.
  EXPECT_EQ(rows, row("file", "outcome", "cause", "seconds") +
                      row(files[0], "translated", "-", "S") +
                      row(files[1], "failed", longest_cause, "S") +
                      row(files[2], "refused", "refused: the operator exp(...)", "S") +
                      row("missing.if", "unreadable", "No such file or directory", "S") +
                      "4 files: 1 translated, 3 not\n");
}

TEST(ExplainProgram, JsonIsOneValidObjectPerFile) {
  ScratchDir dir;
  const std::vector<std::string> files = {
      example("pk_two_roles.if"), example("yahalom_no_server_session.if"),
      example("denning_sacco_pk_prelude_mixed_signature.if"), example("kao_chow_init_request.if")};
  testing::RunResult r = run_explain(dir, [&] {
    std::vector<std::string> args{"--json"};
    args.insert(args.end(), files.begin(), files.end());
    return args;
  }());
  // One file translates and three do not, which gives 1. Status 2 is what the table test above
  // gets when an input cannot be read.
  EXPECT_EQ(r.status, 1);
  std::vector<testing::Json> objects;
  size_t from = 0;
  while (from < r.out.size()) {
    const size_t nl = r.out.find('\n', from);
    // Each object takes one line and ends with a newline, the last one included. A raw line break
    // inside an object would split it into two pieces that are not valid JSON.
    ASSERT_NE(nl, std::string::npos);
    auto v = testing::JsonReader::read(r.out.substr(from, nl - from));
    ASSERT_TRUE(v.has_value()) << r.out.substr(from, nl - from);
    ASSERT_EQ(v->type, testing::Json::Type::Object);
    objects.push_back(*v);
    from = nl + 1;
  }
  // Must hold before objects[k] is indexed by the position of its file.
  ASSERT_EQ(objects.size(), files.size());
  for (size_t k = 0; k < files.size(); ++k) {
    SCOPED_TRACE(files[k]);
    const testing::Json& o = objects[k];
    // These fields are present whatever the outcome, with null where there is nothing to say, as
    // for "failure" on a translated file. "executability" is not among them because it depends on
    // the outcome.
    for (const char* field :
         {"file", "outcome", "translated", "failure", "cause", "position", "source_line", "causes",
          "execution", "stops", "secrets", "sizes", "velor", "seconds"}) {
      EXPECT_TRUE(o.has(field)) << field;
    }
    EXPECT_EQ(o["file"].string, files[k]);
  }
  const testing::Json& ok = objects[0];
  EXPECT_TRUE(ok["translated"].boolean);
  EXPECT_EQ(ok["failure"].type, testing::Json::Type::Null);
  ASSERT_EQ(ok["execution"].array.size(), 4u);
  EXPECT_EQ(ok["execution"].array[0]["step"].string, "step_0");
  EXPECT_EQ(ok["execution"].array[0]["role"].string, "Alice");
  EXPECT_EQ(ok["execution"].array[0]["receives"].string, "start");
  EXPECT_EQ(ok["execution"].array[0]["sends"].string, "crypt(Kb,pair(Na,A))");
  // The last step sends nothing, which is written as null rather than as an empty string.
  EXPECT_EQ(ok["execution"].array[3]["sends"].type, testing::Json::Type::Null);
  EXPECT_EQ(ok["secrets"].array.size(), 1u);
  EXPECT_EQ(ok["sizes"]["rewrite rules"].number, 2006);
  EXPECT_EQ(ok["velor"].string, "OK, 2 participants");
  // Its model does not run: velor-check's account of it.
  const testing::Json& model = ok["executability"];
  EXPECT_TRUE(model["checked"].boolean);
  // Translating and running are separate verdicts: this file is translated, yet its model does not
  // run.
  EXPECT_FALSE(model["runs"].boolean);
  // As many as the steps of the execution above. The first of them waits for start, which the
  // intruder never learns according to the remedy below.
  ASSERT_EQ(model["never_fired"].array.size(), 4u);
  EXPECT_EQ(model["never_fired"].array[0]["step"].string, "step_0");
  EXPECT_EQ(model["first"]["remedy"].string, "the intruder never learns start: add iknows(start) to the initial state");
  ASSERT_FALSE(model["first"]["lines"].array.empty());
  EXPECT_EQ(model["first"]["lines"].array[0].string,
            "the model does not run: step_0 of Alice (" + files[0] + ":17:6) never fires");
  // A translation that fails gives no model to run.
  for (size_t k = 1; k < objects.size(); ++k) EXPECT_FALSE(objects[k].has("executability")) << files[k];

  const testing::Json& stuck = objects[1];
  EXPECT_EQ(stuck["failure"].string, "Translator.SomeRulesAreNotExecutable");
  // The steps that could still fire are kept when the session gets stuck. The text in "stops" uses
  // the rule's own name, so step_2 there is not an index into this array.
  EXPECT_EQ(stuck["execution"].array.size(), 2u);
  EXPECT_EQ(stuck["stops"].string,
            "stops after step_2 (bob), which sent pair(B,scrypt(Kbs,pair(A,pair(Na,Nb))))");

  const testing::Json& syntax = objects[2];
  EXPECT_EQ(syntax["outcome"].string, "syntax error");
  EXPECT_EQ(syntax["position"]["line"].number, 23);
  // Columns count from 1: in "pair : message", column 6 is the colon after the four letters and
  // the space.
  EXPECT_EQ(syntax["position"]["column"].number, 6);
  EXPECT_EQ(syntax["source_line"].string, "pair : message * message -> message");
  EXPECT_EQ(syntax["causes"].array[0].string, "expected \">\"");

  const testing::Json& rejected = objects[3];
  // "refused" covers more than one kind of failure; sts_exp.if gets the same outcome for its
  // operator. The "failure" field tells them apart.
  EXPECT_EQ(rejected["outcome"].string, "refused");
  EXPECT_EQ(rejected["failure"].string, "ParserRejection");
  EXPECT_EQ(rejected["position"]["line"].number, 37);
}

}  // namespace
}  // namespace velor
