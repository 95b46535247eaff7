/*
 * Checks how a transition rule becomes a session rule and how the facts of an initial state are
 * paired with rules. The fixture builds step rules and facts as pair terms in one RunContext, so
 * tests can compare terms directly and then read what the calls left in that context: used
 * variables, used constants and types. The matching tests build their expected session rules with
 * construct_new_rule, so they settle which rules come back and in what order, while the first test
 * settles what such a rule contains.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/failure.h"
#include "core/run_context.h"
#include "translator/initial_matching.h"

namespace velor {
namespace {

struct InitialMatchingTest : ::testing::Test {
  RunContext ctx;
  TermStore& s = ctx.terms;
  Term sa = s.cst("state_a"), sb = s.cst("state_b"), agent = s.cst("agent");
  Term A = s.var("A"), B = s.var("B"), K = s.var("K"), M = s.var("M");
  Term a = s.cst("a"), b = s.cst("b"), one = s.cst("1"), un = s.cst("un");

  // The first element of each list is the state symbol and the rest are its arguments. An empty
  // list still gives a state fact, an empty pair; a side with no state fact at all has to be made
  // by clearing states afterwards.
  StepRule rule(std::vector<Term> l, std::vector<Term> r) {
    StepRule x;
    x.left.states = {WFact{0, s.pair(l)}};
    x.right.states = {WFact{0, s.pair(r)}};
    return x;
  }
  Term iknows_pair(std::vector<Term> ts) { return s.iknows(s.pair(ts)); }
  SessionRule session(const StepRule& r) { return construct_new_rule(ctx, r, {}); }
  // Returns the Failure that was raised, or a Generic one reading "no failure" when matching
  // succeeds, so a test can also assert success through the text.
  Failure failure_of(const std::vector<WFact>& S, const std::vector<StepRule>& R) {
    try {
      find_a_unifiable_rule_for_each(ctx, S, R, {});
    } catch (const Failure& f) {
      return f;
    }
    return Failure(FailureKind::Generic, "no failure");
  }
};

TEST_F(InitialMatchingTest, NewRuleNormalisesOnlyTheLeftState) {
  StepRule r = rule({sa, A, one}, {sb, A, one, M});
  r.left.received = {M};
  r.left.exists = {Condition{CondKind::Equal, K, s.fresh("nonceK"), {}}};
  r.right.sent = {};
  r.right.secrets = {Secret{M, s.cst("sec"), s.cst("set"), {}}};
  const SessionRule n = construct_new_rule(ctx, r, {});
  // The constant 1 becomes un on the left and stays 1 on the right. M, found only in the received
  // message and on the right, must therefore be missing from the used variables checked below.
  const std::vector<Term> left_args = {A, un}, right_args = {A, one, M};
  EXPECT_EQ(n.lstate, s.state_fact(sa, left_args));
  EXPECT_EQ(n.rstate, s.state_fact(sa, right_args));  // named after the left side
  EXPECT_EQ(n.lmsg, iknows_pair({M}));                // not collapsed
  EXPECT_EQ(n.rmsg, iknows_pair({}));
  EXPECT_EQ(n.exists, r.left.exists);
  EXPECT_EQ(n.secrets, r.right.secrets);
  // The left state arguments were normalised first to last.
  EXPECT_EQ(ctx.translation.used_variables.items(), std::vector<Term>{A});
  EXPECT_EQ(ctx.translation.used_constants.items(), std::vector<Term>{un});

  // Three refusals: an empty pair on the left, an empty pair on the right, and a right side
  // without any state fact.
  EXPECT_THROW(construct_new_rule(ctx, rule({}, {sa}), {}), Failure);
  EXPECT_THROW(construct_new_rule(ctx, rule({sa}, {}), {}), Failure);
  StepRule bad = rule({sa}, {sa});
  bad.right.states.clear();
  EXPECT_THROW(construct_new_rule(ctx, bad, {}), Failure);
}

TEST_F(InitialMatchingTest, OneRulePerDistinctMatchOneSubstitutionPerFact) {
  const StepRule ra = rule({sa, A, B}, {sa, B, A});
  const StepRule rb = rule({sb, B}, {sb, B});
  const std::vector<WFact> S = {WFact{0, s.pair({sa, a, b})}, WFact{0, s.pair({sb, b})},
                                WFact{0, s.pair({sa, b, a})}};
  const InitialMatches m = find_a_unifiable_rule_for_each(ctx, S, {rb, ra}, {});
  // Facts are taken last to first and results put in front: ra comes from the
  // third fact, rb goes in front of it, the first fact's ra is already there.
  EXPECT_EQ(m.session_rules, (std::vector<SessionRule>{session(rb), session(ra)}));
  // Substitutions stay in fact order and are not merged: the first and third fact both use ra, but
  // bind A and B the opposite way round.
  EXPECT_EQ(m.substitutions,
            (std::vector<Subst>{{{A, a}, {B, b}}, {{B, b}}, {{A, b}, {B, a}}}));
}

TEST_F(InitialMatchingTest, FirstPassingRuleWinsAndRegistersItsBindings) {
  const Term ka = s.cst("ka"), key = s.cst("public_key");
  // K needs its type before matching, because the term bound to it takes that type over.
  ctx.type_table.assign({{{K}, key}});
  const StepRule wild = rule({s.var("H"), A, K}, {sa, A});
  const StepRule specific = rule({sa, a, K}, {sa, a});
  const Term t = s.pair({sa, a, s.inv(ka)});
  const InitialMatches m =
      find_a_unifiable_rule_for_each(ctx, {WFact{0, t}}, {rule({sb, A, K}, {sb}), specific, wild}, {});
  // The state_b rule does not fit. Both specific and wild would, and specific stands first, so the
  // substitution binds K alone and has no entry for H or A.
  EXPECT_EQ(m.session_rules, std::vector<SessionRule>{session(specific)});
  EXPECT_EQ(m.substitutions, (std::vector<Subst>{{{K, s.inv(ka)}}}));
  // rule_match(t, p) registered inv(ka) under K's type.
  EXPECT_EQ(ctx.type_table.type_of(s.inv(ka)), key);
}

TEST_F(InitialMatchingTest, Failures) {
  const StepRule ra = rule({sa, A}, {sa, A});
  StepRule bare = rule({}, {sa});
  bare.left.states.clear();

  Failure f = failure_of({WFact{0, s.pair({sb, a})}}, {ra});
  EXPECT_EQ(f.kind(), FailureKind::NoRuleUnifiable);
  EXPECT_EQ(f.text(),
            "There is no rule from the transitions section which can be unified to pair(state_b,a)");

  // The search reaches bare because ra does not fit, and a rule without a left state fact ends it
  // with a different kind of failure than finding no match.
  f = failure_of({WFact{0, s.pair({sb, a})}}, {ra, bare});
  EXPECT_EQ(f.kind(), FailureKind::SomethingIsWrong);
  EXPECT_EQ(f.text(), "In function find_a_unifiable_rule_for_each");
  EXPECT_EQ(failure_of({WFact{0, s.pair({sa, a})}}, {bare, ra}).kind(),
            FailureKind::SomethingIsWrong);
  // A rule without state fact after the match is never reached.
  EXPECT_EQ(failure_of({WFact{0, s.pair({sa, a})}}, {ra, bare}).text(), "no failure");

  // The facts are matched last to first: of two facts no rule fits, the
  // later one is reported.
  f = failure_of({WFact{0, s.pair({sb, b})}, WFact{0, s.pair({sb, a})}, WFact{0, s.pair({sa, a})}},
                 {ra});
  EXPECT_EQ(f.text(),
            "There is no rule from the transitions section which can be unified to pair(state_b,a)");
}

}  // namespace
}  // namespace velor
