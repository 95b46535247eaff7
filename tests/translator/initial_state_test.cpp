/*
 * Drives the two stages that turn the facts of an initial state into state terms. The first
 * replaces typed variables by dummy constants, normalises the other arguments and wraps each in
 * the symbol of its type; the second turns each pair into a state fact with iknows(text(start)) as
 * last argument. Both write to the shared RunContext, so the tests also check the signature, the
 * used symbols and the type table. Types have to be registered before the first stage runs, since
 * they decide the dummy and the wrapper.
 */
#include "translator/initial_state.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/failure.h"
#include "core/render.h"

namespace velor {
namespace {

using Signature = std::vector<std::pair<std::string, int>>;

struct InitialStateTest : ::testing::Test {
  RunContext ctx;
  TermStore& s = ctx.terms;

  // Takes the name of the type first and the term that gets it second.
  void type(const char* name, Term x) { ctx.type_table.add(s.cst(name), x); }
  WFact fact(const char* symbol, std::vector<Term> args) {
    args.insert(args.begin(), s.cst(symbol));
    return WFact{3, s.pair(args)};
  }
  // The state terms of the facts, after both stages.
  std::vector<std::string> states(const std::vector<WFact>& facts) {
    std::vector<std::string> out;
    for (Term t : update_and_transform_initial_state(
             ctx, simplify_initial_state_when_there_are_variables(ctx, facts, {}))) {
      out.push_back(str_term(s, t));
    }
    return out;
  }
  // The newest entry comes first, so the expected lists read backwards in time: in the test below
  // dummy_agent is registered first, then agt, and s by the second stage.
  Signature sig() { return ctx.translation.operator_signature.items(); }
};

TEST_F(InitialStateTest, AgentVariableBecomesTheDummyAgent) {
  Term A = s.var("A");
  type("agent", A);
  EXPECT_EQ(states({fact("s", {A})}), std::vector<std::string>{"s(agt(dummy_agent), iknows(text(start)))"});
  Term dummy = s.cst("dummy_agent");
  // s has arity 2 for a fact with one argument, because the iknows term counts as well.
  EXPECT_EQ(sig(), (Signature{{"s", 2}, {"agt", 1}, {"dummy_agent", 0}}));
  EXPECT_EQ(ctx.translation.used_constants.items(), std::vector<Term>{dummy});
  // A dummy counts as a used constant but not as an initial term, unlike a constant that stands in
  // the fact itself, such as alice further down.
  EXPECT_FALSE(ctx.translation.initial_terms.contains(dummy));
  EXPECT_EQ(ctx.type_table.type_of(dummy), s.cst("agent"));
  EXPECT_TRUE(ctx.translation.used_variables.empty());
}

TEST_F(InitialStateTest, EveryTypeWithADummyConstant) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"agent", "agt(dummy_agent)"},     {"bool", "nat(dummy_bool)"},
      {"function", "func(dummy_function)"}, {"hash_func", "func(dummy_function)"},
      {"message", "msg(dummy_message)"}, {"nat", "nat(dummy_nat)"},
      {"public_key", "pk(dummy_pk)"},    {"symmetric_key", "sk(dummy_sk)"},
      {"text", "text(dummy_text)"},      {nullptr, "msg(dummy_message)"},
  };
  for (const auto& [type_name, expected] : cases) {
    // A fresh context for each case keeps the types and dummies of one from reaching the next.
    RunContext local;
    TermStore& ls = local.terms;
    Term X = ls.var("X");
    // The nullptr case registers no type, and the variable is then treated as a message.
    if (type_name) local.type_table.add(ls.cst(type_name), X);
    std::vector<WFact> out = simplify_initial_state_when_there_are_variables(
        local, {WFact{7, ls.pair({ls.cst("st"), X})}}, {});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].number, 7);
    EXPECT_EQ(str_term(ls, out[0].term), std::string("pair(st,") + expected + ")")
        << (type_name ? type_name : "(none)");
  }
}

TEST_F(InitialStateTest, OtherArgumentsAreNormalisedThenProtected) {
  Term one = s.cst("1"), a = s.cst("alice"), N = s.var("N");
  type("nat", one);
  type("agent", a);
  type("nat", N);
  EXPECT_EQ(states({fact("s", {one, a, N})}),
            std::vector<std::string>{"s(nat(un), agt(alice), nat(dummy_nat), iknows(text(start)))"});
  // The normalised constant takes over the type of 1; without it the protection could not choose
  // the nat wrapper.
  EXPECT_EQ(ctx.type_table.type_of(s.cst("un")), s.cst("nat"));
  EXPECT_TRUE(ctx.translation.initial_terms.contains(s.cst("alice")));

  // A variable of a type without dummy constant stays a variable, and the
  // protection refuses its type.
  Term C = s.var("C");
  type("colour", C);
  try {
    simplify_initial_state_when_there_are_variables(ctx, {fact("s", {C})}, {});
    ADD_FAILURE();
  } catch (const Failure& f) {
    EXPECT_EQ(f.text(), "colour");
  }
  // The variable was registered before the refusal, and the failure does not undo that.
  EXPECT_TRUE(ctx.translation.used_variables.contains(C));
}

TEST_F(InitialStateTest, FactsAreProtectedLastToFirstAfterAllReplacements) {
  Term k = s.cst("k"), a = s.cst("a"), n = s.cst("n");
  type("public_key", k);
  type("agent", a);
  type("nat", n);
  std::vector<WFact> out =
      simplify_initial_state_when_there_are_variables(ctx, {fact("s1", {k}), fact("s2", {a, n})}, {});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(str_term(s, out[0].term), "pair(s1,pk(k))");
  EXPECT_EQ(str_term(s, out[1].term), "pair(s2,agt(a),nat(n))");
  // Replacement registers k, a, n; protection then does a, n (second fact),
  // then k (first fact).
  EXPECT_EQ(sig(), (Signature{{"pk", 1}, {"nat", 1}, {"agt", 1}, {"n", 0}, {"a", 0}, {"k", 0}}));
}

TEST_F(InitialStateTest, AbstractionsInAMessageAreHiddenFromTheDummyAgent) {
  Term f = s.abstraction(s.cst("f"), std::vector<Term>{s.cst("mu")});
  Term g = s.abstraction(s.cst("g"), std::vector<Term>{s.cst("b")});
  // g(b) is replaced by a variable named X plus its symbol, while f(mu) stays as it is, so Xg is
  // the only variable registered.
  EXPECT_EQ(states({fact("s", {s.pair({f, g})})}),
            std::vector<std::string>{"s(pair(f(mu),Xg), iknows(text(start)))"});
  EXPECT_EQ(ctx.translation.used_variables.items(), std::vector<Term>{s.var("Xg")});
}

TEST_F(InitialStateTest, StateTermsAndShapeChecks) {
  // The second stage is called alone here, so a and b stay unwrapped. The signature lists t before
  // s, which shows that this stage takes the facts first to last.
  std::vector<Term> out = update_and_transform_initial_state(
      ctx, {fact("s", {}), fact("t", {s.cst("a"), s.cst("b")})});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(s.kind(out[0]), Kind::StateFact);
  EXPECT_EQ(str_term(s, out[0]), "s(iknows(text(start)))");
  EXPECT_EQ(str_term(s, out[1]), "t(a, b, iknows(text(start)))");
  EXPECT_EQ(sig(), (Signature{{"t", 3}, {"s", 1}}));

  // A bare variable is not a pair, and an empty pair has no state symbol; each stage has to refuse
  // both by itself.
  for (Term bad : {s.var("A"), s.pair(std::vector<Term>{})}) {
    EXPECT_THROW(update_and_transform_initial_state(ctx, {WFact{0, bad}}), Failure);
    EXPECT_THROW(simplify_initial_state_when_there_are_variables(ctx, {WFact{0, bad}}, {}), Failure);
  }
}

}  // namespace
}  // namespace velor
