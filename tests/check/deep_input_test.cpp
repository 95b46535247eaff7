// Terms as deep as the reader accepts, in each place a term may take, run
// through the whole check (reading, completion, decision, the concrete
// search with its replay, the text, JSON and diagram accounts) on a thread
// of a small stack: any stage that recurses once per level overflows it.
#include <gtest/gtest.h>

#include <string>

#include "check/completion.h"
#include "check/secret_verdicts.h"
#include "check/properties.h"
#include "check/reader.h"
#include "check/report.h"
#include "driver/large_stack.h"
#include "support/small_stack.h"

namespace velor::check {
namespace {

// A one-step protocol: the agent sends k encrypted under itself; the
// intruder composes and projects pairs.
const char kModel[] =
    "Ops a:0 i:0 k:0 n0:0 n1:0 agt:1 iknows:1 pair:2 crypt:2 st:2 secret0k:4\n"
    "Vars x y z x1 x2 w\n"
    "TRS R\n"
    "st(n0, iknows(x)) -> st(n1, iknows(crypt(k, k)))\n"
    "pair(x,y) -> x\n"
    "pair(x,y) -> y\n"
    "iknows(x) -> x\n"
    "Automaton A\n"
    "States qa qi qagta qk qn0 qn1 qstate qnet\n"
    "Final States qnet qstate\n"
    "Prior\n"
    "a -> qa\n"
    "i -> qi\n"
    "agt(qa) -> qagta\n"
    "k -> qk\n"
    "n0 -> qn0\n"
    "n1 -> qn1\n"
    "Transitions\n"
    "iknows(qagta) -> qnet\n"
    "pair(qnet,qnet) -> qnet\n"
    "crypt(qnet,qnet) -> qnet\n"
    "iknows(qnet) -> qnet\n"
    "st(qn0, qnet) -> qstate\n"
    "Approximation N\n"
    "States qnet\n"
    "Rules\n"
    "[st(x1, iknows(x2)) -> w] -> [iknows(x2) -> qnet st(x1, qnet) -> w]\n"
    "[x -> x] -> []\n"
    "[y -> y] -> []\n"
    "PropertiesDeclaration\n"
    "[0:[secret0k(k,k,k,agt(a)) ]]\n";

// agt(agt(...(inner)...)), `depth` agt deep.
std::string agts(int depth, const std::string& inner) {
  std::string out;
  out.reserve(static_cast<size_t>(depth) * 5 + inner.size());
  for (int d = 0; d < depth; ++d) out += "agt(";
  out += inner;
  out.append(static_cast<size_t>(depth), ')');
  return out;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

struct DeepCase {
  const char* name;
  std::string text;
  Verdict verdict;
};

// Each case's deepest term is kMaxTermDepth levels deep.
std::vector<DeepCase> all_deep_cases() {
  const int d = kMaxTermDepth;
  const std::string rule = "st(n0, iknows(x)) -> st(n1, iknows(crypt(k, k)))";
  std::vector<DeepCase> out;
  // The agent sends the secret beside a deep message built on what it got.
  out.push_back({"RuleRightHandSide",
                 replaced(kModel, rule, "st(n0, iknows(x)) -> st(n1, iknows(pair(k, " + agts(d - 4, "x") + ")))"),
                 Verdict::Attack});
  // The agent waits for a deep message the intruder cannot build.
  out.push_back({"RuleLeftHandSide",
                 replaced(kModel, rule, "st(n0, iknows(" + agts(d - 3, "x") + ")) -> st(n1, iknows(k))"),
                 Verdict::DoesNotRun});
  // The agent waits for a deep message of pairs; the intruder, who knows
  // agt(a) but not a, can never compose it.
  std::string pairs;
  for (int j = 0; j < d - 3; ++j) pairs += "pair(";
  pairs += "x";
  for (int j = 0; j < d - 3; ++j) pairs += ",a)";
  out.push_back({"ComposedLeftHandSide",
                 replaced(kModel, rule, "st(n0, iknows(" + pairs + ")) -> st(n1, iknows(k))"),
                 Verdict::DoesNotRun});
  // The secret itself is deep, and sent in clear.
  std::string prop = replaced(kModel, rule, "st(n0, iknows(x)) -> st(n1, iknows(" + agts(d - 3, "k") + "))");
  out.push_back({"Property", replaced(prop, "secret0k(k,", "secret0k(" + agts(d - 3, "k") + ","),
                 Verdict::Attack});
  // The intruder knows a deep term from the start: one transition per
  // level, agt(q<j>) -> q<j+1>. It cannot open it, and the key of the
  // message sent is never opened either.
  std::string states, chain = "k -> qd0\n";
  for (int j = 0; j < d - 1; ++j) {
    states += " qd" + std::to_string(j);
    chain += "agt(qd" + std::to_string(j) + ") -> qd" + std::to_string(j + 1) + "\n";
  }
  states += " qd" + std::to_string(d - 1);
  std::string trans = replaced(kModel, "States qa", "States" + states + " qa");
  trans = replaced(trans, "n1 -> qn1\n", "n1 -> qn1\n" + chain);
  trans = replaced(trans, "iknows(qagta) -> qnet\n",
                   "iknows(qagta) -> qnet\niknows(qd" + std::to_string(d - 1) + ") -> qnet\n");
  out.push_back({"Transitions", trans, Verdict::NotProved});
  return out;
}

const DeepCase& deep_case(const char* name) {
  static const std::vector<DeepCase> cases = all_deep_cases();
  for (const DeepCase& c : cases) {
    if (std::string(c.name) == name) return c;
  }
  ADD_FAILURE() << name;
  return cases[0];
}

// Runs the whole check on a case, on a stack of `stack_bytes`.
void check_deep_case(const char* name, size_t stack_bytes) {
  {
    const DeepCase& c = deep_case(name);
    std::vector<Verdict> verdicts;
    std::string text, json, dot;
    const bool ran = velor::testing::run_on_small_stack([&] {
      const TimbukFile f = read_timbuk("deep.timbuk", c.text);
      Limits limits;
      limits.max_steps = 1000;
      limits.max_transitions = 200000;
      Completion completion(f, limits);
      CheckRun run;
      run.input = "deep.timbuk";
      run.rules = rules_from_input(f);
      run.outcome = completion.run();
      Decision d = decide(f, completion, run.outcome, run.rules, ValueNames{}, SearchBounds{});
      run.executability = std::move(d.executability);
      run.limits = std::move(d.limits);
      run.secrets = std::move(d.secrets);
      for (const SecretResult& s : run.secrets) verdicts.push_back(s.verdict);
      text = text_report(f, completion, run);
      json = json_report(f, completion, run);
      dot = dot_report(f, completion, run);
    }, stack_bytes);
    ASSERT_TRUE(ran);
    ASSERT_EQ(verdicts.size(), 1u);
    EXPECT_EQ(verdicts[0], c.verdict) << text;
    EXPECT_FALSE(text.empty());
    EXPECT_FALSE(json.empty());
  }
}

std::string case_name(const ::testing::TestParamInfo<const char*>& p) { return p.param; }

class DeepInputCheck : public ::testing::TestWithParam<const char*> {};

TEST_P(DeepInputCheck, RunsOnASmallStack) { check_deep_case(GetParam(), velor::testing::kSmallStackBytes); }

INSTANTIATE_TEST_SUITE_P(Places, DeepInputCheck,
                         ::testing::Values("RuleRightHandSide", "RuleLeftHandSide", "Transitions"), case_name);

// Two walks still take frames per level of the deepest term the reader
// accepts: the secrets' matcher (Matcher::solve) on a deep secret, and the
// attack search's derivation of a message pattern (Search::derive_match) on
// a deep composed one. velor-check runs its work on a stack of
// kTranslationStackBytes, which they fit: these cases run on that stack.
class DeepInputOnTheProgramStack : public ::testing::TestWithParam<const char*> {};

TEST_P(DeepInputOnTheProgramStack, RunsOnTheStackVelorCheckGivesItsWork) {
  check_deep_case(GetParam(), kTranslationStackBytes);
}

INSTANTIATE_TEST_SUITE_P(MatcherPlaces, DeepInputOnTheProgramStack,
                         ::testing::Values("Property", "ComposedLeftHandSide"), case_name);

// The reader alone: a term at the depth limit is read, one a level deeper
// refused where it goes past the limit.
TEST(DeepInput, ReaderTakesTheLimitAndRefusesDeeperOnASmallStack) {
  const std::string rule = "st(n0, iknows(x)) -> st(n1, iknows(crypt(k, k)))";
  for (int extra : {0, 1}) {
    const std::string text =
        replaced(kModel, rule, "st(n0, iknows(x)) -> st(n1, iknows(" + agts(kMaxTermDepth - 3 + extra, "k") + "))");
    std::string error;
    size_t nodes = 0;
    ASSERT_TRUE(velor::testing::run_on_small_stack([&] {
      try {
        nodes = read_timbuk("deep.timbuk", text).terms.size();
      } catch (const ReadError& e) {
        error = e.what();
      }
    }));
    if (extra == 0) {
      EXPECT_EQ(error, "");
      EXPECT_GT(nodes, static_cast<size_t>(kMaxTermDepth));
    } else {
      // The first name past the limit: "k" at line 4, after
      // "st(n0, iknows(x)) -> st(n1, iknows(" and kMaxTermDepth - 2 "agt(".
      EXPECT_EQ(error, "deep.timbuk:4:" + std::to_string(35 + 4 * (kMaxTermDepth - 2) + 1) +
                           ": term nested deeper than 10000 levels");
    }
  }
}

}  // namespace
}  // namespace velor::check
