// The accounts of syntax errors, refusals and successes, on fixtures derived
// from the smallest example.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "driver/observed_run.h"
#include "explain/explanation.h"
#include "support/binary_runner.h"
#include "support/example_edits.h"

namespace velor {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScratchDir;

using testing::edited;
using testing::tiny;

// Runs the text under the fixed name spec.if, so expected positions can be written out in full as
// spec.if:line:column without depending on a path.
std::string explained(const std::string& text) {
  ObservedRun run = observe_text("spec.if", text, Options{}, Mode::Normal);
  return explain(run);
}

const char kAliceStart[] = "state_Alice(A,B,K,0,SID).iknows(start)";
const char kBobFirst[] = "state_Bob(B,A,K,0,SID).iknows(scrypt(K,Na))";

TEST(ExplainSyntaxError, NamesPositionTokenCaretAndExpectation) {
  // The second of the two commas is the unexpected token. The step's head takes 30 bytes,
  // "state_Alice(" 12 and "A,B," 4, so it stands at column 47.
  std::string spec = edited(tiny(), kAliceStart, "state_Alice(A,B,,K,0,SID).iknows(start)");
  const std::string line =
      "step step_0 (A,B,K,Na,SID) := state_Alice(A,B,,K,0,SID).iknows(start) =[exists "
      "Na]=> state_Alice(A,B,K,1,SID).iknows(scrypt(K,Na)).secret(Na,sec,b)";
  // Compares the whole account. The line is 147 bytes, so it is shown cut: 46 bytes precede the
  // token and the excerpt ends 60 bytes later, at 106. Nothing is cut in front, so the caret is
  // indented by the 4-space margin plus 46.
  EXPECT_EQ(explained(spec),
            "spec.if:17:47: syntax error: unexpected \",\"\n"
            "    " +
                line.substr(0, 106) + "...\n" + "    " + std::string(46, ' ') +
                "^\n"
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
  EXPECT_NE(text.find(":19:5: syntax error: unexpected end of input\n"), std::string::npos) << text;
  // Puts a tab and a stray character where Bob's left-hand side began. The 30 bytes of the step's
  // head come first, then the tab, then the token.
  std::string tabbed = explained(edited(tiny(), kBobFirst, "\t@"));
  EXPECT_NE(tabbed.find("unexpected \"@\"\n"), std::string::npos) << tabbed;
  // The caret line keeps the tab that precedes the token.
  EXPECT_NE(tabbed.find("\n    " + std::string(30, ' ') + "\t^\n"), std::string::npos) << tabbed;
}

// One refused construct. The head must equal the first line of the account, within and remedy must
// each be a complete line, and verdict may appear anywhere in the text.
struct RefusalCase {
  const char* name;
  std::string spec;
  std::string expected_head;  // position and construct
  std::string within;
  std::string verdict;
  std::string remedy;  // what to do, or why it cannot be translated
};

TEST(ExplainRefusal, ConstructPositionAndEnclosingStep) {
  const std::string t = tiny();
  // Replaces the entire body of step_0, since this case needs a condition on each side of the
  // arrow.
  const std::string both =
      "state_Alice(A,B,K,0,SID).iknows(start) & equal(A,B) =[exists Na]=> "
      "state_Alice(A,B,K,1,SID).iknows(scrypt(K,Na)).secret(Na,sec,b) & equal(B,A)";
  const std::string alice_step =
      "state_Alice(A,B,K,0,SID).iknows(start) =[exists Na]=> "
      "state_Alice(A,B,K,1,SID).iknows(scrypt(K,Na)).secret(Na,sec,b)";
  // The term starts at column 117 and each "f(" takes two bytes, so the 2001st f stands at 117 +
  // 4000 = 4117. That is the first level past the limit of 2000, and the position the nesting case
  // expects.
  std::string deep;
  for (int k = 0; k < 2001; ++k) deep += "f(";
  deep += "x";
  for (int k = 0; k < 2001; ++k) deep += ")";
  const std::string kSets =
      "what to do: sets cannot be translated: keep the set's members as separate state "
      "arguments, or drop the contains facts and conditions";
  const std::string kLeft =
      "what to do: a left-hand side holds state and iknows facts only: move the fact to "
      "the right-hand side or drop it";
  // Columns count bytes from 1. Bob's left-hand side ends at column 73, so a fact appended after a
  // dot starts at 75 and a condition after " & " at 77. For conditions on both sides the position
  // is the ampersand itself, 70 on the left and 161 on the right, not the word equal.
  const std::vector<RefusalCase> cases = {
      {"xor", edited(t, "iknows(scrypt(K,Na)) =>", "iknows(xor(K,Na)) =>"),
       "spec.if:18:61: refused: the operator xor(...)", "in step step_1",
       "Sorry, currently VELOR does not support XOR operator",
       "what to do: xor cannot be translated: the tree automata have no equational theory for it; "
       "model the protocol without xor"},
      {"exp", edited(t, "iknows(scrypt(K,Na)).secret", "iknows(exp(K,Na)).secret"),
       "spec.if:17:117: refused: the operator exp(...)", "in step step_0",
       "does not support Exp operator",
       "what to do: exp cannot be translated: Diffie-Hellman exponentiation needs an equational "
       "theory the tree automata lack; model the key as a fresh shared value"},
      {"set condition", edited(t, kBobFirst, std::string(kBobFirst) + " & contains(A,B)"),
       "spec.if:18:77: refused: a contains(...) condition (a set)", "in step step_1",
       "does not support set up to now", kSets},
      {"left contains", edited(t, kBobFirst, std::string(kBobFirst) + ".contains(A,B)"),
       "spec.if:18:75: refused: a contains fact (a set) in the left-hand side of a \"=>\" step",
       "in step step_1", "does not support set up to now", kSets},
      {"conditions on both sides", edited(t, alice_step, both),
       "spec.if:17:70: refused: conditions on both sides of a step (the right-hand ones start at "
       "17:161)",
       "in step step_0", "does not support conditions",
       "what to do: keep the conditions of a step on one side only: move the right-hand ones to "
       "the left-hand side or drop them"},
      {"leq", edited(t, kBobFirst, std::string(kBobFirst) + " & leq(A,B)"),
       "spec.if:18:77: refused: a leq(...) condition", "in step step_1",
       "\"LEQ(...) is not supportedat the moment.\"",
       "what to do: leq conditions cannot be translated: drop them"},
      {"enumerated type", edited(t, "Na : text", "Na : {c,d}"),
       "spec.if:8:6: refused: an enumerated type {...}", "in section types",
       "\"No list of types for now.\"",
       "what to do: enumerated types {...} cannot be translated: declare the values with a plain "
       "type such as agent or text"},
      {"unknown type operator", edited(t, "Na : text", "Na : pair(text,text,text)"),
       "spec.if:8:6: refused: the unknown type operator pair(...)", "in section types",
       "\"Unknown IF_Operator pair\"",
       "what to do: a compound type takes two-type pairs only: nest them, e.g. "
       "pair(text,pair(text,text))"},
      {"gives on a left-hand side", edited(t, kBobFirst, std::string(kBobFirst) + ".gives(K)"),
       "spec.if:18:75: refused: a gives fact in a left-hand side", "in step step_1",
       "\"gives in left-hand side.\" and ends with exit status 255", kLeft},
      {"request in an initial state", edited(t, ".iknows(i)\n", ".iknows(i).request(a,b,sec,k)\n"),
       "spec.if:15:88: refused: a request fact in an initial state", "in initial state init1",
       "\"request(..) in initial state\" and an empty line and ends with exit status 255",
       "what to do: an initial state holds state, iknows, contains and secret facts only: drop the "
       "fact from the initial state"},
      {"nesting", edited(t, "iknows(scrypt(K,Na)).secret", "iknows(" + deep + ").secret"),
       "spec.if:17:4117: refused: a term nested deeper than 2000 levels", "in step step_0",
       "nested too deeply",
       "what to do: write the term with fewer levels, e.g. with a pair of parts instead of a chain "
       "of nested applications"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = explained(c.spec);
    // Only the first line is compared exactly; the rest of the account is checked piece by piece,
    // so its other lines may change freely.
    EXPECT_EQ(text.substr(0, text.find('\n')), c.expected_head) << text;
    EXPECT_NE(text.find("\n" + c.within + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find(c.verdict), std::string::npos) << text;
    EXPECT_NE(text.find("\n" + c.remedy + "\n"), std::string::npos) << text;
    // The caret sits under the construct's first byte.
    std::smatch m;
    // Takes line and column from the expected head, so they are written once per case. The
    // trailing colon in the pattern matters: it keeps the second position of the two-sided case,
    // "17:161)", from matching. The matches point into the head, which outlives them.
    ASSERT_TRUE(std::regex_search(c.expected_head, m, std::regex(":(\\d+):(\\d+):")));
    const size_t column = std::stoul(m[2]);
    const size_t line_no = std::stoul(m[1]);
    std::istringstream lines(c.spec);
    std::string l;
    // Line numbers start at 1, so after line_no reads the string holds the line the position
    // names.
    for (size_t k = 0; k < line_no; ++k) std::getline(lines, l);
    // Lines past 140 bytes are shown cut 60 bytes before the column, after "...".
    const size_t shown = l.size() > 140 && column - 1 > 60 ? 60 + 3 : column - 1;
    const std::string caret = "\n    " + std::string(shown, ' ') + "^\n";
    EXPECT_NE(text.find(caret), std::string::npos) << text;
  }
}

TEST(ExplainFailure, InitialFactMatchingNoRuleShowsTheClosestRules) {
  // One letter of the state symbol is changed, in the initial state only. The steps still use
  // state_Alice, so the fact has no rule to start from but a close enough name to suggest.
  std::string spec = edited(tiny(), "state_Alice(a,b,k,0,1)", "state_Alise(a,b,k,0,1)");
  // Compares the whole account, so it also fixes the order of its parts: failure, fact with
  // position, suggestion, closest steps, remedy, note and verdict.
  EXPECT_EQ(explained(spec),
            "spec.if: an initial state fact matches no rule (Translator.NoRuleUnifiable)\n"
            "the fact, in initial state init1:\n"
            "  spec.if:15:24: state_Alise(a,b,k,0,1)\n"
            "did you mean state_Alice? no step has a state fact state_Alise\n"
            "the steps whose state symbol is closest:\n"
            "  step_0 (spec.if:17): state_Alice(A,B,K,0,SID)\n"
            "what to do: give the fact the symbol and the arguments of a step's first state "
            "fact, or add a step that starts from it\n"
            "note: the properties section and everything after it (from line 19) are not "
            "read; secrecy comes from the secret(...) facts of the steps\n"
            "velor: NO, inconclusive report: \"For technical reasons about non-left-linearity "
            "in term rewriting with tree automaton, ...\"\n");
}

TEST(ExplainFailure, SimulatorAndOtherNamedFailuresShowWhatLedThere) {
  // The edit reaches the step and not the session's starting knowledge: the account still lists
  // iknows(start) while step_0 waits for go. No rule can then take the first message.
  std::string stuck = explained(edited(tiny(), "iknows(start)", "iknows(go)"));
  EXPECT_NE(stuck.find("no rule can fire at the start of the honest session "
                       "(Sim.VerificationNotPossible2)\n"
                       "the session starts from the knowledge iknows(start) and these states:\n"
                       "  state_Alice(A, B, K, zeros)\n"),
            std::string::npos)
      << stuck;
  EXPECT_NE(stuck.find("  step_0 (spec.if:17): receives go, sends scrypt(K,Na)\n"),
            std::string::npos)
      << stuck;
  // "go" is two letters from "start": no guess.
  EXPECT_EQ(stuck.find("did you mean"), std::string::npos) << stuck;

  // A file that cannot be opened still yields a run that can be explained. The check ends at the
  // colon after the path, leaving out the reason that follows.
  ObservedRun missing = observe_file("/nonexistent/spec.if", Options{}, Mode::Normal);
  std::string text = explain(missing);
  EXPECT_NE(text.find("cannot read the specification: /nonexistent/spec.if: "), std::string::npos)
      << text;
}

TEST(ExplainSuccess, RolesSessionsExecutionSecretsAndOutputParts) {
  ObservedRun run =
      observe_file(testing::example_path("pk_two_roles.if").string(), Options{}, Mode::Normal);
  // Stops here if the translation failed, since every part expected below belongs to the account
  // of a success.
  ASSERT_EQ(run.ending.kind, RunEnding::Kind::Success);
  std::string text = explain(run);
  // Success means the translation worked, not that the model runs. Here step_0 waits for start,
  // which the intruder never learns, so the three later steps never fire either, while the honest
  // execution still lists all four. Each part is searched for on its own: line order is fixed
  // within a part but not between parts.
  for (const std::string& part : std::vector<std::string>{
           ": translated\nroles (2): Alice (2 rules) Bob (2 rules)\n"
           "rules: 4 steps, 4 session rules, 8 rewrite rules in the output\n"
           "sessions: 2 role instances in initial state init1:\n"
           "  state_Alice(a,b,ka,kb,0,dummy_nonce,dummy_nonce,set_1,1)\n"
           "  state_Bob(b,a,kb,ka,0,dummy_nonce,dummy_nonce,2)\n"
           "agents (3): i, b, a\n"
           "the model does not run: step_0 of Alice (" +
               run.file + ":17:6) never fires\n"
               "  nothing reachable fits the received message msg(start)\n",
           "  remedy: the intruder never learns start: add iknows(start) to the initial state\n"
           "  also never fire: step_1, step_2, step_3\n"
           "the translation's honest execution (4 rules), which the model does not follow:\n"
           "  1. step_0 (Alice), " +
               run.file + ":17: receives start; sends crypt(Kb,pair(Na,A))\n",
           "\n  4. step_3 (Bob), " + run.file +
               ":20: receives crypt(Kb,Nb); sends nothing\nsecrets (1):\n"
               "  nonce(default30(A, B, zeros)) (label na), known to agt(B), agt(A)\n",
           "\n  rewrite rules: 8 entries, ", "\n  prior transitions: 57 entries, ",
           "\nvelor: OK, 2 participants\n"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n---\n" << text;
  }
  // The byte count is taken from the run itself, so a change in the size of the output needs no
  // edit here.
  EXPECT_NE(text.find("output: " + std::to_string(run.output.size()) + " bytes\n"),
            std::string::npos);
}

}  // namespace
}  // namespace velor
