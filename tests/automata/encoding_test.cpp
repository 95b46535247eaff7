/*
 * Exercises the transition lookups, the operator declaration text and the participant count on
 * small hand-built terms. The lookup tests append entries to the tables reached through ctx, then
 * compare the rendered result, so the order of the appends is part of what they check.
 */
#include "automata/automaton_tables.h"
#include "automata/encoding.h"

#include <gtest/gtest.h>

#include "test_terms.h"

namespace velor {
namespace {

class EncodingTest : public ::testing::Test {
 protected:
  RunContext ctx;
  // Built over ctx.terms and used in turn by qnet, so these three members must stay declared in
  // this order.
  TestTerms t{ctx.terms};
  Term qnet = t.c("qnet");
  Term tr(Term lhs, const char* rhs) { return ctx.terms.transition(lhs, t.c(rhs)); }
};

TEST_F(EncodingTest, LookupPassesOverTransitionsIntoQnet) {
  Term m = t.msg(t.c("a"));
  automaton_tables(ctx).transition_table.emplace_back(m, tr(t.iknows(t.c("q1")), "qnet"));
  auto [found, error] = is_already_translated_in_transition(ctx, m);
  EXPECT_FALSE(found);
  EXPECT_EQ(t.text_of(error), "Error->Error");

  // An entry appended after a lookup is still seen, behind the qnet one.
  automaton_tables(ctx).prior_table.emplace_back(m, tr(t.msg(t.c("qa")), "q1"));
  // The qnet entry for m is still in transition_table, so this hit requires the search to go on
  // into prior_table.
  auto [found2, hit] = is_already_translated_in_transition(ctx, m);
  EXPECT_TRUE(found2);
  EXPECT_EQ(t.text_of(hit), "msg(qa)->q1");
}

TEST_F(EncodingTest, TransitionTableIsSearchedFirstAndFirstEntryWins) {
  Term k = t.pair({t.c("a"), t.c("b")});
  automaton_tables(ctx).prior_table.emplace_back(k, tr(k, "qprior"));
  EXPECT_EQ(t.text_of(is_already_translated_in_transition(ctx, k).second),
            "pair(a,b)->qprior");
  // From here transition_table holds qfirst and qsecond while prior_table holds qprior and qlater,
  // all under k; only qfirst may come back.
  automaton_tables(ctx).transition_table.emplace_back(k, tr(k, "qfirst"));
  automaton_tables(ctx).transition_table.emplace_back(k, tr(k, "qsecond"));
  automaton_tables(ctx).prior_table.emplace_back(k, tr(k, "qlater"));
  EXPECT_EQ(t.text_of(is_already_translated_in_transition(ctx, k).second),
            "pair(a,b)->qfirst");
}

TEST_F(EncodingTest, FirstPriorTransitionByLeftHandSide) {
  Term lhs = t.nonce(t.c("q3"));
  EXPECT_FALSE(first_prior_with_lhs(ctx, lhs, qnet).first);
  // The stored terms, nonces of x and y, both differ from lhs, so a match can only come from the
  // left side of the transition. Both entries qualify there, and q4 was appended first.
  automaton_tables(ctx).prior_table.emplace_back(t.nonce(t.c("x")), ctx.terms.transition(lhs, t.c("q4")));
  automaton_tables(ctx).prior_table.emplace_back(t.nonce(t.c("y")), ctx.terms.transition(lhs, t.c("q9")));
  auto [found, rhs] = first_prior_with_lhs(ctx, lhs, qnet);
  // Stops the test here on a miss, before rhs is read.
  ASSERT_TRUE(found);
  EXPECT_EQ(t.text_of(rhs), "q4");
}

TEST(OperatorDeclaration, NameColonArity) {
  EXPECT_EQ(operator_declaration({"crypt", 2}), "crypt:2");
  EXPECT_EQ(operator_declaration({"nil", 0}), "nil:0");
  EXPECT_EQ(operator_declaration({"f", 10}), "f:10");
}

TEST_F(EncodingTest, ParticipantsAreDistinctStateSymbolsOfLeftTerms) {
  Term x = t.v("x");
  EXPECT_EQ(count_participants(ctx.terms, {}), 0);
  std::vector<FinalRule> rules = {
      final_rule(t.fact("state_A", {x}), t.fact("state_A", {x})),
      final_rule(t.fact("state_B", {x}), t.fact("state_B", {x})),
      final_rule(t.fact("state_A", {x, x}), t.fact("state_A", {x})),
      final_rule(t.pair({x, t.v("y")}), x),
      final_rule(t.iknows(x), x),
  };
  // state_A occurs with one and with two arguments but counts once, state_B adds the second, and
  // the pair and iknows rules add nothing.
  EXPECT_EQ(count_participants(ctx.terms, rules), 2);
  // The right term does not count.
  EXPECT_EQ(count_participants(ctx.terms, {final_rule(x, t.fact("state_C", {x}))}), 0);
}

}  // namespace
}  // namespace velor
