/*
 * Compares the names of the variables gathered from terms and secrets with expected lists, in
 * order and with repeats kept, then runs the rule check on an empty and a small rule set. A and N
 * have entries in the type table and are left out; K and M have none and are listed.
 */
#include "output/file_checking.h"

#include <gtest/gtest.h>

namespace velor {
namespace {

class FileCheckingTest : public ::testing::Test {
 protected:
  FileCheckingTest() {
    ctx.type_table.add(s.cst("agent"), s.var("A"));
    ctx.type_table.add(s.cst("text"), s.var("N"));
  }
  RunContext ctx;
  // Members are initialised in declaration order, so this stands after ctx and before the terms.
  TermStore& s = ctx.terms;
  Term k = s.var("K"), m = s.var("M"), a = s.var("A"), n = s.var("N");

  std::vector<std::string> names(const std::vector<Term>& l) {
    std::vector<std::string> out;
    for (Term t : l) out.push_back(s.name(t));
    return out;
  }
};

TEST_F(FileCheckingTest, MessageVariablesOfATerm) {
  struct Case { Term t; std::vector<std::string> vars; } cases[] = {
      {s.crypt(k, s.pair({m, a, n, k})), {"K", "M", "K"}},
      {s.apply(s.inv(m), s.scrypt(k, m)), {"M", "K", "M"}},
      {s.seq(Kind::Exp, std::vector<Term>{m, k}), {"M", "K"}},
      {s.unary(Kind::Nonce, m), {}},
      {s.iknows(m), {}},
      {s.app("f", std::vector<Term>{m}), {}},
      {s.cst("c"), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(names(message_variables_of(ctx, c.t)), c.vars);
}

TEST_F(FileCheckingTest, SecretsGiveTermThenLabelVariables) {
  // Set and members add nothing: the first secret gives M from its pair and K from its label, the
  // second nothing from N and M from inv(M).
  std::vector<Secret> secrets = {{s.pair({m, a}), k, m, {m}}, {n, s.inv(m), k, {}}};
  EXPECT_EQ(names(message_variables_of_secrets(ctx, secrets)),
            (std::vector<std::string>{"M", "K", "M"}));
}

TEST_F(FileCheckingTest, EveryRewritingSystemIsAccepted) {
  EXPECT_TRUE(check_non_left_linearity(ctx, {}));
  FinalRule rule;
  rule.left = s.state_fact(s.cst("state_A"), std::vector<Term>{a});
  rule.right = rule.left;
  rule.secrets = {{s.crypt(k, m), s.cst("sec"), s.cst("set"), {}}};
  FinalRule projection;
  projection.left = s.iknows(s.var("x"));
  projection.right = s.var("x");
  EXPECT_TRUE(check_non_left_linearity(ctx, {rule, projection}));
}

}  // namespace
}  // namespace velor
