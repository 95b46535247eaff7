#include <gtest/gtest.h>

#include <vector>

#include "core/render.h"
#include "core/run_context.h"
#include "translator/unification.h"

namespace velor {
namespace {

struct UnificationTest : ::testing::Test {
  RunContext ctx;
  TermStore& s = ctx.terms;
  Term a = s.cst("a"), b = s.cst("b"), k = s.cst("k");
  Term X = s.var("X"), Y = s.var("Y"), K = s.var("K"), M = s.var("M");
  Term K2 = s.var("K2"), M2 = s.var("M2"), N = s.fresh("nonceN");
  Term text = s.cst("text"), key = s.cst("symmetric_key");

  Term nonce(Term t) { return s.unary(Kind::Nonce, t); }
  Term app(const char* f, std::vector<Term> args) { return s.app(f, args); }
  // Front-to-back members of every type-table entry.
  std::vector<TypeEntry> table() const { return ctx.type_table.entries(); }
};

TEST_F(UnificationTest, TestFollowsTheAlternativeOfTheFirstTerm) {
  struct Case {
    Term t1, t2;
    bool expected;
  };
  const Case cases[] = {
      {N, N, false},                                      // Fresh only matches a Var
      {N, X, true},
      {X, N, true},
      {nonce(a), X, true},                                // other terms: a Var only
      {nonce(a), nonce(a), false},
      {a, a, true},
      {a, b, false},
      {a, s.pair({a}), false},
      {s.pair({a, b}), s.pair({a}), false},               // lengths differ
      {s.pair({a, X}), s.pair({Y, b}), true},             // consistency is not checked
      {s.pair({X, X}), s.pair({a, b}), true},
      {s.crypt(k, a), s.crypt(k, a), true},
      {s.crypt(k, a), s.scrypt(k, a), false},
      {s.crypt(k, a), s.crypt(k, b), false},
      {s.inv(a), s.inv(X), true},
      {s.inv(a), s.inv(b), false},
      {app("f", {a}), app("f", {X}), true},
      {app("f", {a}), app("g", {a}), false},
      {app("f", {a}), app("f", {a, a}), false},
      {s.seq(Kind::Exp, std::vector<Term>{a, b}), s.seq(Kind::Exp, std::vector<Term>{a, Y}), true},
      {s.seq(Kind::Xor, std::vector<Term>{a}), s.pair({a}), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rule_fits(s, c.t1, c.t2), c.expected)
        << str_term(s, c.t1) << " / " << str_term(s, c.t2);
  }
}

TEST_F(UnificationTest, FunctionalBindsOnlyTheSecondTermAndRegistersBindings) {
  // A constant is never bound and registers nothing.
  EXPECT_TRUE(rule_match(ctx, a, Y).empty());
  EXPECT_TRUE(table().empty());

  // crypt(K, M) against crypt(K2, M2): K2's binding comes first, M is
  // registered first (both under message, so M ends up behind K).
  EXPECT_EQ(rule_match(ctx, s.crypt(K, M), s.crypt(K2, M2)),
            (Subst{{K2, K}, {M2, M}}));
  EXPECT_EQ(table(), (std::vector<TypeEntry>{{{K, M}, ctx.message}}));
  // Sequences likewise: bindings in element order, registrations last first.
  EXPECT_EQ(rule_match(ctx, s.pair({a, X, N}), s.pair({Y, K2, M2})),
            (Subst{{K2, X}, {M2, N}}));
  EXPECT_EQ(table(), (std::vector<TypeEntry>{{{X, N, K, M}, ctx.message}}));
}

TEST_F(UnificationTest, FunctionalRegistersUnderTheTypeOfTheBoundVariable) {
  ctx.type_table.assign({{{Y}, text}, {{X}, key}});
  const Term t1 = s.pair({a, nonce(a), N, b});
  const Term t2 = s.pair({X, X, Y});  // matched up to the shorter sequence
  EXPECT_EQ(rule_match(ctx, t1, t2), (Subst{{X, nonce(a)}, {Y, N}}));
  // a is a constant: no binding. Each binding is registered under the type
  // of its variable.
  EXPECT_EQ(table(), (std::vector<TypeEntry>{{{N, Y}, text}, {{nonce(a), X}, key}}));

  EXPECT_EQ(rule_match(ctx, X, Y), (Subst{{Y, X}}));
  EXPECT_TRUE(rule_match(ctx, Y, a).empty());
  EXPECT_TRUE(rule_match(ctx, app("f", {X}), app("g", {Y})).empty());
  EXPECT_TRUE(rule_match(ctx, nonce(X), nonce(Y)).empty());
  EXPECT_EQ(rule_match(ctx, s.inv(X), s.inv(Y)), (Subst{{Y, X}}));
}

TEST_F(UnificationTest, SuperUnificationBindsBothSidesWithoutSideEffect) {
  struct Case {
    Term t1, t2;
    Subst expected;
  };
  const std::vector<Case> cases = {
      {X, a, {{X, a}}},
      {X, Y, {}},
      {a, Y, {}},
      {nonce(a), Y, {{Y, nonce(a)}}},
      {N, Y, {{Y, N}}},
      {N, N, {}},
      {s.pair({X, b}), s.pair({a, Y}), {{X, a}}},  // b is a constant: no binding
      {s.pair({X, nonce(b)}), s.pair({a, Y}), {{X, a}, {Y, nonce(b)}}},
      {s.crypt(K, M), s.crypt(a, b), {{K, a}, {M, b}}},
      {s.pair({X, Y, K}), s.pair({a, b}), {{X, a}, {Y, b}}},
      {app("f", {X}), app("f", {a}), {{X, a}}},
      {app("f", {X}), app("g", {a}), {}},
      {s.crypt(X, a), s.scrypt(b, a), {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(super_unification(s, c.t1, c.t2), c.expected)
        << str_term(s, c.t1) << " / " << str_term(s, c.t2);
  }
  EXPECT_TRUE(table().empty());
}

TEST_F(UnificationTest, MatchIndexVisitsOnlyPossibleCandidatesInOrder) {
  const Term st = s.cst("state_s"), other = s.cst("state_t");
  const std::vector<Term> patterns = {
      s.pair({st, a}),      // 0: keyed, same key as the probe
      s.pair({X, a}),       // 1: leading variable: always tried
      s.pair({other, a}),   // 2: another state symbol
      s.pair({st, a, b}),   // 3: another length
      s.pair({st, b}),      // 4: same key
      s.pair({}),           // 5: empty: always tried
  };
  MatchIndex index;
  for (size_t i = 0; i < patterns.size(); ++i) index.add(s, i, patterns[i]);
  auto visited = [&](Term probe) {
    std::vector<size_t> seen;
    EXPECT_EQ(index.first(s, probe, [&](size_t p) { seen.push_back(p); return false; }),
              MatchIndex::npos);
    return seen;
  };
  EXPECT_EQ(visited(s.pair({st, Y})), (std::vector<size_t>{0, 1, 4, 5}));
  EXPECT_EQ(visited(s.pair({X, Y})), (std::vector<size_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(visited(X), (std::vector<size_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(index.first(s, s.pair({st, b}), [](size_t p) { return p >= 1; }), 1u);
}

}  // namespace
}  // namespace velor
