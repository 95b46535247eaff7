/*
 * Checks that construct_secret_terms returns one entry per rule that has secrets, holding its
 * zero-based position among all rules: a rule without secrets gives no entry yet still counts, so
 * the entries here start at 1.
 */
#include "translator/secrets.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/run_context.h"

namespace velor {
namespace {

TEST(SecretTerms, RulesWithSecretsByPosition) {
  RunContext ctx;
  TermStore& s = ctx.terms;
  const Term x = s.var("X"), lab = s.cst("lab"), set = s.var("S");
  const Secret one{x, lab, set, {}}, two{s.var("Y"), lab, set, {s.cst("a")}};
  auto rule = [&](std::vector<Secret> secrets) {
    return FinalRule{x, {}, x, std::move(secrets)};
  };
  EXPECT_EQ(construct_secret_terms({rule({}), rule({one}), rule({one, two})}),
            (std::vector<SecretRule>{{1, {one}}, {2, {one, two}}}));
  EXPECT_TRUE(construct_secret_terms({rule({}), rule({})}).empty());
  EXPECT_TRUE(construct_secret_terms({}).empty());
}

}  // namespace
}  // namespace velor
