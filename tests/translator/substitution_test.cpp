/*
 * Tests substitution at each level: single terms, then states, secrets and conditions, then whole
 * rules. Bindings come as a Subst list or as a SubstIndex built from one, and in both the first
 * binding of a variable counts. A state is cut down to its first fact while it is substituted, and
 * an empty state is a failure, so applying a substitution to rules also checks and shortens them.
 * The last test runs the copying and the in-place form on the same rules and requires the same
 * result or the same failure text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/failure.h"
#include "core/render.h"
#include "core/run_context.h"
#include "translator/substitution.h"

namespace velor {
namespace {

struct SubstitutionTest : ::testing::Test {
  RunContext ctx;
  TermStore& s = ctx.terms;
  Term a = s.cst("a"), b = s.cst("b"), f = s.cst("f");
  Term X = s.var("X"), Y = s.var("Y"), F = s.var("F");
};

TEST_F(SubstitutionTest, TermApplicationByAlternative) {
  // X is bound twice, so b in a result would mean that the later binding had won. Y is left
  // unbound to show that it passes through unchanged beside substituted terms.
  const Subst sigma = {{X, a}, {X, b}, {F, f}};
  auto w = [&](Kind k, Term t) { return s.unary(k, t); };
  struct Case {
    Term in, out;
  };
  const std::vector<Case> cases = {
      {s.pair({X, X}), s.pair({a, a})},  // the first binding wins
      {Y, Y},
      {s.crypt(X, s.scrypt(Y, s.apply(X, X))), s.crypt(a, s.scrypt(Y, s.apply(a, a)))},
      {s.seq(Kind::Exp, std::vector<Term>{X}), s.seq(Kind::Exp, std::vector<Term>{a})},
      {s.seq(Kind::Xor, std::vector<Term>{X, Y}), s.seq(Kind::Xor, std::vector<Term>{a, Y})},
      {s.app("g", std::vector<Term>{X}), s.app("g", std::vector<Term>{a})},
      // Searched wrappers.
      {w(Kind::Inv, X), w(Kind::Inv, a)},
      {w(Kind::Protect, X), w(Kind::Protect, a)},
      {w(Kind::Agt, X), w(Kind::Agt, a)},
      {w(Kind::Nonce, X), w(Kind::Nonce, a)},
      {w(Kind::Iknows, X), w(Kind::Iknows, a)},
      // Wrappers whose insides are not searched.
      {w(Kind::Sk, X), w(Kind::Sk, X)},
      {w(Kind::Pk, X), w(Kind::Pk, X)},
      {w(Kind::Msg, X), w(Kind::Msg, X)},
      {w(Kind::Nat, X), w(Kind::Nat, X)},
      {w(Kind::Func, X), w(Kind::Func, X)},
      {w(Kind::Text, X), w(Kind::Text, X)},
      {w(Kind::CompoundType, X), w(Kind::CompoundType, X)},
      {s.norm_rule(X, X), s.norm_rule(X, X)},
      {s.transition(X, X), s.transition(X, X)},
      // Headed terms: only an Abstraction's head is substituted.
      {s.abstraction(F, std::vector<Term>{X}), s.abstraction(f, std::vector<Term>{a})},
      {s.list_abstraction(F, std::vector<Term>{X}), s.list_abstraction(F, std::vector<Term>{a})},
      {s.state_fact(F, std::vector<Term>{X}), s.state_fact(F, std::vector<Term>{a})},
      {s.agent_abstraction(F, X), s.agent_abstraction(F, a)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(apply_term(s, sigma, c.in), c.out) << str_term(s, c.in);
  }
  // A bound term is inserted as it is.
  EXPECT_EQ(apply_term(s, Subst{{X, Y}, {Y, a}}, s.pair({X, Y})), s.pair({Y, a}));
}

TEST_F(SubstitutionTest, StatesSecretsConditionsAndRules) {
  const Term st = s.cst("state_r"), S = s.var("S");
  const SubstIndex sigma(Subst{{X, a}, {S, b}});
  // Only the first fact comes back, with its number 3 kept; the second is dropped although it
  // holds nothing to substitute.
  EXPECT_EQ(apply_state(s, sigma, {WFact{3, s.pair({st, X})}, WFact{0, s.pair({st})}}),
            std::vector<WFact>{(WFact{3, s.pair({st, a})})});
  try {
    apply_state(s, sigma, {});
    ADD_FAILURE() << "no failure";
  } catch (const Failure& e) {
    EXPECT_EQ(e.text(), "Error: Empty State");
  }
  // X is bound, yet the secret's second term stays X, while the first and third terms and the
  // members of the list are substituted.
  EXPECT_EQ(apply_secret(s, sigma, Secret{X, X, S, {X, Y}}), (Secret{a, X, b, {a, Y}}));
  EXPECT_EQ(apply_condition(s, sigma, Condition{CondKind::AbstractedBy, X, s.pair({X}), {}}),
            (Condition{CondKind::AbstractedBy, a, s.pair({a}), {}}));
  EXPECT_THROW(apply_condition(s, sigma, Condition{CondKind::ContainsCond, X, S, {}}), Failure);

  StepRule r;
  // The second left fact is missing from expected: a rule side goes through the same cut to one
  // fact as a lone state.
  r.left.states = {WFact{0, s.pair({st, X})}, WFact{0, s.pair({st, Y})}};
  r.left.received = {X, s.pair({X})};
  r.left.exists = {Condition{CondKind::Equal, X, s.fresh("nonceX"), {}}};
  r.right.states = {WFact{0, s.pair({st, S})}};
  r.right.sent = {S};
  r.right.secrets = {Secret{X, s.cst("l"), S, {}}};
  StepRule expected;
  expected.left.states = {WFact{0, s.pair({st, a})}};
  expected.left.received = {a, s.pair({a})};
  expected.left.exists = {Condition{CondKind::Equal, a, s.fresh("nonceX"), {}}};
  expected.right.states = {WFact{0, s.pair({st, b})}};
  expected.right.sent = {b};
  expected.right.secrets = {Secret{a, s.cst("l"), b, {}}};
  EXPECT_EQ(apply_rules(s, Subst{{X, a}, {S, b}}, {r, r}), (std::vector<StepRule>{expected, expected}));
}

TEST_F(SubstitutionTest, IndexKeepsTheFirstBindingUnlessRebound) {
  SubstIndex idx(Subst{{X, a}, {X, b}});
  EXPECT_EQ(idx.find(X), a);
  // add leaves an existing binding alone, so X still gives a; set replaces it, and X then gives b.
  // An unbound variable yields an invalid term, not a failure.
  idx.add(X, b);
  EXPECT_EQ(idx.find(X), a);
  idx.set(X, b);
  EXPECT_EQ(idx.find(X), b);
  EXPECT_FALSE(idx.find(Y).valid());
}

// Applying in place leaves what apply_rules returns, and fails where it
// fails; with nothing to substitute, only its checks and each side keeping
// its first state fact are left.
TEST_F(SubstitutionTest, InPlaceAsCopied) {
  const Term st = s.cst("state_r");
  // The two counts set how many state facts each side gets, so 0 makes an empty side and 2 gives
  // one fact that has to be dropped.
  auto rule = [&](size_t left_states, size_t right_states, CondKind condition) {
    StepRule r;
    for (size_t i = 0; i < left_states; ++i) r.left.states.push_back(WFact{0, s.pair({st, X})});
    for (size_t i = 0; i < right_states; ++i) r.right.states.push_back(WFact{1, s.pair({st, Y})});
    r.left.received = {X, s.pair({Y, F})};
    r.left.exists = {Condition{CondKind::Equal, X, s.fresh("nonceX"), {}},
                     Condition{condition, Y, s.pair({X}), {X}}};
    r.right.sent = {s.crypt(F, X)};
    r.right.secrets = {Secret{X, s.cst("l"), Y, {X, F}}};
    return r;
  };
  // With two facts per side, ok catches a shortcut for the empty substitution that returns the
  // rules untouched: the copy would have one fact per side and the in-place result two.
  const StepRule ok = rule(2, 2, CondKind::AbstractedBy);
  const std::vector<std::vector<StepRule>> systems = {
      {},
      {ok, rule(1, 1, CondKind::Equal)},
      {ok, rule(0, 1, CondKind::Equal)},
      {ok, rule(1, 0, CondKind::Equal)},
      {ok, rule(1, 1, CondKind::NotEqual)},
  };
  for (const Subst& sigma : {Subst{}, Subst{{X, a}, {F, f}}}) {
    for (size_t k = 0; k < systems.size(); ++k) {
      SCOPED_TRACE(testing::Message() << sigma.size() << " bindings, system " << k);
      std::vector<StepRule> copied, in_place = systems[k];
      // Both strings start empty, which stands for no failure. If just one of the two forms
      // throws, the texts differ and the test reports it.
      std::string copy_failure, in_place_failure;
      try {
        copied = apply_rules(s, sigma, systems[k]);
      } catch (const Failure& e) {
        copy_failure = e.text();
      }
      try {
        apply_rules_in_place(s, sigma, in_place);
      } catch (const Failure& e) {
        in_place_failure = e.text();
      }
      EXPECT_EQ(in_place_failure, copy_failure);
      // After a failure the rules are not compared: ok comes before the rule under test, so
      // in_place may already be partly changed, while copied was never assigned.
      if (copy_failure.empty()) {
        EXPECT_EQ(in_place, copied);
      }
    }
  }
}

}  // namespace
}  // namespace velor
