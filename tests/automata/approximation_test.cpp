/*
 * Runs build_the_approximation_function over rules whose left side is fixed, so what is checked
 * depends on the right terms alone. Typed values in a right term are first replaced by numbered
 * variables, then the simplified term is broken into one rule per node. Both phases draw numbers
 * from one counter in the context, so the expected names x0, x1 and so on pin the order of the
 * walk. Results are compared as text, together with the declared variables and the final states.
 */
#include "automata/approximation.h"

#include <gtest/gtest.h>

#include "core/failure.h"
#include "test_terms.h"

namespace velor {
namespace {

using Texts = std::vector<std::string>;

class ApproximationTest : public ::testing::Test {
 protected:
  RunContext ctx;
  TestTerms t{ctx.terms};
  Term a = t.c("a"), b = t.c("b"), x = t.v("x"), y = t.v("y");

  // Builds the function over rules whose right terms are `rights`.
  ApproximationFunction build(const std::vector<Term>& rights) {
    // The shared left term x has no effect on the expected texts, which come from the right terms.
    std::vector<FinalRule> rules;
    for (Term r : rights) rules.push_back(final_rule(x, r));
    return build_the_approximation_function(ctx, rules);
  }
  // "[term -> top] rules..." of one approximation rule.
  std::string line(const ApproximationRule& r) {
    std::string s = "[" + t.text_of(r.term) + " -> " + t.text_of(r.top) + "]";
    for (Term n : r.rules) s += " " + t.text_of(n);
    return s;
  }
};

// Simplification goes from the last argument back: agt(b) becomes x0, the nonce x1 and agt(a) x2.
// The pair then takes x3. The iknows rule uses up x4 although it targets qnet, and the fact uses
// the sixth number although it targets brenvale, which leaves the counter at 6.
TEST_F(ApproximationTest, StateFactWithIknowsOfAPair) {
  ApproximationFunction f = build(
      {t.fact("h", {t.agt(a), t.iknows(t.pair({t.nonce(t.c("n")), t.agt(b)}))})});
  ASSERT_EQ(f.rules.size(), 1u);
  EXPECT_EQ(line(f.rules[0]),
            "[h(x2, iknows(pair(x1,x0))) -> brenvale] pair(x1,x0)->x3 iknows(x3)->qnet "
            "h(x2, qnet)->brenvale");
  EXPECT_EQ(f.variables,
            (Texts{"brenvale", "x4", "x3", "x2", "x1", "x0", "alpha", "x", "y"}));
  EXPECT_EQ(t.texts(f.final_states), (Texts{"qnet", "qstate"}));
  EXPECT_EQ(ctx.approximation.fresh_variable_counter, 6);
}

// A variable as right term is its own top and needs no rules.
TEST_F(ApproximationTest, NoRulesAndVariableRightTerms) {
  EXPECT_TRUE(build({}).rules.empty());
  EXPECT_EQ(ctx.approximation.variable_names.items(), (Texts{"alpha", "x", "y"}));
  ApproximationFunction f = build({x});
  EXPECT_EQ(line(f.rules[0]), "[x -> x]");
  // The specification's own variables are not declared here.
  EXPECT_EQ(f.variables, (Texts{"alpha", "x", "y"}));
}

TEST_F(ApproximationTest, UnprotectedConstantsAndAbstractionsAreRefused) {
  struct Case { Term right; FailureKind kind; } cases[] = {
      {a, FailureKind::ConstantNotProtected},
      {t.iknows(t.pair({x, a})), FailureKind::ConstantNotProtected},
      {t.abs("f", {x}), FailureKind::AbstractionNotProtected},
      {t.iknows(t.agent_abs("h", x)), FailureKind::AbstractionNotProtected},
      {ctx.terms.list_abstraction(t.c("l"), std::vector<Term>{x}),
       FailureKind::AbstractionNotProtected},
  };
  // The failure must come out of build itself, so returning normally is reported as an error with
  // the term's text.
  for (const Case& c : cases) {
    try {
      build({c.right});
      ADD_FAILURE() << t.text_of(c.right) << ": no failure";
    } catch (const Failure& e) {
      EXPECT_EQ(e.kind(), c.kind) << t.text_of(c.right);
    }
  }
  // Constants and abstractions inside typed values, App terms and fresh
  // atoms are not looked at.
  ApproximationFunction f = build({t.iknows(t.pair(
      {t.agt(a), t.pk(t.abs("f", {a})), t.app("g", {a}), ctx.terms.fresh("nonceN")}))});
  // The agent and the pk value become variables, while g(a) and the fresh atom stay in place, so
  // the pair's variable is x2.
  EXPECT_EQ(line(f.rules[0]),
            "[iknows(pair(x1,x0,g(a),nonceN)) -> qnet] pair(x1,x0,g(a),nonceN)->x2 "
            "iknows(x2)->qnet");
}

// The two nonces are the same Term, yet the later one becomes x0 and the earlier one x1, so equal
// subterms are not merged.
TEST_F(ApproximationTest, EveryOccurrenceGetsItsOwnVariableButVariablesKeepTheirNames) {
  Term n = t.nonce(t.c("n"));
  ApproximationFunction f = build({t.iknows(t.pair({n, y, n, y}))});
  EXPECT_EQ(line(f.rules[0]),
            "[iknows(pair(x1,y,x0,y)) -> qnet] pair(x1,y,x0,y)->x2 iknows(x2)->qnet");
}

// agt(b) of the second rule gets x0 and agt(a) of the first gets x1. Normalisation then starts at
// the first rule, whose iknows uses x2, so the pair of the second rule gets x3 and its iknows uses
// x4.
TEST_F(ApproximationTest, SimplificationRunsLastRuleFirstNormalisationFirstRuleFirst) {
  ApproximationFunction f = build({t.iknows(t.agt(a)), t.iknows(t.pair({t.agt(b)}))});
  EXPECT_EQ(line(f.rules[0]), "[iknows(x1) -> qnet] iknows(x1)->qnet");
  EXPECT_EQ(line(f.rules[1]), "[iknows(pair(x0)) -> qnet] pair(x0)->x3 iknows(x3)->qnet");
  EXPECT_EQ(f.variables, (Texts{"x4", "x3", "x2", "x1", "x0", "alpha", "x", "y"}));
}

// The key field is simplified first, giving b the name x0 inside protect, which stays as a node of
// its own. Normalisation handles the pair (x2) before protect (x3) and inv (x4), and crypt comes
// last with x5.
TEST_F(ApproximationTest, TwoFieldsSimplifySecondFirstAndNormaliseFirstFirst) {
  Term right = t.iknows(t.crypt(t.pair({t.agt(a)}), t.inv(t.protect(b))));
  ApproximationFunction f = build({right});
  EXPECT_EQ(line(f.rules[0]),
            "[iknows(crypt(pair(x1),inv(protect(x0)))) -> qnet] pair(x1)->x2 "
            "protect(x0)->x3 inv(x3)->x4 crypt(x2,x4)->x5 iknows(x5)->qnet");
}

// The first fact uses number 0 for brenvale, so x0 is never declared. The iknows then gets x1, and
// the second fact moves the counter to 3 without a second declaration.
TEST_F(ApproximationTest, BrenvaleIsDeclaredOnceAndTheCounterStillAdvances) {
  ApproximationFunction f = build({t.fact("s", {x}), t.fact("s", {t.iknows(y)})});
  EXPECT_EQ(line(f.rules[0]), "[s(x) -> brenvale] s(x)->brenvale");
  EXPECT_EQ(line(f.rules[1]),
            "[s(iknows(y)) -> brenvale] iknows(y)->qnet s(qnet)->brenvale");
  EXPECT_EQ(f.variables, (Texts{"x1", "brenvale", "alpha", "x", "y"}));
  EXPECT_EQ(ctx.approximation.fresh_variable_counter, 3);
}

// Simplification makes 2011 variables, one for agt(a) and one for each pk(a), ending at x2010. The
// 2010 pairs and 2010 crypts add 4020 more, so the outermost crypt is x6030, which is 3 * 2010.
TEST_F(ApproximationTest, DeepestTermsOfTheParser) {
  Term deep = t.agt(a);
  for (int k = 0; k < 2010; ++k) deep = t.crypt(t.pk(a), t.pair({deep}));
  ApproximationFunction f = build({t.iknows(deep)});
  EXPECT_EQ(f.rules[0].rules.size(), 2u * 2010u + 1u);
  EXPECT_EQ(t.text_of(f.rules[0].rules.back()), "iknows(x" + std::to_string(3 * 2010) + ")->qnet");
}

// Calling the normaliser directly shows that its rules collect in pending_rules, inner node first.
// An agt around a constant comes back unchanged, while a nonce around a variable gets a rule.
TEST_F(ApproximationTest, NormalisingUnsimplifiedTypedValues) {
  Term top = normalize_one_term(ctx, t.msg(t.nonce(x)));
  EXPECT_EQ(t.text_of(top), "x1");
  EXPECT_EQ(t.texts(ctx.approximation.pending_rules), (Texts{"nonce(x)->x0", "msg(x0)->x1"}));
  EXPECT_EQ(normalize_one_term(ctx, t.agt(a)), t.agt(a));
}

}  // namespace
}  // namespace velor
