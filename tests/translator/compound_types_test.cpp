/*
 * Checks how a variable of compound type is replaced by a term over fresh variables.
 * transform_a_compound_type_variable follows the shape of the type, makes one variable per leaf,
 * named after the leaf's type and the current ctx.translation.compound_type_counter, and records
 * its type in ctx.type_table. compound_type_substitutions does this for the compound entries of a
 * type list, and apply_rules carries the resulting bindings into step rules. The counter lives in
 * the context, so the expected numbers depend on the calls made earlier in the same test.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/failure.h"
#include "core/run_context.h"
#include "translator/compound_types.h"
#include "translator/substitution.h"

namespace velor {
namespace {

struct CompoundTypesTest : ::testing::Test {
  RunContext ctx;
  TermStore& s = ctx.terms;
  Term agent = s.cst("agent"), text = s.cst("text"), key = s.cst("symmetric_key");

  // A nested shape needs its own wrapper too, as in cp(scrypt(key, cp(pair(...)))).
  Term cp(Term shape) { return s.unary(Kind::CompoundType, shape); }
  Term v(const char* n) { return s.var(n); }
};

TEST_F(CompoundTypesTest, FreshVariablesFollowTheShapeLastLeafFirst) {
  const Term pair_at = cp(s.pair({agent, text}));
  EXPECT_EQ(transform_a_compound_type_variable(ctx, pair_at), s.pair({v("Xagent1"), v("Xtext0")}));
  EXPECT_EQ(ctx.translation.compound_type_counter, 2);
  // Entries appear in order of creation: the text leaf comes last in the shape, so it is made
  // first and gets 0.
  EXPECT_EQ(ctx.type_table.entries(),
            (std::vector<TypeEntry>{{{v("Xtext0")}, text}, {{v("Xagent1")}, agent}}));

  struct Case {
    Term type, expected;
  };
  // These cases share one context and continue from 2, so they cannot be reordered. In the first,
  // agent takes 2, the inner key 3 and the outer key 4.
  const std::vector<Case> cases = {
      // scrypt(symmetric_key, pair(symmetric_key, agent)): second field first.
      {cp(s.scrypt(key, cp(s.pair({key, agent})))),
       s.scrypt(v("Xsymmetric_key4"), s.pair({v("Xsymmetric_key3"), v("Xagent2")}))},
      {cp(s.crypt(cp(s.inv(key)), text)), s.crypt(s.inv(v("Xsymmetric_key6")), v("Xtext5"))},
      {cp(s.apply(s.cst("hash_func"), text)), s.apply(v("Xhash_func8"), v("Xtext7"))},
      {cp(s.app("f", std::vector<Term>{agent, agent, text})),
       s.app("f", std::vector<Term>{v("Xagent11"), v("Xagent10"), v("Xtext9")})},
      {agent, v("Xagent12")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(transform_a_compound_type_variable(ctx, c.type), c.expected);
  }
  // A Nonce shape is not supported inside a compound type, and a variable is no type; both raise
  // Failure.
  EXPECT_THROW(transform_a_compound_type_variable(ctx, cp(s.unary(Kind::Nonce, text))), Failure);
  EXPECT_THROW(transform_a_compound_type_variable(ctx, v("T")), Failure);
}

TEST_F(CompoundTypesTest, LaterEntriesAreNumberedFirstButListedLast) {
  const Term pat = cp(s.pair({agent, text}));
  const Term inv_key = cp(s.inv(key));
  const std::vector<TypeEntry> entries = {
      {{v("T1"), v("T2")}, pat},
      {{v("A")}, agent},
      {{}, pat},
      {{v("U")}, inv_key},
  };
  // The last entry goes first, so U takes 0. Within one entry the variables go first to last: T1
  // takes 1 and 2, T2 takes 3 and 4. The plain type and the entry without variables use up no
  // numbers.
  EXPECT_EQ(compound_type_substitutions(ctx, entries),
            (Subst{{v("T1"), s.pair({v("Xagent2"), v("Xtext1")})},
                   {v("T2"), s.pair({v("Xagent4"), v("Xtext3")})},
                   {v("U"), s.inv(v("Xsymmetric_key0"))}}));
  EXPECT_EQ(ctx.translation.compound_type_counter, 5);
}

TEST_F(CompoundTypesTest, SubstitutionOverTheRules) {
  const Term st = s.cst("state_r"), T = v("T"), A = v("A");
  ctx.type_table.assign({{{A}, agent}, {{T}, cp(s.pair({agent, text}))}});
  StepRule r;
  r.left.states = {WFact{0, s.pair({st, A, T})}};
  r.right.states = {WFact{0, s.pair({st, A, T})}};
  r.left.received = {s.scrypt(s.cst("k"), T)};
  const Subst sigma =
      compound_type_substitutions(ctx, ctx.type_table.variables_by_type(s));
  const Term shape = s.pair({v("Xagent1"), v("Xtext0")});
  // A has the plain type agent, so it gets no binding and stays as it is in the rules.
  EXPECT_EQ(sigma, (Subst{{T, shape}}));
  StepRule expected = r;
  expected.left.states = {WFact{0, s.pair({st, A, shape})}};
  expected.right.states = expected.left.states;
  expected.left.received = {s.scrypt(s.cst("k"), shape)};
  EXPECT_EQ(apply_rules(s, sigma, {r}), std::vector<StepRule>{expected});

  // Without compound types nothing is bound and nothing is counted.
  RunContext plain;
  plain.type_table.assign({{{plain.terms.var("A")}, plain.terms.cst("agent")}});
  EXPECT_TRUE(compound_type_substitutions(plain, plain.type_table.variables_by_type(plain.terms))
                  .empty());
  EXPECT_EQ(plain.translation.compound_type_counter, 0);
}

}  // namespace
}  // namespace velor
