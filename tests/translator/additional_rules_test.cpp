/*
 * Pins the decryption rules that construct_additional_rules derives from the ciphers inside a
 * term, and the way remove_duplicates thins such a list. The fixture owns one RunContext and
 * builds its terms in that context's store. For the table of cipher shapes, rules_of turns the
 * result into "left -> right" strings; the other tests look at the FinalRule values directly, for
 * order and count in a deep chain, for the kinds of x and z, and for which copy of a duplicate
 * survives.
 */
#include "translator/additional_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/render.h"

namespace velor {
namespace {

struct AdditionalRulesTest : ::testing::Test {
  RunContext ctx;
  // This reference binds to ctx, so ctx has to be declared first, and the terms below need s in
  // turn.
  TermStore& s = ctx.terms;
  Term n = s.cst("n"), m = s.var("M");
  Term k1 = s.cst("k1"), k2 = s.cst("k2");

  Term pk(Term t) { return s.unary(Kind::Pk, t); }
  // Keeps the order in which the rules are returned, and checks on the way that none carries
  // conditions or secrets.
  std::vector<std::string> rules_of(Term t) {
    std::vector<std::string> out;
    for (const FinalRule& r : construct_additional_rules(ctx, t)) {
      EXPECT_TRUE(r.conditions.empty());
      EXPECT_TRUE(r.secrets.empty());
      out.push_back(str_term(s, r.left) + " -> " + str_term(s, r.right));
    }
    return out;
  }
};

// The rule names the constant x and not the key found, so ciphers under pk(k1) and pk(k2) give the
// same text.
const char* const kPkRule = "pair(inv(pk(x)),crypt(pk(x),z)) -> z";
const char* const kInvRule = "pair(pk(x),crypt(inv(pk(x)),z)) -> z";

TEST_F(AdditionalRulesTest, DecryptionRulesByCipherShape) {
  struct Case {
    const char* what;
    Term t;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"two pk ciphers give the rule twice",
       s.pair({s.crypt(pk(k1), n), s.crypt(pk(k2), m)}), {kPkRule, kPkRule}},
      {"nested scrypt, outer key first", s.scrypt(k1, s.scrypt(k2, n)),
       {"pair(k1,scrypt(k1,z)) -> z", "pair(k2,scrypt(k2,z)) -> z"}},
      {"a plain key is not searched", s.crypt(k1, s.scrypt(k2, n)), {}},
      {"inverse key", s.crypt(s.inv(pk(k1)), n), {kInvRule}},
      {"inside the body the rule is not repeated",
       s.crypt(s.inv(k1), s.crypt(s.inv(k2), n)), {kInvRule}},
      {"the other checked rule is", s.crypt(pk(k1), s.crypt(s.inv(k2), n)),
       {kPkRule, kInvRule}},
      {"a rule found deeper in the body keeps its place",
       s.crypt(pk(k1), s.scrypt(k2, s.crypt(pk(n), m))),
       {"pair(k2,scrypt(k2,z)) -> z", kPkRule}},
      {"a compound symmetric key is kept whole", s.scrypt(s.pair({k1, m}), n),
       {"pair(pair(k1,M),scrypt(pair(k1,M),z)) -> z"}},
      {"apply, iknows and App are searched",
       s.iknows(s.apply(s.scrypt(k1, n), s.app("f", std::vector<Term>{s.scrypt(k2, n), m}))),
       {"pair(k1,scrypt(k1,z)) -> z", "pair(k2,scrypt(k2,z)) -> z"}},
      {"typed wrappers are not", s.unary(Kind::Msg, s.scrypt(k1, n)), {}},
      {"nor abstraction arguments",
       s.abstraction(s.cst("f"), std::vector<Term>{s.scrypt(k1, n)}), {}},
      {"an atom gives nothing", m, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rules_of(c.t), c.expected) << c.what;
  }
}

TEST_F(AdditionalRulesTest, DeepCipherChains) {
  Term t = n;
  // The last pass has d = 2099, so the outermost cipher is under pk(k1); the innermost two are d =
  // 1 with pk(k1) and d = 0 with inv(k2).
  for (int d = 0; d < 2100; ++d) t = s.crypt(d % 2 ? pk(k1) : s.inv(k2), s.scrypt(k1, t));
  std::vector<FinalRule> r = construct_additional_rules(ctx, t);
  // A scrypt rule per level, each checked rule once, at its innermost cipher.
  ASSERT_EQ(r.size(), 2100u + 2u);
  EXPECT_EQ(str_term(s, r[0].left), "pair(k1,scrypt(k1,z))");
  // The list ends with the pk rule of d = 1, its scrypt rule, the inv rule of d = 0 and its scrypt
  // rule, hence the offsets 4 and 2 from the end.
  EXPECT_EQ(str_term(s, r[r.size() - 4].left), "pair(inv(pk(x)),crypt(pk(x),z))");
  EXPECT_EQ(str_term(s, r[r.size() - 2].left), "pair(pk(x),crypt(inv(pk(x)),z))");
  EXPECT_EQ(remove_duplicates(r).size(), 3u);
}

TEST_F(AdditionalRulesTest, TheDecryptionRuleUsesConstantXAndVariableZ) {
  std::vector<FinalRule> r = construct_additional_rules(ctx, s.crypt(pk(k1), n));
  ASSERT_EQ(r.size(), 1u);
  // Constants and variables print alike, so the string tests cannot tell z as a variable from z as
  // a constant; comparing terms can.
  EXPECT_EQ(r[0].right, s.var("z"));
  Term key = s.first(r[0].left);  // inv(pk(x))
  EXPECT_EQ(s.inner(s.inner(key)), s.cst("x"));
}

TEST_F(AdditionalRulesTest, DuplicatesKeepTheirLastOccurrence) {
  auto rule = [this](Term l) { return FinalRule{l, {}, s.var("z"), {}}; };
  FinalRule a = rule(k1), b = rule(k2), c = rule(n);
  // The copies at positions 2, 3 and 4 survive, which gives a, c, b; keeping first copies would
  // give a, b, c.
  EXPECT_EQ(remove_duplicates({a, b, a, c, b}), (std::vector<FinalRule>{a, c, b}));
  EXPECT_EQ(remove_duplicates({}), std::vector<FinalRule>{});
  // Rules with the same sides but other secrets are different rules.
  FinalRule d = a;
  d.secrets = {Secret{n, n, n, {}}};
  EXPECT_EQ(remove_duplicates({a, d, a}), (std::vector<FinalRule>{d, a}));

  std::vector<FinalRule> twice =
      construct_additional_rules(ctx, s.pair({s.crypt(pk(k1), n), s.crypt(pk(k2), m)}));
  EXPECT_EQ(remove_duplicates(twice).size(), 1u);
}

}  // namespace
}  // namespace velor
