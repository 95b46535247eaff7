/*
 * Checks how transform_step_if and transform_step_if_proof_mode turn a StepIF into a StepRule.
 * States, messages and conditions pass from the step to the rule, while contains facts show up
 * only as members added to the secrets over the same set. Proof mode differs by filling a message
 * side that is empty. The fixture's step builds the input, and members extracts the lists to
 * compare.
 */
#include "queries/step_conversion.h"

#include <gtest/gtest.h>

#include <vector>

namespace velor {
namespace {

struct StepConversionTest : ::testing::Test {
  RunContext ctx;
  TermStore& s = ctx.terms;
  // Member initialisers run in declaration order, so ctx and s must stay above these terms, and
  // state must stay below A.
  Term A = s.var("A"), B = s.var("B"), C = s.var("C"), K = s.var("K"), M = s.var("M");
  Term S = s.var("S"), T = s.var("T"), l = s.cst("l");
  WFact state{0, s.pair({s.cst("state_R"), A})};

  // A step whose right side holds the given secrets and contains facts,
  // besides a state fact, a sent message and facts that are not carried over.
  StepIF step(std::vector<Secret> secrets, std::vector<ContainsFact> contains) {
    StepIF st;
    st.lstates = {state};
    st.lknows = {s.pair({M})};
    st.exists = {Condition{CondKind::Equal, K, s.fresh("nonceK"), {}}};
    st.rhs.states = {state};
    st.rhs.iknows = {s.pair({K})};
    st.rhs.witness = {WitnessFact{A, B, s.pair({A, B})}};
    st.rhs.request = {RequestFact{B, A, false, s.pair({B, A})}};
    st.rhs.gives = {K};
    st.rhs.secret = std::move(secrets);
    st.rhs.contains = std::move(contains);
    return st;
  }
  // Gives one list per secret, in order. A secret without members yields an empty list, so {{}} in
  // the cases below is not the same as having no secrets.
  std::vector<std::vector<Term>> members(const StepRule& r) {
    std::vector<std::vector<Term>> out;
    for (const Secret& sec : r.right.secrets) out.push_back(sec.members);
    return out;
  }
};

TEST_F(StepConversionTest, CarriesStatesKnowledgeAndExists) {
  StepIF st = step({}, {{A, S}});
  StepRule r = transform_step_if(ctx, st);
  EXPECT_EQ(r.left.states, st.lstates);
  EXPECT_EQ(r.left.received, st.lknows);
  EXPECT_EQ(r.left.exists, st.exists);
  EXPECT_EQ(r.right.states, st.rhs.states);
  EXPECT_EQ(r.right.sent, st.rhs.iknows);
  // Contains facts without a secret fact are dropped.
  EXPECT_TRUE(r.right.secrets.empty());
}

TEST_F(StepConversionTest, SecretsReceiveTheMembersOfTheirSet) {
  struct Case {
    const char* what;
    std::vector<Secret> secrets;
    std::vector<ContainsFact> contains;
    std::vector<std::vector<Term>> members;
  };
  // Later facts go to the front: A then B gives B, A. Facts are not used up, so two secrets over S
  // both receive them. A fact that repeats begins another group and only the first group is taken,
  // so A, A gives a single A.
  const std::vector<Case> cases = {
      {"newest element first", {{K, l, S, {}}}, {{A, S}, {B, S}}, {{B, A}}},
      {"no contains fact for the set", {{K, l, S, {}}}, {{A, T}}, {{}}},
      {"a repeated fact starts a later group", {{K, l, S, {}}}, {{A, S}, {A, S}}, {{A}}},
      {"two secrets over one set", {{K, l, S, {}}, {M, l, S, {}}}, {{A, S}, {B, S}}, {{B, A}, {B, A}}},
      {"groups by set", {{K, l, T, {}}, {M, l, S, {}}}, {{A, S}, {B, T}, {C, S}}, {{B}, {C, A}}},
      {"existing members stay first", {{K, l, S, {C}}}, {{A, S}}, {{C, A}}},
  };
  for (const Case& c : cases) {
    StepRule r = transform_step_if(ctx, step(c.secrets, c.contains));
    EXPECT_EQ(members(r), c.members) << c.what;
    // Ends the test before the loop below could index past a shorter list of secrets.
    ASSERT_EQ(r.right.secrets.size(), c.secrets.size()) << c.what;
    for (size_t k = 0; k < c.secrets.size(); ++k) {
      EXPECT_EQ(r.right.secrets[k].term, c.secrets[k].term) << c.what;
      EXPECT_EQ(r.right.secrets[k].set, c.secrets[k].set) << c.what;
    }
  }
}

TEST_F(StepConversionTest, ProofModeReceivesAndSendsVunk) {
  Term vunk = s.var("Vunk");
  struct Case {
    const char* what;
    std::vector<Term> received, sent;
    std::vector<Term> want_received, want_sent;
  };
  Term m = s.pair({M}), k = s.pair({K});
  // An empty received side becomes Vunk. An empty sent side repeats what the rule receives: m in
  // the second row, and Vunk in the last, where the step receives nothing either.
  const std::vector<Case> cases = {
      {"receives and sends", {m}, {k}, {m}, {k}},
      {"receives only", {m}, {}, {m}, {}},
      {"sends only", {}, {k}, {vunk}, {k}},
      {"neither", {}, {}, {vunk}, {vunk}},
  };
  for (const Case& c : cases) {
    StepIF st = step({{K, l, S, {}}}, {{A, S}});
    st.lknows = c.received;
    st.rhs.iknows = c.sent;
    StepRule r = transform_step_if_proof_mode(ctx, st);
    EXPECT_EQ(r.left.received, c.want_received) << c.what;
    EXPECT_EQ(r.right.sent, c.want_sent) << c.what;
    EXPECT_EQ(members(r), (std::vector<std::vector<Term>>{{A}})) << c.what;
    EXPECT_EQ(r.left.states, st.lstates) << c.what;
  }
  // The normal conversion leaves an empty side empty.
  StepIF st = step({}, {});
  st.lknows.clear();
  st.rhs.iknows.clear();
  StepRule r = transform_step_if(ctx, st);
  EXPECT_TRUE(r.left.received.empty());
  EXPECT_TRUE(r.right.sent.empty());
}

}  // namespace
}  // namespace velor
