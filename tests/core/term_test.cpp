#include <gtest/gtest.h>

#include "frontend/render.h"
#include "frontend/term.h"

namespace velor {
namespace {

TEST(TermStore, InternsStructurallyEqualTerms) {
  TermStore s;
  Term a = s.cst("a"), b = s.var("B");
  EXPECT_EQ(s.crypt(a, s.pair({a, b})), s.crypt(s.cst("a"), s.pair({a, s.var("B")})));
  EXPECT_NE(s.cst("a"), s.var("a"));
  EXPECT_NE(s.pair({a, b}), s.pair({b, a}));
  EXPECT_NE(s.app("f", std::vector<Term>{a}), s.app("g", std::vector<Term>{a}));
  EXPECT_EQ(s.depth(s.app("a", std::vector<Term>{s.app("b", std::vector<Term>{s.cst("c")})})), 3u);
}

TEST(TermStore, ChildrenStayValidWhileTheStoreGrows) {
  TermStore s;
  Term p = s.pair({s.cst("x"), s.cst("y")});
  auto kids = s.children(p);
  for (int i = 0; i < 200000; ++i) s.cst("c" + std::to_string(i));
  EXPECT_EQ(s.name(kids[0]), "x");
  EXPECT_EQ(s.name(kids[1]), "y");
}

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

TEST(Render, NumeralTable) {
  EXPECT_EQ(*numeral_letter_name("7"), "sept");
  EXPECT_EQ(*numeral_letter_name("07"), "vii");
  EXPECT_EQ(*numeral_letter_name("23"), "xxiiv");
  EXPECT_EQ(*numeral_letter_name("50"), "l");
  EXPECT_FALSE(numeral_letter_name("51"));
  EXPECT_FALSE(numeral_letter_name("010"));
  EXPECT_EQ(letter_form("abc"), "abc");
}

}  // namespace
}  // namespace velor
