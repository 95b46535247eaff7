// velor-explain, run as a binary, on the mistakes a new user makes first:
// the static checks before the translation, an unknown option, a file that
// cannot be read.
#include <gtest/gtest.h>

#include <cstdlib>

#include "explain/json_reader.h"
#include "support/binary_runner.h"
#include "support/example_edits.h"

namespace velor {
namespace {

namespace fs = std::filesystem;
using testing::edited;
using testing::ScratchDir;
using testing::tiny;
using testing::write_file;

// velor-explain with `args` in `dir`, bounded to 120 s of processor time.
testing::RunResult explain(const ScratchDir& dir, const std::vector<std::string>& args) {
  testing::ChildSetup setup;
  setup.cpu_seconds = 120;
  return dir.run_program(VELOR_EXPLAIN_BINARY, args, setup);
}

// Two edits of one small specification separate the severities: an undeclared fact stops the work
// with status 1, while a doubtful type only adds a line in front of the normal account and keeps
// status 0.
TEST(ExplainStaticChecks, ErrorsReplaceTheAccountWarningsComeBeforeIt) {
  ScratchDir dir;
  // The places expected below, such as 18:31, follow from the exact text of tiny(), so changing
  // that specification moves them.
  write_file(dir.path() / "typo.if",
             edited(tiny(), "state_Bob(B,A,K,0,SID).iknows", "state_Bbo(B,A,K,0,SID).iknows"));
  write_file(dir.path() / "key.if", edited(tiny(), "K : symmetric_key", "K : agent"));
  const testing::RunResult typo = explain(dir, {"typo.if"});
  EXPECT_EQ(typo.status, 1);
  EXPECT_EQ(typo.err, "");
  // The complete output is compared, which shows that no account follows the errors. The source
  // line is indented by 4, so the caret for column 31 stands after 4 + 30 = 34 spaces, under the
  // first letter of state_Bbo.
  EXPECT_EQ(typo.out,
            "typo.if:18:31: fact state_Bbo is not declared in the signature; did you mean "
            "state_Bob?\n"
            "    step step_1 (B,A,K,Na,SID) := state_Bbo(B,A,K,0,SID).iknows(scrypt(K,Na)) => "
            "state_Bob(B,A,K,1,SID)\n"
            "                                  ^\n"
            "  state_Bob is declared at line 5: state_Bob : agent * agent * symmetric_key * nat * "
            "nat -> fact\n"
            "  write state_Bob(agent, agent, symmetric_key, nat, nat), or declare state_Bbo in "
            "section signature\n"
            "typo.if: 1 error; fix it before translating\n");
  const testing::RunResult key = explain(dir, {"key.if"});
  EXPECT_EQ(key.status, 0);
  EXPECT_EQ(key.out.rfind("key.if:17:124: warning: K is the key of scrypt but declared agent\n", 0),
            0u)
      << key.out;
  // The warning was found at offset 0, so the newline in front of this line shows that the account
  // comes after it.
  EXPECT_NE(key.out.find("\nkey.if: translated\n"), std::string::npos) << key.out;
  // Several files: the table names the static errors.
  const testing::RunResult both = explain(dir, {"typo.if", "key.if"});
  // "typo.if" and "static errors" are the widest entries of their columns, so just two spaces
  // follow each. The cause is matched only by its beginning.
  EXPECT_NE(both.out.find("\ntypo.if  static errors  fact state_Bbo is not declared"),
            std::string::npos)
      << both.out;
  // JSON: the errors are the account's causes, with their places.
  const testing::RunResult json = explain(dir, {"--json", "typo.if"});
  // A single file gives a single object, so the whole output is parsed at once, without splitting
  // it into lines.
  const std::optional<testing::Json> v = testing::JsonReader::read(json.out);
  ASSERT_TRUE(v.has_value()) << json.out;
  EXPECT_EQ((*v)["outcome"].string, "static errors");
  EXPECT_EQ((*v)["position"]["line"].number, 18);
  ASSERT_EQ((*v)["causes"].array.size(), 1u);
  // The cause repeats the place in its text, in the same form as the plain report, besides the
  // separate "position" field.
  EXPECT_EQ((*v)["causes"].array[0].string.rfind("typo.if:18:31: fact state_Bbo", 0), 0u);
}

TEST(ExplainStaticChecks, UnknownOptionsAndUnreadableFiles) {
  ScratchDir dir;
  // On Linux a directory can be opened for reading and only the read itself fails, so this takes a
  // different path from a missing file and must still name its own reason.
  fs::create_directory(dir.path() / "lib");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // x.if is never created, yet the option is what must be reported. "--jsno" swaps two letters and
  // "--ful" lacks one; both are close enough to a known option to get a suggestion.
  for (const Case& c :
       {Case{{"--jsno", "x.if"}, 2, "unknown option --jsno; did you mean --json?\n"},
        Case{{"--ful", "x.if"}, 2, "unknown option --ful; did you mean --full?\n"},
        Case{{"missing.if"}, 2, "missing.if: cannot read the file: No such file or directory\n"},
        Case{{"lib"}, 2, "lib: cannot read the file: Is a directory\n"}}) {
    const testing::RunResult r = explain(dir, c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0];
    // Searched for and not compared whole, because other text, such as the program's name, may
    // surround the message.
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    // A mistake in the command line or a bad path is the user's to correct, so the answer must not
    // ask for a bug report.
    EXPECT_EQ(r.out.find("Please contact"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("This bug is not known yet"), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace velor
