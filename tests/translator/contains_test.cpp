#include "translator/contains.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "core/failure.h"
#include "core/contains_groups.h"

namespace velor {
namespace {

struct ContainsTest : ::testing::Test {
  RunContext ctx;
  TermStore& s = ctx.terms;
  Term a = s.cst("a"), b = s.cst("b"), i = s.cst("i");
  Term s1 = s.cst("s1"), s2 = s.cst("s2");
  Term A = s.var("A"), B = s.var("B"), S = s.var("S"), T = s.var("T");

  static Condition group(std::vector<Term> elements, Term set) {
    return Condition{CondKind::ContainsGroup, Term{}, set, std::move(elements)};
  }
  static std::vector<Condition> facts(std::vector<std::pair<Term, Term>> pairs) {
    std::vector<Condition> out;
    for (auto [e, set] : pairs) out.push_back(Condition{CondKind::ContainsCond, e, set, {}});
    return out;
  }
  SessionRule rule_with(std::vector<Secret> secrets) {
    SessionRule r;
    r.lstate = r.rstate = s.state_fact(s.cst("st"), std::vector<Term>{A});
    r.lmsg = r.rmsg = s.iknows(s.cst("nil"));
    r.secrets = std::move(secrets);
    return r;
  }
};

TEST_F(ContainsTest, GroupingBySetInOrderOfFirstAppearance) {
  struct Case {
    std::vector<std::pair<Term, Term>> facts;
    std::vector<Condition> groups;
  };
  const std::vector<Case> cases = {
      {{{a, s1}, {b, s1}, {i, s2}}, {group({b, a}, s1), group({i}, s2)}},
      {{{a, s1}, {a, s1}}, {group({a}, s1), group({a}, s1)}},
      {{{a, s1}, {i, s2}, {b, s1}}, {group({b, a}, s1), group({i}, s2)}},
      {{{a, s1}, {a, s1}, {i, s2}, {b, s1}}, {group({b, a}, s1), group({a}, s1), group({i}, s2)}},
      {{}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(group_contains(facts(c.facts)), c.groups);
}

// The grouping as its passes read: take the set of the first fact left,
// the first occurrence of each of its elements, and start again with the
// rest. The indexed grouping must give the same groups.
std::vector<Condition> grouping_by_passes(const std::vector<Condition>& facts) {
  std::vector<Condition> groups, rest = facts;
  while (!rest.empty()) {
    Condition g{CondKind::ContainsGroup, Term{}, rest.front().b, {}};
    std::vector<Condition> left;
    for (const Condition& c : rest) {
      if (c.b == g.b && std::find(g.elements.begin(), g.elements.end(), c.a) == g.elements.end()) {
        g.elements.insert(g.elements.begin(), c.a);
      } else {
        left.push_back(c);
      }
    }
    groups.push_back(g);
    rest = left;
  }
  return groups;
}

TEST_F(ContainsTest, GroupingMatchesThePassesOnRandomFacts) {
  std::mt19937 rng(12);
  const Term elements[] = {a, b, i, A}, sets[] = {s1, s2, S};
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::pair<Term, Term>> pairs(rng() % 12);
    for (auto& p : pairs) p = {elements[rng() % 4], sets[rng() % 3]};
    const std::vector<Condition> f = facts(pairs);
    ASSERT_EQ(group_contains(f), grouping_by_passes(f)) << "round " << round;
  }
}

TEST_F(ContainsTest, GroupsAreRewrittenOverTheRuleVariables) {
  const Subst sigma{{A, a}, {S, s1}};
  // b is no image and is skipped.
  EXPECT_EQ(fix_the_contains(ctx, {sigma}, {group({b, a}, s1)}),
            std::vector<Condition>{group({A}, S)});
  // Every substitution holding the set contributes, group by group; one
  // without it contributes nothing.
  const Subst other{{B, b}, {T, s1}};
  const Subst unrelated{{B, a}};
  EXPECT_EQ(fix_the_contains(ctx, {sigma, unrelated, other}, {group({b, a}, s1), group({i}, s2)}),
            (std::vector<Condition>{group({A}, S), group({B}, T)}));
  // The first variable mapped to a term is taken, for the set as for the
  // elements; a set without elements in the substitution still gives a group.
  const Subst doubled{{S, s1}, {T, s1}, {A, a}, {B, a}};
  EXPECT_EQ(fix_the_contains(ctx, {doubled}, {group({a}, s1), group({a, a}, s1)}),
            (std::vector<Condition>{group({A}, S), group({A, A}, S)}));
  EXPECT_EQ(fix_the_contains(ctx, {{{S, s2}}}, {group({a, b}, s2)}),
            std::vector<Condition>{group({}, S)});

  EXPECT_THROW(fix_the_contains(ctx, {sigma}, {}), Failure);
  EXPECT_THROW(fix_the_contains(ctx, {sigma}, facts({{a, s1}})), Failure);
}

TEST_F(ContainsTest, SecretMembersComeFromTheFirstMatchingGroup) {
  const Term lab = s.cst("lab");
  const Secret on_s{s.var("K"), lab, S, {B}};
  const Secret on_t{s.var("K"), lab, T, {B}};
  std::vector<SessionRule> rules_a = {rule_with({on_s, on_t}), rule_with({})};
  std::vector<SessionRule> rules_b = {rule_with({on_s})};
  const std::vector<Condition> groups = {group({A}, S), group({B, A}, S), group({}, s.var("U"))};

  auto [ua, ub] = update_secret_agents(ctx, rules_a, rules_b, groups);
  ASSERT_EQ(ua.size(), 2u);
  ASSERT_EQ(ub.size(), 1u);
  EXPECT_EQ(ua[0].secrets[0].members, std::vector<Term>{A});
  EXPECT_EQ(ua[0].secrets[1], on_t);  // no group for T
  EXPECT_EQ(ua[1], rules_a[1]);
  EXPECT_EQ(ub[0].secrets[0].members, std::vector<Term>{A});
  // Everything else is kept.
  SessionRule expected = rules_b[0];
  expected.secrets[0].members = {A};
  EXPECT_EQ(ub[0], expected);
}

}  // namespace
}  // namespace velor
