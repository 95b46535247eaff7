#include "simulator/sim_matching.h"

#include <gtest/gtest.h>

#include "core/failure.h"
#include "simulator/sim_limits.h"
#include "sim_fixture.h"

namespace velor {
namespace {

struct MatchingTest : SimFixture {
  MatchingTest() {
    types("agent", {A, B, a, b});
    types("text", {N, na, nb, nc, m1, m2, m3, m4, m5});
  }
  // The terms registered under "message" by the simulation: the members of
  // the entries appended after the types section, front to back.
  std::vector<std::vector<Term>> registered() {
    std::vector<std::vector<Term>> r;
    auto entries = ctx.type_table.entries();
    for (size_t i = base_entries; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i].type, message);
      r.push_back(entries[i].members);
    }
    return r;
  }

  Term A = v("A"), B = v("B"), N = v("N"), M = v("M"), M2 = v("M2");
  Term a = c("a"), b = c("b"), na = c("na"), nb = c("nb"), nc = c("nc");
  Term m1 = c("m1"), m2 = c("m2"), m3 = c("m3"), m4 = c("m4"), m5 = c("m5");
  // M and M2 have no entry: their type is message.
  size_t base_entries = 2;
};

TEST_F(MatchingTest, TestDecidesByTheFirstApplicableRule) {
  Term fr = s.fresh("nonceN");
  Term k = c("k");
  struct Case {
    const char* what;
    Term t1, t2;
    bool fits;
  };
  const Case cases[] = {
      {"equal constants", a, a, true},
      {"different constants", a, b, false},
      {"start fits start", start, start, true},
      {"a message variable does not take start", M, start, false},
      {"start does not take a message variable", start, M, false},
      {"variables of one type", A, B, true},
      {"variables of different types", A, N, false},
      {"a message variable fits any variable", N, M, true},
      {"a typed variable takes a term of its type", A, a, true},
      {"a typed variable refuses another type", A, na, false},
      {"the variable may be the current term", s.crypt(k, a), A, false},
      {"Fresh atoms never fit each other", fr, fr, false},
      {"a Fresh atom has type message", fr, M, true},
      {"protect fits only a variable", s.unary(Kind::Protect, a), s.unary(Kind::Protect, a), false},
      {"agt fits only a variable", s.unary(Kind::Agt, a), s.unary(Kind::Agt, a), false},
      {"two empty pairs", s.pair({}), s.pair({}), true},
      {"pk inner terms", pk(A), pk(a), true},
      {"inv of different keys", s.inv(pk(a)), s.inv(pk(b)), false},
      {"iknows against pair", knows(a), s.pair({a}), false},
  };
  for (const Case& cs : cases) {
    EXPECT_EQ(session_fits(ctx, cs.t1, cs.t2), cs.fits) << cs.what;
  }
  EXPECT_TRUE(registered().empty()) << "none of these registers a term";
}

TEST_F(MatchingTest, MessageVariableRegistersTheTermItTakes) {
  EXPECT_TRUE(session_fits(ctx, M, na));
  EXPECT_EQ(ctx.type_table.type_of(na), s.cst("text")) << "the first entry still decides";
  // A rule's term against a current message variable.
  EXPECT_TRUE(session_fits(ctx, nb, M2));
  EXPECT_EQ(registered(), (std::vector<std::vector<Term>>{{nb, na}}));
  // A term without entry has type message already: nothing to register.
  EXPECT_TRUE(session_fits(ctx, s.crypt(c("k"), a), M2));
  EXPECT_EQ(registered(), (std::vector<std::vector<Term>>{{nb, na}}));
  // Every match registers again; the entry of type message that holds the
  // term already is passed over.
  EXPECT_TRUE(session_fits(ctx, M, na));
  EXPECT_EQ(registered(), (std::vector<std::vector<Term>>{{nb, na}, {na}}));
}

TEST_F(MatchingTest, ComponentOrderAndStoppingDecideTheRegistrations) {
  Term f = c("state_a"), g = c("state_b");
  // crypt: the second components first, and both always.
  EXPECT_FALSE(session_fits(ctx, s.crypt(A, M), s.crypt(na, nb)));
  EXPECT_EQ(registered(), (std::vector<std::vector<Term>>{{nb}}));
  EXPECT_TRUE(session_fits(ctx, s.scrypt(M, M2), s.scrypt(nc, a)));
  EXPECT_EQ(registered(), (std::vector<std::vector<Term>>{{nc, a, nb}}));

  // Heads first: arguments of different heads are not looked at.
  EXPECT_FALSE(session_fits(ctx, s.state_fact(f, std::vector<Term>{M}),
                                             s.state_fact(g, std::vector<Term>{m1})));
  EXPECT_FALSE(session_fits(ctx, s.app("h", std::vector<Term>{M}),
                                             s.app("h2", std::vector<Term>{m1})));
  EXPECT_FALSE(session_fits(
      ctx, s.abstraction(f, std::vector<Term>{M}), s.abstraction(g, std::vector<Term>{m1})));
  EXPECT_EQ(registered().size(), 1u);
  EXPECT_TRUE(session_fits(ctx, s.app("h", std::vector<Term>{M}),
                                            s.app("h", std::vector<Term>{m1})));
  EXPECT_EQ(registered(), (std::vector<std::vector<Term>>{{m1, nc, a, nb}}));

  // Sequences of different lengths: the common prefix is tested, then fail.
  EXPECT_FALSE(session_fits(ctx, s.pair({M, M2}), s.pair({m2, m3, m4})));
  EXPECT_EQ(registered()[0], (std::vector<Term>{m3, m2, m1, nc, a, nb}));
  // ... stopping at the first misfit.
  EXPECT_FALSE(session_fits(ctx, s.pair({A, M}), s.pair({na, m5})));
  EXPECT_EQ(registered()[0].size(), 6u) << "m5 is not registered";
}

TEST_F(MatchingTest, BindingsOfASuccessfulTest) {
  Term k = c("k");
  Term h = c("state_a");
  struct Case {
    const char* what;
    Term t1, t2;
    Subst want;
  };
  const Case cases[] = {
      {"a rule variable facing a variable keeps its name", A, B, {{A, A}}},
      {"a rule variable takes the term", M, s.crypt(k, a), {{M, s.crypt(k, a)}}},
      {"a current variable takes the rule's term", s.crypt(k, a), M, {{M, s.crypt(k, a)}}},
      {"equal constants", a, a, {{a, a}}},
      {"crypt: key then body", s.crypt(A, M), s.crypt(a, na), {{A, a}, {M, na}}},
      {"state term: the head is no component",
       s.state_fact(h, std::vector<Term>{A, c("1")}), s.state_fact(h, std::vector<Term>{B, c("1")}),
       {{A, A}, {c("1"), c("1")}}},
      {"empty pairs bind nothing", s.pair({}), s.pair({}), {}},
      {"iknows", knows(pr(A, M)), knows(pr(a, B)), {{A, a}, {M, M}}},
  };
  for (const Case& cs : cases) {
    EXPECT_EQ(session_match(s, cs.t1, cs.t2), cs.want) << cs.what;
  }
}

TEST_F(MatchingTest, FindAndRemoveWalkTheListInOrder) {
  // The first element that fits gives the bindings; the elements tested
  // before it register what they register.
  EXPECT_EQ(find_a_term_unifiable(ctx, pr(A, M), {pr(na, m1), pr(a, m2), pr(b, m1)}),
            (Subst{{A, a}, {M, m2}}));
  EXPECT_EQ(registered(), (std::vector<std::vector<Term>>{{m2}}));
  EXPECT_TRUE(find_a_term_unifiable(ctx, a, {b, na}).empty());
  // A match that binds nothing looks like no match.
  EXPECT_TRUE(find_a_term_unifiable(ctx, s.pair({}), {s.pair({})}).empty());

  Term t = st("state_a", {A, M});
  Term x1 = st("state_a", {a, m1}), x2 = st("state_b", {a, m1}), x3 = st("state_a", {na, m1}),
       x4 = st("state_a", {b, m3});
  EXPECT_EQ(remove_fitting(ctx, t, {x1, x2, x3, x4}), (std::vector<Term>{x2, x3}));
  EXPECT_EQ(registered(), (std::vector<std::vector<Term>>{{m3, m1, m2}}));
}

TEST_F(MatchingTest, InstantiationDescendsWhereItShould) {
  Term X = v("X"), Y = v("Y"), H = v("H");
  Subst sigma{{X, a}, {Y, b}, {X, na}};
  struct Case {
    Term in, want;
  };
  const Case cases[] = {
      {X, a},  // the first binding wins
      {pr(X, Y), pr(a, b)},
      {s.crypt(X, Y), s.crypt(a, b)},
      {s.inv(pk(X)), s.inv(pk(a))},
      {s.unary(Kind::Nonce, X), s.unary(Kind::Nonce, a)},
      {s.unary(Kind::Sk, X), s.unary(Kind::Sk, a)},
      {knows(s.apply(X, Y)), knows(s.apply(a, b))},
      {s.app("f", std::vector<Term>{X, Y}), s.app("f", std::vector<Term>{a, b})},
      {s.abstraction(H, std::vector<Term>{X}), s.abstraction(H, std::vector<Term>{a})},
      {s.state_fact(c("state_a"), std::vector<Term>{X}), st("state_a", {a})},
      {s.seq(Kind::Xor, std::vector<Term>{X}), s.seq(Kind::Xor, std::vector<Term>{a})},
      // Not descended into.
      {s.unary(Kind::Agt, X), s.unary(Kind::Agt, X)},
      {s.unary(Kind::Protect, X), s.unary(Kind::Protect, X)},
      {s.unary(Kind::Msg, H), s.unary(Kind::Msg, H)},
      {s.unary(Kind::Text, H), s.unary(Kind::Text, H)},
      {s.agent_abstraction(c("f"), H), s.agent_abstraction(c("f"), H)},
      {s.list_abstraction(c("f"), std::vector<Term>{H}), s.list_abstraction(c("f"), std::vector<Term>{H})},
      {s.fresh("nonceX"), s.fresh("nonceX")},
  };
  for (const Case& cs : cases) {
    EXPECT_EQ(apply_modifications_simulator(ctx, sigma, cs.in), cs.want) << str(cs.in);
  }
  EXPECT_EQ(err.str(), "");

  Secret sec{X, Y, s.pair({X}), {Y, X}};
  EXPECT_EQ(instantiate_secret(ctx, sigma, sec), (Secret{a, b, s.pair({a}), {b, a}}));
}

TEST_F(MatchingTest, UnboundVariableWritesItsDiagnosticToTheErrorStream) {
  Term X = v("X"), Y = v("Y"), Z = v("Z");
  Subst sigma{{X, a}, {start, start}};
  struct Case {
    Term in;
    const char* diagnosed;
  };
  const Case cases[] = {
      {Y, "Y"},
      {s.crypt(Y, Z), "Z"},      // second component first
      {pr(Y, Z), "Y"},           // elements first to last
      {st("state_a", {X, Z, Y}), "Z"},
  };
  for (const Case& cs : cases) {
    err.str("");
    try {
      apply_modifications_simulator(ctx, sigma, cs.in);
      ADD_FAILURE() << "no failure for " << str(cs.in);
    } catch (const Failure& f) {
      EXPECT_EQ(f.kind(), FailureKind::RuleNotInstantiable);
    }
    EXPECT_EQ(err.str(), std::string("\n\n") + cs.diagnosed + "\n\n(X,a),(start,start)");
  }
  EXPECT_EQ(out.str(), "");

  // Once the run has written its share of diagnostics, the failure stays and
  // the text is left out.
  ctx.simulator.diagnostic_bytes = kMaxDiagnosticBytes - 1;
  err.str("");
  EXPECT_THROW(apply_modifications_simulator(ctx, sigma, Y), Failure);
  EXPECT_EQ(err.str(), "\n\nY\n\n(X,a),(start,start)");
  err.str("");
  EXPECT_THROW(apply_modifications_simulator(ctx, sigma, Y), Failure);
  EXPECT_EQ(err.str(), "");
}

// Terms that share their subterms heavily: a test decides each pair of
// shared subterms once instead of once per path to it.
TEST_F(MatchingTest, SharedSubtermsDoNotMultiplyTheWork) {
  Term x = M, y = na, z = start;
  for (int i = 0; i < 200; ++i) {
    x = s.crypt(x, x);
    y = s.crypt(y, y);
    z = s.crypt(z, z);
  }
  EXPECT_TRUE(session_fits(ctx, x, y));
  EXPECT_EQ(registered().front(), (std::vector<Term>{na}));
  EXPECT_EQ(ctx.type_table.type_of(na), s.cst("text"));
  EXPECT_FALSE(session_fits(ctx, x, z)) << "M does not take start";
}

}  // namespace
}  // namespace velor
