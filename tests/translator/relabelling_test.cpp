/*
 * Checks how the variables of a step rule are made local to their role by appending the state's
 * name, so that A under state_alice becomes Astate_alice. A renamed variable takes over the type
 * of the old one through a new registration in the shared type table; without a declared type it
 * counts as a message. Since each occurrence registers again, the table's contents record the
 * order in which a rule is visited. With two_agents_only, agents other than i are also merged into
 * the constant a.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/failure.h"
#include "core/render.h"
#include "core/run_context.h"
#include "translator/relabelling.h"

namespace velor {
namespace {

struct RelabellingTest : ::testing::Test {
  RunContext ctx;
  // The terms below are created through this reference, so it must come after ctx and before them.
  TermStore& s = ctx.terms;
  Term st = s.cst("state_alice"), agent = s.cst("agent"), text = s.cst("text");
  Term A = s.var("A"), Na = s.var("Na");
  Term alice = s.cst("alice"), i = s.cst("i"), k = s.cst("k");

  // The relabelled variable X·state_alice.
  Term rv(const char* x) { return s.var(std::string(x) + "state_alice"); }
  // Each side gets one state, a pair whose first component names the role; the tests add messages,
  // conditions and secrets as they need them.
  StepRule rule(std::vector<Term> left, std::vector<Term> right) {
    StepRule r;
    r.left.states = {WFact{0, s.pair(left)}};
    r.right.states = {WFact{0, s.pair(right)}};
    return r;
  }
  // Registration order: every variable without a declared type lands in the
  // message entries, the newest in front of the first entry.
  std::vector<Term> message_members() const {
    // Only the first message entry is read, the one that new untyped variables join. If there is
    // none the result is empty.
    for (const TypeEntry& e : ctx.type_table.entries()) {
      if (e.type == ctx.message) return e.members;
    }
    return {};
  }
};

TEST_F(RelabellingTest, VariablesGetTheRoleNameOnBothSides) {
  ctx.type_table.assign({{{Na}, text}, {{A, alice, i}, agent}});
  StepRule r = rule({st, A, Na}, {st, A, Na});
  // The expected rule has no trace of this second left state: only the first is kept, and its name
  // supplies the suffix.
  r.left.states.push_back(WFact{0, s.pair({s.cst("state_bob"), A})});
  r.left.received = {s.crypt(k, Na)};
  std::vector<StepRule> out = relabel_the_entire_trs(ctx, {r});

  StepRule expected = rule({st, rv("A"), rv("Na")}, {st, rv("A"), rv("Na")});
  expected.left.received = {s.crypt(k, rv("Na"))};
  EXPECT_EQ(out, std::vector<StepRule>{expected});
  // Without the type carried over, the renamed variable would be treated as a message from here
  // on.
  EXPECT_EQ(ctx.type_table.type_of(rv("Na")), text);
  EXPECT_EQ(ctx.type_table.type_of(rv("A")), agent);
}

TEST_F(RelabellingTest, TermCasesWithAndWithoutTwoAgents) {
  ctx.type_table.assign({{{alice, i, s.cst("bob")}, agent}});
  const Term a = s.cst("a"), X = s.var("X"), f = s.cst("f");
  auto nonce = [&](Term t) { return s.unary(Kind::Nonce, t); };
  auto abs = [&](Term h, std::vector<Term> args) { return s.abstraction(h, args); };
  struct Case {
    Term in, plain, two_agents;
  };
  // With two agents alice and bob both become a, so scrypt(apply(alice, X), bob) turns into
  // scrypt(apply(a, Xstate_alice), a). The intruder constant i keeps its name, and k is left alone
  // because the table does not list it as an agent.
  const std::vector<Case> cases = {
      {X, rv("X"), rv("X")},
      {alice, alice, a},
      {i, i, i},
      {k, k, k},  // not an agent
      {s.pair({alice, s.crypt(s.inv(alice), X)}), s.pair({alice, s.crypt(s.inv(alice), rv("X"))}),
       s.pair({a, s.crypt(s.inv(a), rv("X"))})},
      {s.scrypt(s.apply(alice, X), s.cst("bob")), s.scrypt(s.apply(alice, rv("X")), s.cst("bob")),
       s.scrypt(s.apply(a, rv("X")), a)},
      {s.app("h", std::vector<Term>{X, alice}), s.app("h", std::vector<Term>{rv("X"), alice}),
       s.app("h", std::vector<Term>{rv("X"), a})},
      {abs(f, {alice, X}), abs(f, {alice, rv("X")}), abs(f, {a, rv("X")})},
      // Not searched: the typed wrappers, the other headed terms, Fresh.
      {nonce(alice), nonce(alice), nonce(alice)},
      {s.unary(Kind::Msg, X), s.unary(Kind::Msg, X), s.unary(Kind::Msg, X)},
      {s.agent_abstraction(f, X), s.agent_abstraction(f, X), s.agent_abstraction(f, X)},
      {s.fresh("nonceX"), s.fresh("nonceX"), s.fresh("nonceX")},
  };
  for (bool two : {false, true}) {
    // The option is read on each call, so the same context can serve both rounds.
    ctx.options.two_agents_only = two;
    for (const Case& c : cases) {
      EXPECT_EQ(relabel_term(ctx, "state_alice", c.in), two ? c.two_agents : c.plain)
          << str_term(s, c.in) << (two ? " with two agents" : "");
    }
  }
}

TEST_F(RelabellingTest, VisitingOrderFixesTheRegistrationOrder) {
  auto v = [&](const char* n) { return s.var(n); };
  StepRule r = rule({st, v("S1")}, {st, v("S2")});
  // Message parts are visited last to first: R2, then K inside the encryption, then R1.
  r.left.received = {v("R1"), s.crypt(v("K"), v("R2"))};
  r.right.sent = {s.pair({v("T1"), v("T2")})};
  // The clauses themselves are taken in order, but inside each one the right side comes before the
  // left.
  r.left.exists = {Condition{CondKind::NotEqual, v("E1"), v("E2"), {}},
                   Condition{CondKind::AbstractedBy, v("E3"),
                             s.abstraction(s.cst("f"), std::vector<Term>{v("E4"), v("E5")}), {}}};
  // Within a secret the members go first and in order, then the set, then the term: Q3, Q4, Q2,
  // Q1.
  r.right.secrets = {Secret{v("Q1"), s.cst("l"), v("Q2"), {v("Q3"), v("Q4")}},
                     Secret{v("P1"), s.cst("l"), v("P2"), {}}};
  relabel_the_entire_trs(ctx, {r});
  // Registered: S1 S2 | R2 K R1 | T2 T1 | E2 E1 E5 E4 E3 | Q3 Q4 Q2 Q1 P2 P1;
  // the entry lists them newest first.
  std::vector<Term> expected;
  // The registration order read backwards. No variable has a declared type here, so all 18 land in
  // the one message entry.
  for (const char* n : {"P1", "P2", "Q1", "Q2", "Q4", "Q3", "E3", "E4", "E5", "E1", "E2",
                        "T1", "T2", "R1", "K", "R2", "S2", "S1"}) {
    expected.push_back(rv(n));
  }
  EXPECT_EQ(message_members(), expected);
}

TEST_F(RelabellingTest, EveryOccurrenceIsRegisteredAgain) {
  ctx.type_table.assign({{{A}, agent}});
  // A occurs three times, twice on the left and once on the right, which leaves three
  // registrations of the renamed variable, all typed agent.
  relabel_the_entire_trs(ctx, {rule({st, A, A}, {st, A})});
  EXPECT_EQ(ctx.type_table.entries(),
            (std::vector<TypeEntry>{{{rv("A"), A}, agent}, {{rv("A")}, agent}, {{rv("A")}, agent}}));
}

TEST_F(RelabellingTest, SecretsAndConditions) {
  StepRule r = rule({st, A}, {st, A});
  // The variable Na is renamed, but the fresh term keeps its name, so the condition still refers
  // to the same fresh value.
  r.left.exists = {Condition{CondKind::Equal, Na, s.fresh("nonceNa"), {}}};
  // The label sec_na and the constant alice stay as they are; the term, the set and the member A
  // are renamed.
  r.right.secrets = {Secret{Na, s.cst("sec_na"), s.var("Set"), {A, alice}}};
  std::vector<StepRule> out = relabel_the_entire_trs(ctx, {r});
  EXPECT_EQ(out[0].left.exists,
            (std::vector<Condition>{{CondKind::Equal, rv("Na"), s.fresh("nonceNa"), {}}}));
  EXPECT_EQ(out[0].right.secrets,
            (std::vector<Secret>{{rv("Na"), s.cst("sec_na"), rv("Set"), {rv("A"), alice}}}));

  // This kind of condition is not accepted at this stage and must raise a failure instead of being
  // copied through.
  r.left.exists = {Condition{CondKind::ContainsCond, A, s.var("Set"), {}}};
  EXPECT_THROW(relabel_the_entire_trs(ctx, {r}), Failure);
}

TEST_F(RelabellingTest, Failures) {
  // Returns the failure's text, or a fixed phrase when nothing was thrown, so one comparison
  // covers both outcomes.
  auto text_of = [&](const StepRule& r) -> std::string {
    try {
      relabel_the_entire_trs(ctx, {r});
    } catch (const Failure& f) {
      return f.text();
    }
    return "no failure";
  };
  // The left state consists of its name alone, with no argument after it, so no role name can be
  // taken from it.
  EXPECT_EQ(text_of(rule({st}, {st, A})),
            "Error in function get_the_name_role: no good type for the second parameter");
  StepRule no_right = rule({st, A}, {});
  // The helper always adds one state to each side, so the right one has to be cleared afterwards
  // to get a side with none.
  no_right.right.states.clear();
  EXPECT_EQ(text_of(no_right), "Error: Empty State");
}

}  // namespace
}  // namespace velor
