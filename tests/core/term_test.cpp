#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/render.h"
#include "core/term.h"

namespace velor {
namespace {

TEST(TermStore, InternsStructurallyEqualTerms) {
  TermStore s;
  Term a = s.cst("a"), b = s.var("B");
  EXPECT_EQ(s.crypt(a, s.pair({a, b})), s.crypt(s.cst("a"), s.pair({a, s.var("B")})));
  EXPECT_NE(s.cst("a"), s.var("a"));
  EXPECT_NE(s.pair({a, b}), s.pair({b, a}));
  EXPECT_NE(s.app("f", std::vector<Term>{a}), s.app("g", std::vector<Term>{a}));
  // Depth counts the constant as a level: c is 1, b(c) is 2 and a(b(c)) is 3.
  EXPECT_EQ(s.depth(s.app("a", std::vector<Term>{s.app("b", std::vector<Term>{s.cst("c")})})), 3u);
}

TEST(TermStore, ChildrenStayValidWhileTheStoreGrows) {
  TermStore s;
  Term p = s.pair({s.cst("x"), s.cst("y")});
  // Taken before the store grows and read after it: growth that moved the child lists would leave
  // kids dangling.
  auto kids = s.children(p);
  for (int i = 0; i < 200000; ++i) s.cst("c" + std::to_string(i));
  EXPECT_EQ(s.name(kids[0]), "x");
  EXPECT_EQ(s.name(kids[1]), "y");
}

// Random terms over a few atoms and kinds, built in random orders: the store
// must give equal handles exactly to structurally equal terms, whether the
// earlier copy was looked up, or only appended and indexed later, or
// indexed before the index was given back.
TEST(TermStore, HandlesMatchStructureUnderRandomBuilding) {
  TermStore s;
  std::map<std::tuple<Kind, std::string, std::vector<uint32_t>>, uint32_t> model;
  std::vector<Term> built = {s.cst("a"), s.var("a"), s.fresh("a"), s.cst("b")};
  for (Term t : built) model[{s.kind(t), s.name(t), {}}] = t.id;
  std::mt19937 rng(7);
  const Kind kinds[] = {Kind::Pair, Kind::Crypt, Kind::Msg, Kind::Iknows,
                        Kind::Transition, Kind::App, Kind::StateFact};
  for (int round = 0; round < 60000; ++round) {
    if (round % 20000 == 10000) s.release_index();
    const Kind k = kinds[rng() % std::size(kinds)];
    const size_t count = is_unary(k) ? 1 : k == Kind::Pair || k == Kind::App ? rng() % 4 : 2;
    // Mostly recent terms, so that new ones are often built on new ones.
    std::vector<Term> c;
    for (size_t i = 0; i < count; ++i) {
      const size_t span = std::min<size_t>(built.size(), rng() % 2 ? 8 : built.size());
      c.push_back(built[built.size() - 1 - rng() % span]);
    }
    const std::string name = k == Kind::App ? std::string(rng() % 2 ? "f" : "") : "";
    const size_t before = s.size();
    Term t = k == Kind::App ? s.app(name, c) : s.make(k, {}, c);
    std::vector<uint32_t> ids;
    for (Term x : c) ids.push_back(x.id);
    auto [it, added] = model.emplace(std::tuple{k, name, ids}, t.id);
    ASSERT_EQ(it->second, t.id) << "round " << round;
    ASSERT_EQ(added, s.size() == before + 1) << "round " << round;
    ASSERT_EQ(s.kind(t), k);
    ASSERT_EQ(s.name(t), name);
    ASSERT_TRUE(std::ranges::equal(s.children(t), c));
    if (added) built.push_back(t);
  }
  EXPECT_GT(built.size(), 20000u);
  // The atoms are found by their names again after a release, among many.
  std::vector<Term> many;
  for (int i = 0; i < 20000; ++i) many.push_back(s.cst("c" + std::to_string(i)));
  s.release_index();
  EXPECT_EQ(s.cst("c12345"), many[12345]);
  EXPECT_EQ(s.cst("b"), built[3]);
  EXPECT_EQ(s.var("a"), built[1]);
  EXPECT_NE(s.cst("c"), built[3]);
}

TEST(TermStore, NamesAndChildrenTellTermsApart) {
  TermStore s;
  Term a = s.cst("a");
  std::vector<Term> none, one{a};
  std::vector<Term> long_list(70000, a);
  const Term distinct[] = {a,
                           s.var("a"),
                           s.fresh("a"),
                           s.app("a", none),
                           s.app("", none),
                           s.app("", one),
                           s.app("a", one),
                           s.pair(none),
                           s.pair(one),
                           s.seq(Kind::Xor, one),
                           s.pair(long_list)};
  for (size_t i = 0; i < std::size(distinct); ++i) {
    for (size_t j = 0; j < i; ++j) EXPECT_NE(distinct[i], distinct[j]) << i << " " << j;
  }
  EXPECT_EQ(s.name(s.app("a", one)), "a");
  EXPECT_EQ(s.name(s.app("", one)), "");
  EXPECT_EQ(s.name(s.pair(one)), "");
  EXPECT_EQ(s.children(s.pair(long_list)).size(), 70000u);
  // A list longer than a block of children has a block of its own: the
  // lists made after it are found where they were put.
  const Term after = s.crypt(s.var("a"), s.fresh("a"));
  EXPECT_EQ(s.children(after)[0], s.var("a"));
  EXPECT_EQ(s.children(after)[1], s.fresh("a"));
  EXPECT_EQ(s.children(s.pair(long_list)).back(), a);
  EXPECT_EQ(s.pair(long_list), s.pair(std::vector<Term>(70000, s.cst("a"))));
}

// State facts and abstractions separate their arguments with a comma and a space, f(A, i), but
// applied functions and operators with a bare comma, f(A,i), so the spacing in the expected texts
// matters.
TEST(Render, EveryAlternative) {
  TermStore s;
  Term a = s.var("A"), i = s.cst("i"), q1 = s.cst("q1"), q2 = s.cst("q2");
  std::vector<Term> ai{a, i};
  struct Case { Term t; const char* text; } cases[] = {
      {s.state_fact(s.cst("state_Alice"), ai), "state_Alice(A, i)"},
      {s.app("f", ai), "f(A,i)"},
      {s.abstraction(s.cst("f"), ai), "f(A, i)"},
      {s.list_abstraction(s.cst("g"), ai), "g(A, i)"},
      {s.agent_abstraction(s.cst("h"), a), "h(A)"},
      {s.transition(s.crypt(q1, q2), s.cst("q3")), "crypt(q1,q2)->q3"},
      {s.norm_rule(s.pair({q1, q2}), s.var("x5")), "pair(q1,q2)->x5"},
      {s.pair({s.unary(Kind::CompoundType, a), s.cst("a")}), "pair(,a)"},
      {s.seq(Kind::Pair, {}), "pair()"},
      {s.seq(Kind::Xor, ai), "xor(A,i)"},
      {s.seq(Kind::Exp, ai), "exp(A,i)"},
      {s.scrypt(a, i), "scrypt(A,i)"},
      {s.apply(a, i), "apply(A,i)"},
      {s.inv(s.unary(Kind::Pk, a)), "inv(pk(A))"},
      {s.unary(Kind::Protect, s.unary(Kind::Agt, s.unary(Kind::Msg, a))), "protect(agt(msg(A)))"},
      {s.unary(Kind::Nonce, s.unary(Kind::Sk, s.unary(Kind::Nat, a))), "nonce(sk(nat(A)))"},
      {s.unary(Kind::Func, s.unary(Kind::Text, s.iknows(s.fresh("nonceN")))), "func(text(iknows(nonceN)))"},
  };
  for (const Case& c : cases) EXPECT_EQ(str_term(s, c.t), c.text);
}

// The lookup goes by text and not by value: 7 and 07 have different names, and 010, like 51, has
// no entry.
TEST(Render, NumeralTable) {
  EXPECT_EQ(*numeral_letter_name("7"), "sept");
  EXPECT_EQ(*numeral_letter_name("07"), "vii");
  EXPECT_EQ(*numeral_letter_name("23"), "xxiiv");
  EXPECT_EQ(*numeral_letter_name("50"), "l");
  EXPECT_FALSE(numeral_letter_name("51"));
  EXPECT_FALSE(numeral_letter_name("010"));
}

// Every name made of digits has a letter form: the table's, or "n" and the
// digits; other names are their own letter form.
TEST(Render, LetterForms) {
  const std::pair<const char*, const char*> cases[] = {
      {"7", "sept"},  {"07", "vii"},  {"50", "l"},      {"51", "n51"},   {"55", "n55"},
      {"010", "n010"}, {"100", "n100"}, {"000", "n000"}, {"abc", "abc"}, {"a1", "a1"},
      {"1a", "1a"},   {"_1", "_1"},   {"", ""},
  };
  // Digits are carried over as text, so 000 becomes n000, and one character that is not a digit is
  // enough to leave a name unchanged.
  for (const auto& [name, form] : cases) EXPECT_EQ(letter_form(name), form) << name;
}

}  // namespace
}  // namespace velor
