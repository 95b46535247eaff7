#include <gtest/gtest.h>

#include <vector>

#include "core/failure.h"
#include "core/render.h"
#include "core/run_context.h"
#include "translator/silent_steps.h"

namespace velor {
namespace {

// A readable form of step rules, for failure messages.
std::string text(const TermStore& s, const std::vector<StepRule>& rules) {
  std::string out;
  for (const StepRule& r : rules) {
    for (const WFact& f : r.left.states) out += str_term(s, f.term) + " ";
    out += "[" + str_list(s, r.left.received, ",") + "] exists " +
           std::to_string(r.left.exists.size()) + " => ";
    for (const WFact& f : r.right.states) out += str_term(s, f.term) + " ";
    out += "[" + str_list(s, r.right.sent, ",") + "] secrets";
    for (const Secret& x : r.right.secrets) out += " " + str_term(s, x.term);
    out += "\n";
  }
  return out;
}

struct SilentStepsTest : ::testing::Test {
  RunContext ctx;
  TermStore& s = ctx.terms;
  Term st = s.cst("state_s"), zero = s.cst("0"), one = s.cst("1"), two = s.cst("2");
  Term S = s.var("S"), Na = s.var("Na"), M = s.var("M"), K = s.var("K");
  Term S2 = s.var("S2"), Na2 = s.var("Na2");

  std::vector<WFact> state(std::vector<Term> args) {
    args.insert(args.begin(), st);
    return {WFact{0, s.pair(args)}};
  }
  StepRule rule(std::vector<Term> l, std::vector<Term> received, std::vector<Term> r,
                std::vector<Term> sent) {
    StepRule x;
    x.left.states = state(std::move(l));
    x.left.received = std::move(received);
    x.right.states = state(std::move(r));
    x.right.sent = std::move(sent);
    return x;
  }
  Secret secret(Term t) { return Secret{t, s.cst("sec"), s.cst("set"), {}}; }
};

TEST_F(SilentStepsTest, SilentStepTakesOverTheRightSideOfItsContinuation) {
  // step 0 receives M and sends nothing; step 1 (listed first) receives
  // nothing and continues from step 0's resulting state.
  const Term msg = s.crypt(s.cst("k"), M);
  StepRule continuation = rule({S2, one, Na2}, {}, {S2, two, Na2, K}, {s.scrypt(K, Na2)});
  continuation.left.exists = {Condition{CondKind::Equal, K, s.fresh("nonceK"), {}}};
  continuation.right.secrets = {secret(Na2)};
  StepRule silent = rule({S, zero}, {M}, {S, one, msg}, {});
  silent.left.exists = {Condition{CondKind::Equal, M, s.fresh("nonceM"), {}}};
  silent.right.secrets = {secret(Na2)};
  const StepRule untouched = rule({S, two}, {M}, {S, zero}, {M});

  const std::vector<StepRule> rules = {continuation, silent, untouched};
  std::vector<StepRule> out = merge_silent_steps(ctx, rules, rules);

  // Bindings: super_unification(state_s(S2, 1, Na2), state_s(S, 1, msg)) =
  // [(Na2, msg)] (two variables give no binding, so S2 stays); the
  // continuation's own secrets are not substituted.
  StepRule merged = silent;
  merged.left.exists.push_back(continuation.left.exists[0]);
  merged.right.states = state({S2, two, msg, K});
  merged.right.sent = {s.scrypt(K, msg)};
  merged.right.secrets = {secret(msg), secret(Na2)};
  EXPECT_EQ(text(s, out), text(s, {merged, untouched}));
  EXPECT_EQ(out, (std::vector<StepRule>{merged, untouched}));
}

TEST_F(SilentStepsTest, KeptDroppedAndOneLevelMerges) {
  // Receives nothing, sends nothing, no candidate: kept as it is.
  const StepRule lone = rule({S, zero}, {}, {S, one}, {});
  EXPECT_EQ(merge_silent_steps(ctx, {lone}, {lone}), std::vector<StepRule>{lone});

  // Its own candidate: the rule is merged with itself.
  const StepRule loop = rule({S}, {}, {Na}, {});
  StepRule self = loop;
  self.right.states = state({Na});
  EXPECT_EQ(merge_silent_steps(ctx, {loop}, {loop}), std::vector<StepRule>{self});

  // A candidate that sends nothing is not merged any further; the first
  // candidate in order wins; rules that receive something are no candidates.
  const StepRule first = rule({S, zero}, {M}, {S, one}, {});
  const StepRule receiving = rule({S, one}, {M}, {S, two}, {M});
  const StepRule second = rule({S2, one}, {}, {S2, two}, {});
  const StepRule third = rule({S2, one}, {}, {S2, zero}, {K});
  StepRule merged = first;
  merged.right.states = state({S2, two});
  const std::vector<StepRule> rules = {first, receiving, second, third};
  // second finds no candidate for state_s(S2, 2) and stays; third receives
  // nothing but sends K: dropped.
  const std::vector<StepRule> out = merge_silent_steps(ctx, rules, rules);
  EXPECT_EQ(text(s, out), text(s, {merged, receiving, second}));
  EXPECT_EQ(out, (std::vector<StepRule>{merged, receiving, second}));
}

TEST_F(SilentStepsTest, FindSuperTakesTheFirstCandidateInOrder) {
  const Term H = s.var("H");
  StepRule wild;  // its state symbol is a variable
  wild.left.states = {WFact{0, s.pair({H, one})}};
  wild.right.states = state({zero});
  const StepRule keyed = rule({one}, {}, {two}, {M});
  const StepRule other = rule({two}, {}, {two}, {});
  const std::vector<WFact> probe = state({one});

  EXPECT_EQ(find_super(s, probe, {other, wild, keyed}).states, wild.right.states);
  EXPECT_EQ(find_super(s, probe, {keyed, wild}).states, keyed.right.states);
  SuperMatch m = find_super(s, probe, {other, keyed});
  EXPECT_EQ(m.sent, std::vector<Term>{M});
  EXPECT_TRUE(m.subst.empty());
  m = find_super(s, probe, {wild});
  EXPECT_EQ(m.subst, (Subst{{H, st}}));
  m = find_super(s, probe, {other});
  EXPECT_TRUE(m.states.empty() && m.sent.empty() && m.secrets.empty() && m.exists.empty() &&
              m.subst.empty());

  // A candidate without state fact is an internal error once it is reached.
  StepRule bare = keyed;
  bare.left.states.clear();
  EXPECT_EQ(find_super(s, probe, {keyed, bare}).states, keyed.right.states);
  EXPECT_THROW(find_super(s, probe, {other, bare, keyed}), Failure);
  EXPECT_THROW(find_super(s, probe, {bare}), Failure);
  EXPECT_THROW(find_super(s, {}, {keyed}), Failure);
  bare.left.received = {M};  // receiving: never a candidate
  EXPECT_EQ(find_super(s, probe, {bare, keyed}).states, keyed.right.states);
}

}  // namespace
}  // namespace velor
