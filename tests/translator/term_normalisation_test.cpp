#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/render.h"
#include "core/run_context.h"
#include "translator/term_normalisation.h"

namespace velor {
namespace {

using Signature = std::vector<std::pair<std::string, int>>;

struct TermNormalisationTest : ::testing::Test {
  RunContext ctx;
  TermStore& s = ctx.terms;
  Term A = s.var("A"), B = s.var("B"), K = s.var("K"), N = s.var("N");
  Term agent = s.cst("agent"), nat = s.cst("nat"), pkey = s.cst("public_key");
  Term skey = s.cst("symmetric_key");

  Term w(Kind k, Term t) { return s.unary(k, t); }
  Signature signature() const { return ctx.translation.operator_signature.items(); }
};

TEST_F(TermNormalisationTest, PairsCollapseOnlyWithOneElement) {
  EXPECT_EQ(normalise_term(ctx, s.pair({A})), A);
  EXPECT_TRUE(signature().empty());
  EXPECT_EQ(normalise_term(ctx, s.pair({})), s.pair({}));
  EXPECT_EQ(signature(), (Signature{{"pair", 2}}));
  EXPECT_EQ(normalise_term(ctx, s.pair({A, s.pair({B}), N})), s.pair({A, B, N}));
  EXPECT_EQ(signature(), (Signature{{"pair", 2}}));
}

TEST_F(TermNormalisationTest, SymbolsBeforeChildrenLastChildFirst) {
  EXPECT_EQ(normalise_term(ctx, s.crypt(K, s.pair({A, N}))), s.crypt(K, s.pair({A, N})));
  EXPECT_EQ(signature(), (Signature{{"pair", 2}, {"crypt", 2}}));
  EXPECT_EQ(ctx.translation.used_variables.items(), (std::vector<Term>{K, A, N}));
  EXPECT_TRUE(ctx.translation.crypt_used);
  EXPECT_FALSE(ctx.translation.scrypt_used || ctx.translation.exp_used || ctx.translation.apply_used);

  // nonce(default20(A, B)): nonce, then the abstraction symbol; B before A;
  // the abstraction enters initial_terms before the nonce.
  RunContext fresh;
  TermStore& t = fresh.terms;
  const std::vector<Term> args = {t.var("A"), t.var("B")};
  const Term abs = t.abstraction(t.cst("default20"), args);
  const Term nonce = t.unary(Kind::Nonce, abs);
  EXPECT_EQ(normalise_term(fresh, nonce), nonce);
  EXPECT_EQ(fresh.translation.operator_signature.items(), (Signature{{"default20", 2}, {"nonce", 1}}));
  EXPECT_EQ(fresh.translation.used_variables.items(), args);
  EXPECT_EQ(fresh.translation.initial_terms.items(), (std::vector<Term>{nonce, abs}));
}

TEST_F(TermNormalisationTest, RegistrationByAlternative) {
  const Term f = s.cst("f");
  struct Case {
    Term in;
    Signature sig;  // front to back
    bool initial;   // the result enters initial_terms
  };
  const std::vector<Case> cases = {
      {s.inv(w(Kind::Pk, A)), {{"pk", 1}}, false},
      {w(Kind::Sk, A), {{"sk", 1}}, true},
      {w(Kind::Protect, A), {{"protect", 1}}, false},
      {w(Kind::Agt, A), {{"agt", 1}}, false},
      {s.scrypt(A, B), {{"scrypt", 2}}, false},
      {s.apply(A, B), {{"apply", 2}}, false},
      {s.seq(Kind::Xor, std::vector<Term>{A, B, N}), {{"xor", 2}}, false},
      {s.seq(Kind::Exp, std::vector<Term>{A, B}), {{"exp", 2}}, false},
      {s.app("h", std::vector<Term>{A}), {}, false},
      {s.agent_abstraction(f, A), {{"f", 1}}, true},
      {s.list_abstraction(f, std::vector<Term>{A, B, N}), {{"f", 3}}, true},
      // Returned as they are, nothing inside registered.
      {w(Kind::Msg, s.pair({A, s.cst("1")})), {}, false},
      {w(Kind::Text, s.cst("start")), {}, false},
      {s.fresh("nonceN"), {}, false},
      {s.state_fact(f, std::vector<Term>{A}), {}, false},
  };
  for (const Case& c : cases) {
    ctx.translation.operator_signature = {};
    ctx.translation.initial_terms = {};
    ctx.translation.used_variables = {};
    EXPECT_EQ(normalise_term(ctx, c.in), c.in) << str_term(s, c.in);
    EXPECT_EQ(signature(), c.sig) << str_term(s, c.in);
    EXPECT_EQ(ctx.translation.initial_terms.contains(c.in), c.initial) << str_term(s, c.in);
    const bool opaque = s.kind(c.in) == Kind::Msg || s.kind(c.in) == Kind::Text ||
                        s.kind(c.in) == Kind::Fresh || s.kind(c.in) == Kind::StateFact;
    EXPECT_EQ(ctx.translation.used_variables.empty(), opaque) << str_term(s, c.in);
  }
  EXPECT_TRUE(ctx.translation.scrypt_used && ctx.translation.apply_used && ctx.translation.exp_used);
}

TEST_F(TermNormalisationTest, ConstantsGetLetterNamesAndTheirTypes) {
  const Term one = s.cst("1"), un = s.cst("un"), m = s.cst("m");
  ctx.type_table.assign({{{one}, nat}});
  EXPECT_EQ(normalise_term(ctx, one), un);
  EXPECT_EQ(signature(), (Signature{{"un", 0}}));
  EXPECT_EQ(ctx.type_table.type_of(un), nat);
  EXPECT_EQ(ctx.translation.used_constants.items(), std::vector<Term>{un});
  EXPECT_EQ(ctx.translation.initial_terms.items(), std::vector<Term>{un});
  // An undeclared constant has type message and is entered under it.
  EXPECT_EQ(normalise_term(ctx, m), m);
  EXPECT_EQ(ctx.type_table.type_of(m), ctx.message);

  // The same term again: the registries stay, the type table may grow.
  const size_t entries = ctx.type_table.entry_count();
  normalise_term(ctx, s.pair({one, m}));
  normalise_term(ctx, s.pair({one, m}));
  EXPECT_EQ(signature(), (Signature{{"pair", 2}, {"m", 0}, {"un", 0}}));
  EXPECT_EQ(ctx.translation.used_constants.items(), (std::vector<Term>{m, un}));
  EXPECT_GT(ctx.type_table.entry_count(), entries);
}

TEST_F(TermNormalisationTest, AgentsAndKeysWithAndWithoutTwoAgents) {
  const Term alice = s.cst("alice"), bob = s.cst("bob"), i = s.cst("i"), a = s.cst("a");
  const Term k = s.cst("k"), kb = s.cst("kb"), kab = s.cst("kab"), kis = s.cst("kis");
  const Term dummy = s.cst("dummy_sk");
  ctx.type_table.assign({{{alice, bob, i}, agent}, {{k, kb}, pkey}, {{kab, kis, dummy}, skey}});
  ctx.translation.initial_intruder_knowledge = {s.pair({s.inv(k)}), s.pair({s.inv(kb), alice}),
                                    s.pair({kis})};
  struct Case {
    Term in, plain, two;
  };
  const std::vector<Case> cases = {
      {alice, alice, a},
      {bob, bob, a},
      {i, i, i},
      {k, k, s.cst("ki")},  // iknows(inv(k))
      {kb, kb, s.cst("ka")},  // iknows(inv(kb), alice) does not count
      {kab, kab, s.cst("kaa")},
      {kis, kis, s.cst("kii")},
      {dummy, dummy, dummy},
  };
  for (bool two : {false, true}) {
    ctx.options.two_agents_only = two;
    for (const Case& c : cases) {
      const Term want = two ? c.two : c.plain;
      EXPECT_EQ(normalise_term(ctx, c.in), want) << str_term(s, c.in) << " " << two;
      EXPECT_TRUE(ctx.translation.used_constants.contains(want));
      EXPECT_TRUE(ctx.translation.operator_signature.contains({s.name(want), 0}));
    }
  }
  // The representatives are entered under their types.
  EXPECT_EQ(ctx.type_table.type_of(a), agent);
  EXPECT_EQ(ctx.type_table.type_of(s.cst("ki")), pkey);
  EXPECT_EQ(ctx.type_table.type_of(s.cst("kii")), skey);
}

}  // namespace
}  // namespace velor
