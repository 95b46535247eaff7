/*
 * Builds an initial automaton from small lists of terms and compares it, as printed text, with the
 * expected transitions, states and numbering. Nearly every test goes through build, which returns
 * the automaton and also fills the prior table, the transition table and the state counter that
 * automaton_tables keeps for the run context, so those are read after the call. State names carry
 * the counter's value, so an expected name such as q4 also fixes how many numbers were taken
 * earlier and in which order.
 */
#include "automata/automaton_tables.h"
#include "automata/initial_automaton.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/failure.h"
#include "test_terms.h"

namespace velor {
namespace {

using Texts = std::vector<std::string>;

// GoogleTest makes a new fixture for each test, so tables and counter never carry over between
// tests. The order of the members matters: t is built from ctx.terms, and a, b and i are built
// through t.
class InitialAutomatonTest : public ::testing::Test {
 protected:
  // The body runs once all members exist, so out can be pointed to although it is declared after
  // ctx.
  InitialAutomatonTest() { ctx.out = &out; }
  RunContext ctx;
  std::ostringstream out;
  TestTerms t{ctx.terms};
  Term a = t.c("a"), b = t.c("b"), i = t.c("i");

  InitialAutomaton build(const std::vector<Term>& prior, const std::vector<Term>& config = {}) {
    return parametrize_the_initial_state(ctx, prior, config);
  }
  // Rows keep their stored order and duplicates stay visible, so comparisons check the order of
  // registration as well as the content.
  Texts table(const std::vector<std::pair<Term, Term>>& entries) {
    Texts texts;
    for (const auto& e : entries) texts.push_back(t.text_of(e.first) + " : " + t.text_of(e.second));
    return texts;
  }
};

TEST_F(InitialAutomatonTest, AgentsKeysAndAStateFact) {
  ctx.translation.crypt_used = true;
  Term fa = t.abs("f", {a});
  InitialAutomaton r = build(
      {t.agt(a), t.agt(i), t.pk(t.abs("f", {i})), t.pk(fa)},
      {t.agt(a), t.fact("s", {t.agt(a), t.pk(fa), t.iknows(t.text(t.c("start")))})});
  Texts prior = {"a->qa",          "agt(qa)->qagt1", "i->qi",         "agt(qi)->qagti",
                 "f(qi)->qfintrus", "pk(qfintrus)->q4", "f(qa)->q5",  "pk(q5)->q6",
                 "start->qstart",  "text(qstart)->q8"};
  EXPECT_EQ(t.texts(r.prior), prior);
  // Order of the result: the registered transition table, the combination transitions, those of
  // the configuration, then the prior ones. agt(a) in the configuration becomes
  // iknows(qagt1)->qnet, while the state fact goes to qstate.
  Texts transitions = {"iknows(q4)->qnet",     "iknows(q8)->qnet",      "crypt(qnet,qnet)->qnet",
                       "pair(qnet,qnet)->qnet", "iknows(qnet)->qnet",   "iknows(qagt1)->qnet",
                       "s(qagt1, q6, qnet)->qstate"};
  transitions.insert(transitions.end(), prior.begin(), prior.end());
  EXPECT_EQ(t.texts(r.transitions), transitions);
  EXPECT_EQ(t.texts(r.states), (Texts{"qa", "qagt1", "qi", "qagti", "qfintrus", "q4", "q5", "q6",
                                      "qstart", "q8", "qstate", "qnet"}));
  EXPECT_EQ(t.texts(r.final_states), (Texts{"qnet", "qstate"}));
  // Numbers taken: a 0, agt(a) 1, i 2, agt(i) 3, pk(f(i)) 4, f(a) 5, pk(f(a)) 6, start 7,
  // text(start) 8 and the iknows inside the fact 9. qfintrus takes none, nor does the
  // configuration's state fact.
  EXPECT_EQ(automaton_tables(ctx).state_counter, 10);
  EXPECT_EQ(out.str(), "");
}

TEST_F(InitialAutomatonTest, EmptyInputGivesTheBaseTransitionsAndFixedStates) {
  InitialAutomaton r = build({});
  EXPECT_TRUE(r.prior.empty());
  EXPECT_EQ(t.texts(r.transitions), (Texts{"pair(qnet,qnet)->qnet", "iknows(qnet)->qnet"}));
  EXPECT_EQ(t.texts(r.states), (Texts{"qstate", "qnet"}));
}

// Each flag adds one transition ahead of pair and iknows, which need no flag.
TEST_F(InitialAutomatonTest, CombinationTransitionsOfAllFourOperators) {
  ctx.translation.crypt_used = ctx.translation.scrypt_used = ctx.translation.exp_used = ctx.translation.apply_used = true;
  InitialAutomaton r = build({});
  EXPECT_EQ(t.texts(r.transitions),
            (Texts{"apply(qnet,qnet)->qnet", "exp(qnet,qnet)->qnet", "scrypt(qnet,qnet)->qnet",
                   "crypt(qnet,qnet)->qnet", "pair(qnet,qnet)->qnet", "iknows(qnet)->qnet"}));
}

// a takes 0, c 1 and b 2 although their states are named after the constants, which is why the
// pair is q3. In the later terms a and b are found again and take no number.
TEST_F(InitialAutomatonTest, CountersAndOrderOfChildren) {
  // Constants advance the counter; a pair's last item goes first; two
  // fields go first then second; inv, protect and App take new numbers.
  build({a, t.pair({b, t.c("c")}), t.crypt(t.msg(a), t.msg(b)), t.inv(t.protect(a)),
         t.app("h", {b})});
  EXPECT_EQ(table(automaton_tables(ctx).prior_table),
            (Texts{"a : a->qa", "c : c->qc", "b : b->qb", "msg(a) : msg(qa)->q4",
                   "msg(b) : msg(qb)->q5", "protect(a) : protect(qa)->q7"}));
  EXPECT_EQ(table(automaton_tables(ctx).transition_table),
            (Texts{"pair(b,c) : pair(qb,qc)->q3", "crypt(msg(a),msg(b)) : crypt(q4,q5)->q6",
                   "inv(protect(a)) : inv(q7)->q8", "h(b) : h(qb)->q9"}));
}

TEST_F(InitialAutomatonTest, KnownTermsAreLookedUpButIknowsIsRegisteredEachTime) {
  Term m = t.iknows(t.msg(a));
  // The second msg(a) finds the first one's row, so a and msg(a) take 0 and 1; the two iknows take
  // 2 and 3 and leave two equal rows.
  build({t.msg(a), t.msg(a), m, m});
  EXPECT_EQ(table(automaton_tables(ctx).prior_table), (Texts{"a : a->qa", "msg(a) : msg(qa)->q1"}));
  EXPECT_EQ(table(automaton_tables(ctx).transition_table),
            (Texts{"iknows(msg(a)) : iknows(q1)->qnet", "iknows(msg(a)) : iknows(q1)->qnet"}));
  EXPECT_EQ(automaton_tables(ctx).state_counter, 4);  // each iknows advances the counter
}

TEST_F(InitialAutomatonTest, AgentStatesAndIntruderOccurrence) {
  // agt(i) is qagti, agt(b) numbered after b; i is found inside agt, pair
  // and abstractions, not inside App, inv or other typed wrappers.
  build({t.agt(i), t.agt(b), t.msg(t.pair({t.agt(i)})), t.msg(t.app("g", {i})),
         t.msg(t.inv(i)), t.msg(t.nonce(i))});
  // Messages wrapping g(i) and inv(i) take q7 and q9 but get no iknows row, which explains the
  // gaps between q6, q8 and q10.
  Texts transitions = table(automaton_tables(ctx).transition_table);
  EXPECT_EQ(t.texts({automaton_tables(ctx).prior_table[1].second, automaton_tables(ctx).prior_table[3].second}),
            (Texts{"agt(qi)->qagti", "agt(qb)->qagt3"}));
  EXPECT_EQ(transitions,
            (Texts{"pair(agt(i)) : pair(qagti)->q4", "msg(pair(agt(i))) : iknows(q5)->qnet",
                   "g(i) : g(qi)->q6", "inv(i) : inv(qi)->q8", "nonce(i) : iknows(q10)->qnet"}));
}

// nonce(f(i, i)) reuses q1 because its argument state equals that of nonce(f(i)), and it adds no
// prior row. The two pk terms have equal argument states too, yet get q2 and q3.
TEST_F(InitialAutomatonTest, NonceSkAndTextShareTheStateOfEqualArgumentStates) {
  // f(i) and f(i, i) both have the state qfintrus.
  Term f1 = t.abs("f", {i}), f2 = t.abs("f", {i, i});
  build({t.nonce(f1), t.nonce(f2), t.pk(f1), t.pk(f2), t.sk(f2)});
  EXPECT_EQ(table(automaton_tables(ctx).prior_table),
            (Texts{"i : i->qi", "f(i) : f(qi)->qfintrus", "nonce(f(i)) : nonce(qfintrus)->q1",
                   "f(i, i) : f(qi, qi)->qfintrus", "pk(f(i)) : pk(qfintrus)->q2",
                   "pk(f(i, i)) : pk(qfintrus)->q3", "sk(f(i, i)) : sk(qfintrus)->q4"}));
  // Every one of them is known to the intruder, the shared one included.
  EXPECT_EQ(table(automaton_tables(ctx).transition_table),
            (Texts{"nonce(f(i)) : iknows(q1)->qnet", "nonce(f(i, i)) : iknows(q1)->qnet",
                   "pk(f(i)) : iknows(q2)->qnet", "pk(f(i, i)) : iknows(q3)->qnet",
                   "sk(f(i, i)) : iknows(q4)->qnet"}));
  EXPECT_EQ(automaton_tables(ctx).state_counter, 5);
}

// Unlike the abstraction f(i), which goes to qfintrus, an agent abstraction or list abstraction
// over i gets a numbered state. Only the inverse, in q2, yields an iknows transition here.
TEST_F(InitialAutomatonTest, IntruderAgentAbstractionAndItsInverse) {
  Term h = t.agent_abs("h", i);
  InitialAutomaton r = build({h, t.inv(h), t.agent_abs("h", a), t.abs("g", {a}),
                              ctx.terms.list_abstraction(t.c("l"), std::vector<Term>{i})});
  EXPECT_EQ(table(automaton_tables(ctx).transition_table),
            (Texts{"inv(h(i)) : inv(q1)->q2", "iknows(h(i)) : iknows(q2)->qnet"}));
  EXPECT_EQ(t.texts(r.prior), (Texts{"i->qi", "h(qi)->q1", "a->qa", "h(qa)->q4", "g(qa)->q5",
                                     "l(qi)->q6"}));
}

TEST_F(InitialAutomatonTest, StateFactsInPriorAndInConfiguration) {
  Term fact = t.fact("s", {a, b});
  // b takes 0, a 1, the prior fact 2 and the configuration's iknows(a) 3, so agt(a) becomes qagt4.
  InitialAutomaton r = build({fact}, {fact, t.fact("s", {b, a}), t.iknows(a), t.agt(a)});
  // The prior one is registered (arguments last to first) and advances the
  // counter; configuration facts are not registered (arguments first to
  // last) and leave the counter alone.
  EXPECT_EQ(table(automaton_tables(ctx).transition_table), (Texts{"s(a, b) : s(qa, qb)->qstate",
                                                "iknows(a) : iknows(qa)->qnet"}));
  EXPECT_EQ(t.texts(r.prior), (Texts{"b->qb", "a->qa", "agt(qa)->qagt4"}));
  // Skips two registered transitions plus the pair and iknows ones, and drops the three prior
  // transitions at the end. The configuration's iknows(a) shows up as iknows(qnet)->qnet because
  // its own state is already qnet.
  std::vector<Term> config(r.transitions.begin() + 4, r.transitions.end() - 3);
  EXPECT_EQ(t.texts(config), (Texts{"s(qa, qb)->qstate", "s(qb, qa)->qstate",
                                    "iknows(qnet)->qnet", "iknows(qagt4)->qnet"}));
}

TEST_F(InitialAutomatonTest, AtomsLeftAsTheyAre) {
  Term fresh = ctx.terms.fresh("nonceN");
  // The fresh atom comes back unchanged and takes neither a number nor a row, so msg below still
  // gets q0 and row 0.
  EXPECT_EQ(normalize_one_term_ta(ctx, fresh), fresh);
  Term ct = ctx.terms.unary(Kind::CompoundType, a);
  EXPECT_EQ(normalize_one_term_ta(ctx, t.msg(ct)), t.c("q0"));
  EXPECT_EQ(t.text_of(automaton_tables(ctx).prior_table.at(0).second), "msg()->q0");
}

TEST_F(InitialAutomatonTest, VariableIsPrintedAndRefused) {
  try {
    build({a, t.pair({t.v("Na"), b})});
    FAIL() << "no failure";
  } catch (const Failure& f) {
    EXPECT_EQ(f.kind(), FailureKind::NoVariableShouldBeHere);
    EXPECT_EQ(f.text(), "Na");
  }
  EXPECT_EQ(out.str(), "Na");
  // The pair's last item goes first, so b is registered before the variable stops the build. Rows
  // made before the failure stay in the table.
  EXPECT_EQ(table(automaton_tables(ctx).prior_table), (Texts{"a : a->qa", "b : b->qb"}));
}

TEST_F(InitialAutomatonTest, EntryWithoutTransitionIsRefused) {
  // The second half of a row must be a transition, and a plain constant is not. Even an empty
  // build checks the rows already present.
  automaton_tables(ctx).prior_table.emplace_back(a, a);
  try {
    build({});
    FAIL() << "no failure";
  } catch (const Failure& f) {
    EXPECT_EQ(f.kind(), FailureKind::TableEntryNotTransition);
  }
}

TEST_F(InitialAutomatonTest, DeepestTermsOfTheParser) {
  Term deep = a;
  // Each round adds a msg and a pair, 4020 nested levels in all. The prior table gets one row per
  // msg plus a and i; the transition table gets a pair and an iknows row per round, since i occurs
  // in every pair.
  for (int k = 0; k < 2010; ++k) deep = t.msg(t.pair({deep, i}));
  InitialAutomaton r = build({deep});
  EXPECT_EQ(r.prior.size(), 2u + 2010u);
  EXPECT_EQ(automaton_tables(ctx).transition_table.size(), 2u * 2010u);  // the pairs, and msg is known
}

TEST_F(InitialAutomatonTest, ManyPriorTermsStayLinear) {
  std::vector<Term> prior;
  // k % 500 and k / 500 give 500 agents and 200 second constants, and no pair of them repeats, so
  // each of the 100000 terms adds its own f and pk rows. That makes 200700 prior transitions, and
  // qstate and qnet bring the states to 200702. Lookups that scanned the table would need around 2
  // * 10^10 comparisons.
  for (int k = 0; k < 100000; ++k) {
    Term agent = t.c("a" + std::to_string(k % 500));
    prior.push_back(t.pk(t.abs("f", {agent, t.c("b" + std::to_string(k / 500))})));
  }
  InitialAutomaton r = build(prior);
  EXPECT_EQ(r.prior.size(), 500u + 200u + 2u * 100000u);
  EXPECT_EQ(r.states.size(), r.prior.size() + 2);
}

}  // namespace
}  // namespace velor
