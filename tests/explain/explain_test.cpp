// The explanations of velor-explain, on small fixtures derived from the
// smallest two-role example, and the program around them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>

#include "explain/diagram.h"
#include "explain/explanation.h"
#include "explain/observed_run.h"
#include "support/binary_runner.h"

namespace velor {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScratchDir;

std::string tiny() { return read_file(testing::examples_dir() / "tiny_two_roles.if"); }

// `text` with its first `from` replaced by `to`.
std::string edited(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

std::string explained(const std::string& text) {
  ObservedRun run = observe_text("spec.if", text, Options{}, Mode::Normal);
  return explain(run);
}

const char kAliceStart[] = "state_Alice(A,B,K,0,SID).iknows(start)";
const char kBobFirst[] = "state_Bob(B,A,K,0,SID).iknows(scrypt(K,Na))";

TEST(ExplainSyntaxError, NamesPositionTokenCaretAndExpectation) {
  std::string spec = edited(tiny(), kAliceStart, "state_Alice(A,B,,K,0,SID).iknows(start)");
  const std::string line =
      "step step_0 (A,B,K,Na,SID) := state_Alice(A,B,,K,0,SID).iknows(start) =[exists "
      "Na]=> state_Alice(A,B,K,1,SID).iknows(scrypt(K,Na)).secret(Na,sec,b)";
  EXPECT_EQ(explained(spec),
            "spec.if:17:47: syntax error: unexpected \",\"\n"
            "    " + line.substr(0, 106) + "...\n" +
            "    " + std::string(46, ' ') + "^\n"
            "expected a term\n"
            "in step step_0\n"
            "velor: NO, inconclusive report: \"This bug is not known yet. ...\"\n");
}

TEST(ExplainSyntaxError, EndOfInputAndTabsBeforeTheCaret) {
  std::string spec = tiny();
  spec = spec.substr(0, spec.find("section properties"));
  spec = edited(spec, "step step_1", "\tstep step_1");
  spec += "step";
  std::string text = explained(spec);
  EXPECT_NE(text.find(":19:5: syntax error: unexpected end of input\n"), std::string::npos)
      << text;
  std::string tabbed = explained(edited(tiny(), kBobFirst, "\t@"));
  EXPECT_NE(tabbed.find("unexpected \"@\"\n"), std::string::npos) << tabbed;
  // The caret line keeps the tab that precedes the token.
  EXPECT_NE(tabbed.find("\n    " + std::string(30, ' ') + "\t^\n"), std::string::npos) << tabbed;
}

struct RefusalCase {
  const char* name;
  std::string spec;
  std::string expected_head;  // position and construct
  std::string within;
  std::string verdict;
};

TEST(ExplainRefusal, ConstructPositionAndEnclosingStep) {
  const std::string t = tiny();
  const std::string both =
      "state_Alice(A,B,K,0,SID).iknows(start) & equal(A,B) =[exists Na]=> "
      "state_Alice(A,B,K,1,SID).iknows(scrypt(K,Na)).secret(Na,sec,b) & equal(B,A)";
  const std::string alice_step =
      "state_Alice(A,B,K,0,SID).iknows(start) =[exists Na]=> "
      "state_Alice(A,B,K,1,SID).iknows(scrypt(K,Na)).secret(Na,sec,b)";
  std::string deep;
  for (int k = 0; k < 2001; ++k) deep += "f(";
  deep += "x";
  for (int k = 0; k < 2001; ++k) deep += ")";
  const std::vector<RefusalCase> cases = {
      {"xor", edited(t, "iknows(scrypt(K,Na)) =>", "iknows(xor(K,Na)) =>"), "spec.if:18:61: refused: the operator xor(...)",
       "in step step_1", "Sorry, currently VELOR does not support XOR operator"},
      {"exp", edited(t, "iknows(scrypt(K,Na)).secret", "iknows(exp(K,Na)).secret"),
       "spec.if:17:117: refused: the operator exp(...)", "in step step_0",
       "does not support Exp operator"},
      {"set condition",
       edited(t, kBobFirst, std::string(kBobFirst) + " & contains(A,B)"),
       "spec.if:18:77: refused: a contains(...) condition (a set)", "in step step_1",
       "does not support set up to now"},
      {"left contains", edited(t, kBobFirst, std::string(kBobFirst) + ".contains(A,B)"),
       "spec.if:18:75: refused: a contains fact (a set) in the left-hand side of a \"=>\" step",
       "in step step_1", "does not support set up to now"},
      {"conditions on both sides", edited(t, alice_step, both),
       "spec.if:17:70: refused: conditions on both sides of a step (the right-hand ones start at 17:161)",
       "in step step_0", "does not support conditions"},
      {"leq", edited(t, kBobFirst, std::string(kBobFirst) + " & leq(A,B)"),
       "spec.if:18:77: refused: a leq(...) condition", "in step step_1",
       "\"LEQ(...) is not supportedat the moment.\""},
      {"enumerated type", edited(t, "Na : text", "Na : {c,d}"),
       "spec.if:8:6: refused: an enumerated type {...}", "in section types",
       "\"No list of types for now.\""},
      {"unknown type operator", edited(t, "Na : text", "Na : pair(text,text,text)"),
       "spec.if:8:6: refused: the unknown type operator pair(...)", "in section types",
       "\"Unknown IF_Operator pair\""},
      {"gives on a left-hand side", edited(t, kBobFirst, std::string(kBobFirst) + ".gives(K)"),
       "spec.if:18:75: refused: a gives fact in a left-hand side", "in step step_1",
       "\"gives in left-hand side.\" and ends with exit status 255"},
      {"request in an initial state",
       edited(t, ".iknows(i)\n", ".iknows(i).request(a,b,sec,k)\n"),
       "spec.if:15:88: refused: a request fact in an initial state", "in initial state init1",
       "\"request(..) in initial state\" and an empty line and ends with exit status 255"},
      {"nesting", edited(t, "iknows(scrypt(K,Na)).secret", "iknows(" + deep + ").secret"),
       "spec.if:17:4117: refused: a term nested deeper than 2000 levels", "in step step_0",
       "nested too deeply"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = explained(c.spec);
    EXPECT_EQ(text.substr(0, text.find('\n')), c.expected_head) << text;
    EXPECT_NE(text.find("\n" + c.within + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find(c.verdict), std::string::npos) << text;
    // The caret sits under the construct's first byte.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(c.expected_head, m, std::regex(":(\\d+):(\\d+):")));
    const size_t column = std::stoul(m[2]);
    const size_t line_no = std::stoul(m[1]);
    std::istringstream lines(c.spec);
    std::string l;
    for (size_t k = 0; k < line_no; ++k) std::getline(lines, l);
    // Lines past 140 bytes are shown cut 60 bytes before the column, after "...".
    const size_t shown = l.size() > 140 && column - 1 > 60 ? 60 + 3 : column - 1;
    const std::string caret = "\n    " + std::string(shown, ' ') + "^\n";
    EXPECT_NE(text.find(caret), std::string::npos) << text;
  }
}

TEST(ExplainFailure, InitialFactMatchingNoRuleShowsTheClosestRules) {
  std::string spec = edited(tiny(), "state_Alice(a,b,k,0,1)", "state_Alise(a,b,k,0,1)");
  EXPECT_EQ(explained(spec),
            "spec.if: an initial state fact matches no rule (Translator.NoRuleUnifiable)\n"
            "the fact, in initial state init1:\n"
            "  spec.if:15:24: state_Alise(a,b,k,0,1)\n"
            "the steps whose state symbol is closest:\n"
            "  step_0 (line 17): state_Alice(A,B,K,0,SID)\n"
            "velor: NO, inconclusive report: \"For technical reasons about non-left-linearity "
            "in term rewriting with tree automaton, ...\"\n");
  // Same symbol, other arity: both candidates are shown with the counts.
  std::string arity = edited(tiny(), "state_Bob(b,a,k,0,1)", "state_Bob(b,a,k,0,0,1)");
  std::string text = explained(arity);
  EXPECT_NE(text.find("closest (the same symbol: the arguments differ):\n"
                      "  step_1 (line 18): state_Bob(B,A,K,0,SID)  [4 arguments against 5]\n"),
            std::string::npos)
      << text;
}

TEST(ExplainFailure, RulesNeverFiredWithTheMessageTheyWaitFor) {
  std::string text = explained(read_file(testing::examples_dir() / "yahalom_no_server_session.if"));
  EXPECT_NE(text.find("(Translator.SomeRulesAreNotExecutable)\n"
                      "the simulator found 1 execution; the longest fires 1 of 5 rules:\n"
                      "  1. step_0 (alice)\n"
                      "never fired there:\n"
                      "  step_1 (line 62) (alice), waiting for iknows(pair(scrypt("),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  step_4 (line 92) (server), waiting for iknows(pair(Bstate_server,"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("velor: NO, inconclusive report: \"Some rules may be not fired"),
            std::string::npos);
}

TEST(ExplainFailure, SimulatorAndOtherNamedFailuresShowWhatLedThere) {
  std::string stuck = explained(edited(tiny(), "iknows(start)", "iknows(go)"));
  EXPECT_NE(stuck.find("no rule can fire at the start of the honest session "
                       "(Sim.VerificationNotPossible2)\n"
                       "the session starts from the knowledge iknows(start) and these states:\n"
                       "  state_Alice(Astate_Alice, Bstate_Alice, Kstate_Alice, zeros)\n"),
            std::string::npos)
      << stuck;
  EXPECT_NE(stuck.find("  step_0 (line 17): receives iknows(go), sends "), std::string::npos)
      << stuck;

  std::string no_secret = explained(edited(tiny(), ".secret(Na,sec,b)", ""));
  EXPECT_NE(no_secret.find("(Translator.NoSecretToCheck)\n"), std::string::npos) << no_secret;
  EXPECT_NE(no_secret.find("  1. step_0 (Alice) sends iknows(scrypt(sk(Kstate_Alice),"
                           "nonce(Xdefault30)))\n  2. step_1 (Bob) sends nothing\n"),
            std::string::npos)
      << no_secret;

  ObservedRun missing = observe_file("/nonexistent/spec.if", Options{}, Mode::Normal);
  std::string text = explain(missing);
  EXPECT_NE(text.find("cannot read the specification: /nonexistent/spec.if: "),
            std::string::npos)
      << text;
}

TEST(ExplainSuccess, RolesSessionsExecutionSecretsAndOutputParts) {
  ObservedRun run = observe_file((testing::examples_dir() / "pk_two_roles.if").string(),
                                 Options{}, Mode::Normal);
  ASSERT_EQ(run.ending, Ending::Success);
  std::string text = explain(run);
  for (const char* part : {
           ": translated\nroles (2): Alice (2 rules) Bob (2 rules)\n"
           "rules: 4 steps, 4 session rules, 8 rewrite rules in the output\n"
           "sessions: 2 role instances in initial state init1:\n"
           "  state_Alice(a,b,ka,kb,0,dummy_nonce,dummy_nonce,set_1,1)\n"
           "  state_Bob(b,a,kb,ka,0,dummy_nonce,dummy_nonce,2)\n"
           "agents (3): i, b, a\n"
           "honest execution (4 rules fired):\n  1. step_0 (Alice) sends ",
           "\n  4. step_3 (Bob) sends nothing\nsecrets (1):\n"
           "  nonce(default30(Astate_Alice, Bstate_Alice, zeros)) (label na), known to "
           "agt(Bstate_Alice), agt(Astate_Alice)\n",
           "\n  rewrite rules: 8 entries, ",
           "\n  prior transitions: 57 entries, ",
           "\nvelor: OK, 2 participants\n"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n---\n" << text;
  }
  EXPECT_NE(text.find("output: " + std::to_string(run.output.size()) + " bytes\n"),
            std::string::npos);
}

// Tracking the positions and the pipeline's values changes nothing of what
// velor produces: the output text, the diagnostics, the failure.
TEST(ExplainTracking, OutputIsTheSameWithAndWithoutTracking) {
  size_t compared = 0;
  for (const auto& entry : fs::directory_iterator(testing::examples_dir())) {
    if (entry.path().extension() != ".if") continue;
    SCOPED_TRACE(entry.path().string());
    const std::string text = read_file(entry.path());
    for (Mode mode : {Mode::Normal, Mode::Proof}) {
      EXPECT_EQ(translation_outcome(text, Options{}, mode, false),
                translation_outcome(text, Options{}, mode, true));
    }
    Options two;
    two.two_agents_only = true;
    EXPECT_EQ(translation_outcome(text, two, Mode::Normal, false),
              translation_outcome(text, two, Mode::Normal, true));
    ++compared;
  }
  EXPECT_GE(compared, 10u);
}

// Runs velor-explain with `args` in `dir`.
testing::RunResult run_explain_binary(const ScratchDir& dir, const std::vector<std::string>& args) {
  std::string cmd = "cd " + testing::quote(dir.path().string()) + " && " +
                    testing::quote(VELOR_EXPLAIN_BINARY);
  for (const auto& a : args) cmd += " " + testing::quote(a);
  cmd += " </dev/null >.stdout 2>.stderr";
  int rc = std::system(cmd.c_str());
  testing::RunResult r;
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : 128 + WTERMSIG(rc);
  r.out = read_file(dir.path() / ".stdout");
  r.err = read_file(dir.path() / ".stderr");
  return r;
}

TEST(ExplainProgram, SameOutputAsVelorAndNoStatusFiles) {
  ScratchDir dir;
  const std::string spec = (testing::examples_dir() / "pk_two_roles.if").string();
  testing::RunResult velor = dir.run({spec});
  ASSERT_EQ(velor.status, 0);
  fs::remove(dir.path() / "nbusers.txt");
  fs::remove(dir.path() / "translator_status.txt");
  fs::remove(dir.path() / "statstrad.txt");
  ObservedRun run = observe_file(spec, Options{}, Mode::Normal);
  EXPECT_EQ(run.output, velor.out);

  testing::RunResult r = run_explain_binary(dir, {"--2AgentsOnly", spec});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find(": translated\n"), std::string::npos);
  EXPECT_NE(r.out.find("agents (2): a, i\n"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(dir.path() / "translator_status.txt"));
  EXPECT_FALSE(fs::exists(dir.path() / "VELOR_OUTPUT.txt"));

  testing::RunResult help = run_explain_binary(dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: ", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("--dot OUT.dot"), std::string::npos);

  testing::RunResult wrong = run_explain_binary(dir, {"--verbose", spec});
  EXPECT_EQ(wrong.status, 2);
  EXPECT_EQ(wrong.out, "");
  EXPECT_NE(wrong.err.find("Usage: "), std::string::npos);

  testing::RunResult failed = run_explain_binary(
      dir, {"--dot", "x.dot", (testing::examples_dir() / "sts_exp.if").string()});
  EXPECT_EQ(failed.status, 2);
  EXPECT_NE(failed.out.find("refused: the operator exp(...)"), std::string::npos);
  EXPECT_NE(failed.err.find("no honest execution to draw"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir.path() / "x.dot"));
}

TEST(ExplainDiagram, GraphvizRendersTheHonestExecutions) {
  if (std::system("command -v dot >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "Graphviz dot is not installed";
  }
  ScratchDir dir;
  for (const char* name : {"pk_two_roles.if", "nssk_typed_ticket_silent.if"}) {
    SCOPED_TRACE(name);
    const std::string spec = (testing::examples_dir() / name).string();
    testing::RunResult r = run_explain_binary(dir, {"--dot", "seq.dot", spec});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string dot = read_file(dir.path() / "seq.dot");
    EXPECT_EQ(dot.rfind("digraph honest_execution {", 0), 0u);
    const std::string cmd = "cd " + testing::quote(dir.path().string()) +
                            " && dot -Tsvg seq.dot -o seq.svg 2>dot.err";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << read_file(dir.path() / "dot.err");
    const std::string svg = read_file(dir.path() / "seq.svg");
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_NE(svg.find("1. step_0"), std::string::npos);
  }
  // One arrow per message sent, in firing order, fresh values marked.
  ObservedRun run = observe_file((testing::examples_dir() / "pk_two_roles.if").string(),
                                 Options{}, Mode::Normal);
  const std::string dot = sequence_diagram(run);
  EXPECT_NE(dot.find("lane0_1 -> lane1_1 [label=\"1. step_0\\niknows(crypt(pk(Kbstate_Alice),"
                     "pair(nonce(Xdefault30),agt(Astate_Alice))))\\nfresh: default30("
                     "Astate_Alice, Bstate_Alice, zeros)\", style=bold"),
            std::string::npos)
      << dot;
  EXPECT_NE(dot.find("lane0_2 -> lane1_2 [label=\"2. step_1\\n"), std::string::npos);
  EXPECT_NE(dot.find(", dir=back, style=bold"), std::string::npos);
  EXPECT_NE(dot.find("lane0_3 -> lane1_3 [label=\"3. step_2\\niknows(crypt(pk(Kbstate_Alice),"
                     "text(Nbstate_Alice)))\"];"),
            std::string::npos);
  EXPECT_EQ(dot.find("4. "), std::string::npos);  // step_3 sends nothing
  EXPECT_EQ(dot_quote("a\"b\\c\nd"), "\"a\\\"b\\\\c\\nd\"");
}

}  // namespace
}  // namespace velor
