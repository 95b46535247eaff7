// The accounts of velor-explain, exact, on small fixtures derived from the
// smallest two-role example: one fixture per way a run can end.
#include <gtest/gtest.h>

#include "explain/explanation.h"
#include "driver/observed_run.h"
#include "driver/report.h"
#include "support/binary_runner.h"
#include "support/example_edits.h"

namespace velor {
namespace {

using testing::read_file;

using testing::edited;
using testing::tiny;

// Each fixture is observed under the fixed name spec.if, which is why the expected texts cite
// places such as spec.if:17. Only the text comes back; the tests that also look at the cause, the
// failure name or the translated flag call explain_account themselves.
std::string explained(const std::string& text, Mode mode = Mode::Normal, bool full = false) {
  ObservedRun run = observe_text("spec.if", text, Options{}, mode);
  return explain_account(run, AccountSettings{full}).text;
}

// A chain of `steps` steps after Alice's first, each wrapping what it
// receives in `levels` applications of f.
std::string growing_messages(int steps, int levels) {
  // The two halves are built once and shared by all steps. With 1900 levels a wrapped X is 1900
  // times "f(", the X and 1900 times ")", so 3800 + 1 + 1900 = 5701 characters, the length the
  // first account case expects.
  std::string wrap_open, wrap_close;
  for (int k = 0; k < levels; ++k) {
    wrap_open += "f(";
    wrap_close += ")";
  }
  std::string spec =
      "section signature:\n"
      "state_Alice : agent * agent * nat * nat -> fact\n"
      "state_Bob : agent * agent * nat * nat -> fact\n"
      "section types:\nA, B : agent\nNa : text\nX : message\n"
      "SID, 0, 1, 2, 3, 4, 5 : nat\na, b : agent\nsec : protocol_id\n"
      "section inits:\n"
      "initial_state init1 := state_Alice(a,b,0,1).state_Bob(b,a,0,2).iknows(a).iknows(i)\n"
      "section rules:\n"
      "step step_0 (A,B,Na,SID) := state_Alice(A,B,0,SID).iknows(start) =[exists Na]=> "
      "state_Alice(A,B,1,SID).iknows(Na).secret(Na,sec,b)\n";
  // X is the message just sent, so the nesting adds up: step_k sends k * levels applications of f.
  // With 1900 levels step_5 sends 9500 and step_6 sends 11400, the first to pass the limit of
  // 10000.
  for (int k = 1; k <= steps; ++k) {
    // Odd steps are Bob's and even ones Alice's, so each role receives what the other has just
    // sent, starting with Bob receiving the nonce of step_0.
    const bool bob = k % 2 == 1;
    const std::string role = bob ? "Bob" : "Alice";
    // A role's state fact has its own agent first, as in state_Alice(a,b,...) and
    // state_Bob(b,a,...) of the initial state, so the two variables swap places with the role.
    const std::string me = bob ? "B" : "A", other = bob ? "A" : "B";
    // The counter has to be the one the role's previous step left, or the step could not fire. Bob
    // starts at 0, so k = 1, 3, 5 give 0, 1, 2; Alice already went from 0 to 1 in step_0, so k =
    // 2, 4, 6 give 1, 2, 3. The numerals declared above end at 5, which is enough for nine steps:
    // step_9 takes Bob from 4 to 5.
    const int c = bob ? (k - 1) / 2 : k / 2;
    spec += "step step_" + std::to_string(k) + " (" + me + "," + other + ",X,SID) := state_" +
            role + "(" + me + "," + other + "," + std::to_string(c) + ",SID).iknows(X) => state_" +
            role + "(" + me + "," + other + "," + std::to_string(c + 1) + ",SID).iknows(" +
            wrap_open + "X" + wrap_close + ")\n";
  }
  return spec +
         "section properties:\nproperty secrecy_of_na (A,B) := [] (secret(Na,sec,b) => false)\n";
}

// This is the left-hand side of step_0 spelt as the tiny example has it, since it is the text the
// edits look for. Two cases replace it with a version whose received constant is not start.
const char kAliceStart[] = "state_Alice(A,B,K,0,SID).iknows(start)";
const char kProperties19[] =
    "note: the properties section and everything after it (from line 19) are not read; "
    "secrecy comes from the secret(...) facts of the steps\n";

// The name only labels a failing case in the trace, while account is the whole expected text,
// closing velor line included.
struct AccountCase {
  const char* name;
  std::string spec;
  std::string account;
};

// Most cases are the tiny example with a single edit, so whatever the account reports comes from
// that edit. Several are near misses (iknowz, strat, Start) that end in the same failure kinds as
// coarser mistakes but must get a suggestion of their own.
TEST(ExplainAccount, EachFailureSaysWhereAndWhatToDo) {
  const std::string t = tiny();
  // A long term is shown by its first 100 characters and its full length. Fifty times "f(" makes
  // exactly those 100 characters of the 5701.
  std::string f100;
  for (int k = 0; k < 50; ++k) f100 += "f(";
  // Places are line and column counted from 1. In the initial state line, 23 characters come
  // before state_Alice(a,b,k,0,1), which takes 22 more, and a dot follows; state_Bob therefore
  // starts at column 47, and the fact after its 20 characters and another dot at column 68.
  // Changing the spacing of the tiny example changes these numbers.
  const std::vector<AccountCase> cases = {
      {"a generated term deeper than the term limit, at its step", growing_messages(6, 1900),
       "spec.if: the honest session builds a message deeper than 10000 levels "
       "(Parsertypes.NestingTooDeep)\n"
       "at step 7 of the session, step_6 (Alice, spec.if:20) sends " +
           f100 +
           "... (5701 characters)\n"
           "  on what it received: X\n"
           "terms may nest at most 10000 levels; each step that wraps what it received adds "
           "to the depth of the next\n"
           "what to do: let the steps send messages of bounded depth (a step that wraps what "
           "it received in new levels makes every later message deeper)\n"
           "note: the properties section and everything after it (from line 21) are not read; "
           "secrecy comes from the secret(...) facts of the steps\n"
           "velor: NO, inconclusive report: \"Sorry, the terms of this specification are "
           "nested too deeply for VELOR. ...\"\n"},
      {"closest step, arguments counted as written",
       edited(t, "state_Bob(b,a,k,0,1)", "state_Bob(b,a,k,0,0,1)"),
       "spec.if: an initial state fact matches no rule (Translator.NoRuleUnifiable)\n"
       "the fact, in initial state init1:\n"
       "  spec.if:15:47: state_Bob(b,a,k,0,0,1)\n"
       "the steps whose state symbol is closest (the same symbol: the arguments differ):\n"
       "  step_1 (spec.if:18): state_Bob(B,A,K,0,SID)  [5 arguments; the fact has 6]\n"
       "what to do: give the fact the symbol and the arguments of a step's first state fact, "
       "or add a step that starts from it\n" +
           std::string(kProperties19) +
           "velor: NO, inconclusive report: \"For technical reasons about non-left-linearity "
           "in term rewriting with tree automaton, ...\"\n"},
      {"a misspelt fact name", edited(t, ".iknows(a).iknows(i)", ".iknowz(start).iknows(i)"),
       "spec.if: an initial state fact matches no rule (Translator.NoRuleUnifiable)\n"
       "the fact, in initial state init1:\n"
       "  spec.if:15:68: iknowz(start)\n"
       "did you mean iknows? iknowz is no fact of the language, so it is read as the state "
       "of a role that no step has\n"
       "what to do: write iknows(start)\n" +
           std::string(kProperties19) +
           "velor: NO, inconclusive report: \"For technical reasons about non-left-linearity "
           "in term rewriting with tree automaton, ...\"\n"},
      {"a misspelt constant", edited(t, kAliceStart, "state_Alice(A,B,K,0,SID).iknows(strat)"),
       "spec.if: no rule can fire at the start of the honest session "
       "(Sim.VerificationNotPossible2)\n"
       "step_0 (spec.if:17) receives strat: did you mean start?\n"
       "the session starts from the knowledge iknows(start) and these states:\n"
       "  state_Alice(A, B, K, zeros)\n"
       "  state_Bob(B, A, K, zeros)\n"
       "the session rules (2):\n"
       "  step_0 (spec.if:17): receives strat, sends scrypt(K,Na)\n"
       "  step_1 (spec.if:18): receives scrypt(K,Na), sends nothing\n"
       "what to do: let the first step of a role receive start, as in "
       "state_A(A,B,0,SID).iknows(start) =[exists Na]=> ...\n" +
           std::string(kProperties19) +
           "velor: NO, inconclusive report: \"Apparently, the IF specification is not "
           "executable. VELOR does not do the verification. ...\"\n"},
      {"a capitalised constant is a variable",
       edited(t, kAliceStart, "state_Alice(A,B,K,0,SID).iknows(Start)"),
       "spec.if: no rule can fire at the start of the honest session "
       "(Sim.VerificationNotPossible2)\n"
       "step_0 (spec.if:17) receives Start: did you mean start? (Start is a variable: "
       "capitalised names are variables)\n"
       "the session starts from the knowledge iknows(start) and these states:\n"
       "  state_Alice(A, B, K, zeros)\n"
       "  state_Bob(B, A, K, zeros)\n"
       "the session rules (2):\n"
       "  step_0 (spec.if:17): receives Start, sends scrypt(K,Na)\n"
       "  step_1 (spec.if:18): receives scrypt(K,Na), sends nothing\n"
       "what to do: let the first step of a role receive start, as in "
       "state_A(A,B,0,SID).iknows(start) =[exists Na]=> ...\n" +
           std::string(kProperties19) +
           "velor: NO, inconclusive report: \"Apparently, the IF specification is not "
           "executable. VELOR does not do the verification. ...\"\n"},
      {"a rule that cannot be instantiated", edited(t, "=[exists Na]=>", "=>"),
       "spec.if: a rule runnable in the honest session cannot be instantiated "
       "(Sim.VerificationNotPossible1)\n"
       "step_0 (Alice, spec.if:17) uses Na on its right-hand side, but Na is neither received "
       "nor in the state, and the step does not create it\n"
       "what to do: create it with =[exists Na]=> in step_0, or receive it in an earlier "
       "step\n" +
           std::string(kProperties19) +
           "velor: NO, inconclusive report: \"For technical reasons about non-left-linearity "
           "in term rewriting with tree automaton, ...\"\n"},
      {"variables in the initial state", edited(t, ".iknows(i)\n", ".iknows(i).iknows(X)\n"),
       "spec.if: the initial state holds variables "
       "(Initialautomongeneration.NoVariableShouldBeHere)\n"
       "  spec.if:15: iknows(X) holds X\n"
       "capitalised names are variables; an initial state names agents, keys and values by "
       "constants (lowercase names declared in section types)\n"
       "what to do: write a constant instead, e.g. x, and declare it in section types\n" +
           std::string(kProperties19) +
           "diagnostics printed on the way:\n  X\n"
           "velor: NO, inconclusive report: \"XThere are variables in the initial state. The "
           "current version does not support it yet. Sorry ...\"\n"},
      {"a declared abstraction left bare",
       edited(read_file(testing::example_path("sym_declared_abstraction.if")), "K=fk(B,A)",
              "K=fk(A,B)"),
       "spec.if: a declared abstraction stays bare in the rewrite rules "
       "(ApproximationFunction.AbstractionNotProtected)\n"
       "step_0 (spec.if:18) declares K=fk(A,B)\n"
       "  its first argument A is the first argument of state_Srv, the role's own agent, so "
       "the rules keep fk(A,B) unprotected and the approximation cannot abstract it\n"
       "what to do: put another argument first, e.g. fk(B,A), or create a plain fresh value "
       "with =[exists K]=>\n"
       "note: the properties section and everything after it (from line 20) are not read; "
       "secrecy comes from the secret(...) facts of the steps\n"
       "velor: NO, inconclusive report: \"Technical problem about constants protection in "
       "the approximation function. ...\"\n"},
      {"no secret", edited(t, ".secret(Na,sec,b)", ""),
       "spec.if: there is no secrecy property to check (Translator.NoSecretToCheck)\n"
       "no fired rule carries a secret(...) fact on its right-hand side\n"
       "honest execution (2 rules fired):\n"
       "  1. step_0 (Alice), spec.if:17: receives start; sends scrypt(K,Na)\n"
       "  2. step_1 (Bob), spec.if:18: receives scrypt(K,Na); sends nothing\n"
       "what to do: add secret(Value,label,Set) to the right-hand side of the step that "
       "creates the value\n" +
           std::string(kProperties19) +
           "velor: NO, inconclusive report: \"There is no secrecy property to check. ...\"\n"},
      {"CR LF line ends",
       [&] {
         // Each newline becomes two bytes, and both arms are made std::string so that the
         // conditional has one type. "section signature:" has 18 characters, so the carriage
         // return is met at column 19. The run ends in the parser, and so this account has no note
         // on the properties section.
         std::string crlf;
         for (char c : t) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
         return crlf;
       }(),
       "spec.if:3:19: syntax error: unexpected \"\\r\"\n"
       "    section signature:\\r\n"
       "                      ^\n"
       "expected \"section types:\"\n"
       "in section signature\n"
       "the file has CR LF line ends; convert them, e.g. with dos2unix spec.if\n"
       "velor: NO, inconclusive report: \"This bug is not known yet. ...\"\n"},
      {"a control byte is shown escaped", edited(t, "A, B : agent", "A, B : agent\x01"),
       "spec.if:7:13: syntax error: unexpected \"\\x01\"\n"
       "    A, B : agent\\x01\n"
       "                ^\n"
       "expected \"section inits:\"\n"
       "in section types\n"
       "velor: NO, inconclusive report: \"This bug is not known yet. ...\"\n"},
  };
  // The comparison is of complete texts, so a changed word, a moved line break or a note in
  // another place fails the case. EXPECT_EQ lets the remaining cases run after a difference.
  for (const AccountCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(explained(c.spec), c.account);
  }
}

// The session stops: the longest execution as written, the message last
// sent, the waiting steps, a role without an instance, and the first
// difference of the closest step.
TEST(ExplainAccount, NotExecutableShowsTheExecutionAndWhereItStops) {
  // step_4 waits for exactly the message step_2 sent, but no state_server fact lets it fire, which
  // is what the remedy rests on. The closest step is step_1 instead: what was sent and what it
  // awaits are both pairs, so the first difference lies in their first components, B against a
  // scrypt term.
  EXPECT_EQ(
      explained(read_file(testing::example_path("yahalom_no_server_session.if"))),
      "spec.if: an honest session cannot fire every rule "
      "(Translator.SomeRulesAreNotExecutable)\n"
      "the simulator found 1 execution; the longest fires 1 of 5 rules\n"
      "the session gets further on a branch the simulator drops (it keeps no execution "
      "that ends in a failure); it fires 2 of 5 rules:\n"
      "  1. step_0 (alice), spec.if:55: receives start; sends pair(A,Na)\n"
      "  2. step_2 (bob), spec.if:74: receives pair(A,Na); sends "
      "pair(B,scrypt(Kbs,pair(A,pair(Na,Nb))))\n"
      "it stops after step_2 (bob), which sent pair(B,scrypt(Kbs,pair(A,pair(Na,Nb))))\n"
      "the steps that never fired, with what they wait for:\n"
      "  step_1 (alice, spec.if:62) waits for pair(scrypt(Kas,pair(B,pair(Kab,pair(Na,Nb)))),X)\n"
      "  step_3 (bob, spec.if:81) waits for pair(scrypt(Kbs,pair(A,Kab)),scrypt(Kab,Nb))\n"
      "  step_4 (server, spec.if:92) waits for pair(B,scrypt(Kbs,pair(A,pair(Na,Nb)))); no "
      "state_server fact in the initial state\n"
      "closest: step_1; the first difference:\n"
      "  sent    B  (step_2, spec.if:79)\n"
      "  awaited scrypt(Kas,pair(B,pair(Kab,pair(nonce(default40(A, B, S, zeros)),Nb))))  "
      "(step_1, spec.if:64)\n"
      "what to do: add a state_server(...) fact to the initial state, so that an honest "
      "session has a server to run those steps\n"
      "note: the properties section and everything after it (from line 103) are not read; "
      "secrecy comes from the secret(...) facts of the steps\n"
      "velor: NO, inconclusive report: \"Some rules may be not fired so VELOR does not do "
      "the verification. ...\"\n");
  // A step counter that no state reaches: the message fits, the state not.
  std::string counter = edited(tiny(), "state_Bob(B,A,K,1,SID)",
                               "state_Bob(B,A,K,1,SID).iknows(scrypt(K,B))\n"
                               "step step_2 (A,B,K,SID) := state_Alice(A,B,K,2,SID)."
                               "iknows(scrypt(K,B)) => state_Alice(A,B,K,3,SID)");
  // The added step_2 takes Alice from 2 to 3, and the tiny example declares only 0 and 1, so the
  // other two numerals are declared here.
  counter = edited(counter, "SID, 0, 1 : nat", "SID, 0, 1, 2, 3 : nat");
  // step_0 leaves Alice at counter 1 and step_2 awaits 2, printed as un and deux. step_1 was made
  // to send scrypt(K,B), just what step_2 receives, so that the state is the only obstacle and the
  // account has to name it.
  const std::string text = explained(counter);
  EXPECT_NE(text.find("  2. step_1 (Bob), spec.if:18: receives scrypt(K,Na); sends scrypt(K,B)\n"
                      "it stops after step_1 (Bob), which sent scrypt(K,B)\n"
                      "the steps that never fired, with what they wait for:\n"
                      "  step_2 (Alice, spec.if:19) waits for scrypt(K,B)\n"
                      "closest: step_2 fits the message, but not the state of Alice:\n"
                      "  the state has    un\n"
                      "  step_2 awaits deux (spec.if:19)\n"
                      "what to do: make the state fact of step_2 the one Alice is in after "
                      "its last step\n"),
            std::string::npos)
      << text;
}

TEST(ExplainAccount, SuccessSaysWhatWasNotReadAndHowToCheckTheSecrets) {
  // The example gives the intruder no start message: the model the
  // translation writes never fires its first rule, and the account says so
  // before the execution the translation found.
  const std::string normal = explained(tiny());
  // step_1 is listed as well because it waits for scrypt(K,Na), which step_0 alone sends. The
  // leading newline in the searched text makes the heading start a line.
  EXPECT_NE(normal.find("\nthe model does not run: step_0 of Alice (spec.if:17:6) never fires\n"
                        "  nothing reachable fits the received message msg(start)\n"
                        "  the automaton gives there instead: i, a, text(start)\n"
                        "  remedy: the intruder never learns start: add iknows(start) to the initial state\n"
                        "  also never fire: step_1\n"
                        "the translation's honest execution (2 rules), which the model does not follow:\n"
                        "  1. step_0 (Alice), spec.if:17: receives start; sends scrypt(K,Na)\n"
                        "  2. step_1 (Bob), spec.if:18: receives scrypt(K,Na); sends nothing\n"),
            std::string::npos)
      << normal;
  // This edit applies the remedy the account above proposes. With iknows(start) in the initial
  // state the same two rules appear under the plain heading, and the warning has to be gone.
  const std::string started = explained(edited(tiny(), ".iknows(i)\n", ".iknows(i).iknows(start)\n"));
  EXPECT_NE(started.find("\nhonest execution (2 rules fired):\n"
                         "  1. step_0 (Alice), spec.if:17: receives start; sends scrypt(K,Na)\n"
                         "  2. step_1 (Bob), spec.if:18: receives scrypt(K,Na); sends nothing\n"),
            std::string::npos)
      << started;
  EXPECT_EQ(started.find("the model does not run"), std::string::npos) << started;
  // One search over the joined text also fixes the order: the properties note, then the note on
  // checking secrets, then velor's closing line, with nothing in between.
  EXPECT_NE(normal.find("\n" + std::string(kProperties19) +
                        "note: the translation checks no secret by itself; to check them, run "
                        "velor-check on this specification with the same options (or give "
                        "velor's output to the completion tool)\nvelor: OK, 2 participants\n"),
            std::string::npos)
      << normal;
  // The mode is mentioned in proof mode only; a normal run stays silent about it.
  EXPECT_EQ(normal.find("mode: proof"), std::string::npos);
  const std::string proof = explained(tiny(), Mode::Proof);
  // The inner find gives the first newline and the outer one the second, so the substring is the
  // first two lines with their line ends. If there were no second newline, npos + 1 would wrap to
  // 0 and the empty substring would fail the comparison.
  EXPECT_EQ(proof.substr(0, proof.find('\n', proof.find('\n') + 1) + 1),
            "spec.if: translated\n"
            "mode: proof (--prouve): every rule receives a message and a role may fire twice "
            "in a row\n");
  // A failure in proof mode says so under its headline.
  const std::string failed = explained(edited(tiny(), ".secret(Na,sec,b)", ""), Mode::Proof);
  EXPECT_NE(failed.find("(Translator.NoSecretToCheck)\nmode: proof (--prouve)"), std::string::npos)
      << failed;
}

TEST(ExplainAccount, LongListingsAreCutUnlessFull) {
  // 25 sessions of each role: 50 role instances.
  std::string facts;
  // The string ends with a dot, like the text it replaces, so the iknows facts that follow still
  // join on. The 25 pairs are identical, which shows that the account counts role instances and
  // not distinct facts.
  for (int k = 0; k < 25; ++k) facts += "state_Alice(a,b,k,0,1).state_Bob(b,a,k,0,1).";
  const std::string spec = edited(tiny(), "state_Alice(a,b,k,0,1).state_Bob(b,a,k,0,1).", facts);
  const std::string cut = explained(spec);
  EXPECT_NE(cut.find("sessions: 50 role instances in initial state init1:\n"), std::string::npos);
  // Twenty of the 50 instances are listed and 30 are left over. Alice and Bob alternate, so the
  // twentieth line is a state_Bob, and the next part of the account follows the cut directly.
  EXPECT_NE(cut.find("\n  state_Bob(b,a,k,0,1)\n  ... and 30 more (--full shows them all)\n"
                     "agents ("),
            std::string::npos)
      << cut;
  const std::string full = explained(spec, Mode::Normal, true);
  EXPECT_EQ(full.find("... and"), std::string::npos);
  // Each instance is a line that starts with two spaces and its state fact. Counting them shows
  // that the full listing has all 50, which the missing "... and" alone would not prove.
  size_t shown = 0;
  // The search resumes one character past the last match, so it moves forward each time and ends
  // at npos.
  for (size_t at = full.find("\n  state_"); at != std::string::npos;
       at = full.find("\n  state_", at + 1)) {
    ++shown;
  }
  EXPECT_EQ(shown, 50u);
}

// The check of the completion-tool text throws a detail; the account names
// the check, the symbol and where in the specification it comes from.
TEST(ExplainAccount, IllFormedOutputNamesTheCheckTheNameAndItsOrigin) {
  // body is the part of the account between the headline and the properties note, the only part
  // that depends on the finding. The headline and velor's closing line are the same for all cases
  // and are added at the comparison.
  struct Case {
    const char* name;
    std::string spec;
    IllFormedOutputFailure::Detail detail;
    std::string body;
    std::string properties = kProperties19;
  };
  const std::string sym = read_file(testing::example_path("sym_declared_abstraction.if"));
  // This text is used twice: it is compared with the item the check reports for this example, and
  // its first 160 characters and its length go into the expected account.
  const std::string sym_item =
      "state_Srv(agt(Astate_Srv), agt(Bstate_Srv), sk(Kabstate_Srv), nat(zeros), "
      "sk(Kstate_Srv), iknows(msg(start))) -> state_Srv(agt(Astate_Srv), agt(Bstate_Srv), "
      "sk(Kabstate_Srv), nat(un), Xfk, iknows(scrypt(sk(Kabstate_Srv),Xfk)))";
  // This rule is made up for the test. The tiny example's step_0 sends a nonce, while here Xfk
  // takes its place and nothing on the left-hand side binds it; the account is still expected to
  // trace the item to step_0.
  const std::string trs_item =
      "state_Alice(agt(Astate_Alice), agt(Bstate_Alice), sk(Kstate_Alice), nat(zeros), "
      "iknows(msg(start))) -> state_Alice(agt(Astate_Alice), agt(Bstate_Alice), "
      "sk(Kstate_Alice), nat(un), iknows(scrypt(sk(Kstate_Alice),Xfk)))";
  // The four findings lead to four kinds of origin: a step with its declared abstraction, a step
  // alone, a name found in the specification's text, and a name that is not there at all. Item 0
  // stands for the Ops line as a whole, so no item number is printed. Item texts over 160
  // characters are cut, and the short transition is shown complete.
  const std::vector<Case> cases = {
      {"a declared abstraction hidden on a right-hand side",
       sym,
       {"W4", "the variable Xfk of the right-hand side does not occur in the left-hand side",
        "Xfk", "TRS", 1, sym_item},
       "check W4: the variable Xfk of the right-hand side does not occur in the left-hand "
       "side\n"
       "in the output: TRS, item 1: " +
           sym_item.substr(0, 160) + "... (" + std::to_string(sym_item.size()) +
           " characters)\n"
           "it comes from step_0 (Srv, spec.if:18): receives start, sends scrypt(Kab,K)\n"
           "Xfk stands for K=fk(B,A), declared by step_0 (spec.if:18): the protection hides it "
           "on the right-hand side, where no left-hand side binds it\n"
           "what to do: create K as a plain fresh value with =[exists K]=> instead of the "
           "declared abstraction\n",
       "note: the properties section and everything after it (from line 20) are not read; "
       "secrecy comes from the secret(...) facts of the steps\n"},
      {"a rewrite rule, traced to its step",
       tiny(),
       {"W4", "Xfk occurs on the right-hand side only", "Xfk", "TRS", 1, trs_item},
       "check W4: Xfk occurs on the right-hand side only\n"
       "in the output: TRS, item 1: " +
           trs_item.substr(0, 160) + "... (" + std::to_string(trs_item.size()) +
           " characters)\n"
           "it comes from step_0 (Alice, spec.if:17): receives start, sends scrypt(K,Na)\n"
           "what to do: bind the variable on the left-hand side of the rule, or create the "
           "value with =[exists ...]=>\n"},
      {"an operator, found by name in the specification",
       tiny(),
       {"W1", "sec is declared twice: sec:0 and sec:1", "sec", "Ops", 0, ""},
       "check W1: sec is declared twice: sec:0 and sec:1\n"
       "in the output: the Ops line\n"
       "sec first occurs at spec.if:13:\n"
       "    sec : protocol_id\n"
       "what to do: use each symbol with one number of arguments (rename one of the uses of "
       "sec)\n"},
      {"a transition over a name the translation made",
       tiny(),
       {"W5", "the transition is not flat", "qnet", "Transitions", 3, "f(g(q1)) -> qnet"},
       "check W5: the transition is not flat\n"
       "in the output: Transitions, item 3: f(g(q1)) -> qnet\n"
       "qnet does not occur in the specification: the translation made it\n"
       "what to do: this is a fault of the translation itself; please report it with the "
       "specification\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ObservedRun run = observe_text("spec.if", c.spec, Options{}, Mode::Normal);
    // The tiny example translates without a failure, so the finding is planted in its run after
    // the fact; the declared abstraction example is refused for real and takes the other branch.
    // Both then go through the same account.
    if (run.ending.kind == RunEnding::Kind::Success) {
      // A fault the translation does not make: the check's finding is given.
      run.ending.kind = RunEnding::Kind::Failure;
      // The failure kind and the detail are set together with the ending, so that the run looks
      // like one the check itself refused.
      run.ending.failure = FailureKind::IllFormedOutput;
      run.ending.ill_formed = c.detail;
    } else {
      // The check itself refuses this specification, with this finding.
      ASSERT_EQ(run.ending.failure, FailureKind::IllFormedOutput);
      // The detail is optional and is dereferenced below, so its absence has to end the test here.
      ASSERT_TRUE(run.ending.ill_formed.has_value());
      EXPECT_EQ(run.ending.ill_formed->check, c.detail.check);
      EXPECT_EQ(run.ending.ill_formed->problem, c.detail.problem);
      EXPECT_EQ(run.ending.ill_formed->name, c.detail.name);
      EXPECT_EQ(run.ending.ill_formed->section, c.detail.section);
      EXPECT_EQ(run.ending.ill_formed->item, c.detail.item);
      EXPECT_EQ(run.ending.ill_formed->item_text, c.detail.item_text);
    }
    const Account a = explain_account(run);
    // The expected text is put together in the order of the account: headline with the failure's
    // name, the case's body, the properties note and velor's report with only the first line of
    // its comment.
    EXPECT_EQ(a.text,
              "spec.if: velor would print a completion-tool input that is not well formed "
              "(FileChecking.IllFormedOutput)\n" +
                  c.body + c.properties +
                  "velor: NO, inconclusive report: \"The completion-tool input for this "
                  "specification would not be well formed, so VELOR does not do the "
                  "verification. ...\"\n");
    EXPECT_FALSE(a.translated);
    EXPECT_EQ(a.failure, "FileChecking.IllFormedOutput");
  }
}

// Every failure kind has its account, headed (or, for a refusal, explained)
// with the texts of its row of the failure table and closed with velor's
// comment; a kind the accounts lost or took from another row shows here.
TEST(ExplainAccount, EveryFailureKindHasTheAccountOfItsRow) {
  // The cast relies on the kinds being numbered from 0 to kFailureKindCount - 1 without gaps, so a
  // kind added to the enumeration and the count is tested without a change here.
  for (size_t k = 0; k < kFailureKindCount; ++k) {
    const auto kind = static_cast<FailureKind>(k);
    const FailureRow& row = failure_row(kind);
    SCOPED_TRACE(row.name);
    // The run is altered below, so each kind starts from a fresh one. The translation itself
    // succeeded, which means the account gets a failure kind without the details a real failure
    // would bring, and has to cope with that.
    ObservedRun run = observe_text("spec.if", tiny(), Options{}, Mode::Normal);
    ASSERT_EQ(run.ending.kind, RunEnding::Kind::Success);
    run.ending.kind = RunEnding::Kind::Failure;
    run.ending.failure = kind;
    const Account a = explain_account(run);
    EXPECT_EQ(a.failure, row.name);
    EXPECT_FALSE(a.translated);
    // A row may have no account text or no remedy; the null test keeps such a row from being
    // searched for, and the other checks still apply to it.
    if (row.account) {
      EXPECT_NE(a.cause.find(row.account), std::string::npos) << a.cause;
    }
    // The parentheses make the search match the whole name, not a longer name that contains it.
    EXPECT_NE(a.text.find(std::string("(") + row.name + ")"), std::string::npos) << a.text;
    // The newlines on both sides ask for the remedy as a complete line of its own. NestingTooDeep
    // is exempt from this check; its advice is compared word for word in the growing messages case
    // above.
    if (row.remedy && kind != FailureKind::NestingTooDeep) {
      EXPECT_NE(a.text.find(std::string("\nwhat to do: ") + row.remedy + "\n"), std::string::npos)
          << a.text;
    }
    std::string comment = failure_comment(kind, "");
    // The account quotes only the first line of velor's comment. A comment without a newline is
    // kept whole, since substr accepts npos as its length.
    comment = comment.substr(0, comment.find('\n'));
    while (!comment.empty() && comment.back() == ' ') comment.pop_back();
    // Trailing spaces are gone by now, and the closing quote is not part of the search, because
    // the account puts " ..." between the quoted line and that quote.
    EXPECT_NE(a.text.find("velor: NO, inconclusive report: \"" + comment), std::string::npos)
        << a.text;
  }
}

}  // namespace
}  // namespace velor
