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

// A pair of one element collapses; three or more elements nest from the
// right into binary pairs once each element is normalised; pair is declared
// once, with arity 2, and the elements are still taken last to first.
TEST_F(TermNormalisationTest, PairsAreBinary) {
  const Term c = s.cst("c");
  struct Case {
    Term in, out;
    Signature sig;
    std::vector<Term> vars;  // used_variables, front to back
  };
  const std::vector<Case> cases = {
      {s.pair({A}), A, {}, {A}},
      {s.pair({}), s.pair({}), {{"pair", 2}}, {}},
      {s.pair({A, B}), s.pair({A, B}), {{"pair", 2}}, {A, B}},
      {s.pair({A, B, N}), s.pair({A, s.pair({B, N})}), {{"pair", 2}}, {A, B, N}},
      {s.pair({s.pair({A}), B, N}), s.pair({A, s.pair({B, N})}), {{"pair", 2}}, {A, B, N}},
      {s.pair({A, B, K, N}), s.pair({A, s.pair({B, s.pair({K, N})})}), {{"pair", 2}},
       {A, B, K, N}},
      // An element that is itself a long pair nests too, in its place.
      {s.pair({s.pair({A, B, K}), N}), s.pair({s.pair({A, s.pair({B, K})}), N}), {{"pair", 2}},
       {A, B, K, N}},
      // The constant is registered when its turn comes: after the pair.
      {s.pair({A, c, N}), s.pair({A, s.pair({c, N})}), {{"c", 0}, {"pair", 2}}, {A, N}},
  };
  for (const Case& k : cases) {
    ctx.translation.operator_signature = {};
    ctx.translation.used_variables = {};
    EXPECT_EQ(normalise_term(ctx, k.in, {}), k.out) << str_term(s, k.in);
    EXPECT_EQ(signature(), k.sig) << str_term(s, k.in);
    EXPECT_EQ(ctx.translation.used_variables.items(), k.vars) << str_term(s, k.in);
  }
}

// A function symbol of the specification is declared with the number of its
// arguments at its node's turn: before its arguments, which are taken last to
// first. Its name gets no letter form, and a pair or inv with another number
// of arguments is such a symbol too.
TEST_F(TermNormalisationTest, FunctionSymbolsAreDeclared) {
  const Term c = s.cst("c"), d = s.cst("d");
  struct Case {
    Term in, out;
    Signature sig;
  };
  const std::vector<Case> cases = {
      {s.app("h", std::vector<Term>{A}), s.app("h", std::vector<Term>{A}), {{"h", 1}}},
      {s.app("f", std::vector<Term>{c, s.app("g", std::vector<Term>{d})}),
       s.app("f", std::vector<Term>{c, s.app("g", std::vector<Term>{d})}),
       {{"c", 0}, {"d", 0}, {"g", 1}, {"f", 2}}},
      {s.app("h", std::vector<Term>{s.pair({A, B, N})}),
       s.app("h", std::vector<Term>{s.pair({A, s.pair({B, N})})}), {{"pair", 2}, {"h", 1}}},
      {s.app("12", std::vector<Term>{A}), s.app("12", std::vector<Term>{A}), {{"12", 1}}},
      {s.app("pair", std::vector<Term>{A, B, N}), s.app("pair", std::vector<Term>{A, B, N}),
       {{"pair", 3}}},
      {s.app("inv", std::vector<Term>{A, B}), s.app("inv", std::vector<Term>{A, B}),
       {{"inv", 2}}},
      {s.app("f", std::vector<Term>{}), s.app("f", std::vector<Term>{}), {{"f", 0}}},
  };
  for (const Case& k : cases) {
    ctx.translation.operator_signature = {};
    EXPECT_EQ(normalise_term(ctx, k.in, {}), k.out) << str_term(s, k.in);
    EXPECT_EQ(signature(), k.sig) << str_term(s, k.in);
  }
  // h used with one and with two arguments is declared both ways.
  ctx.translation.operator_signature = {};
  normalise_term(ctx, s.pair({s.app("h", std::vector<Term>{A}), s.app("h", std::vector<Term>{A, B})}), {});
  EXPECT_EQ(signature(), (Signature{{"h", 1}, {"h", 2}, {"pair", 2}}));
}

TEST_F(TermNormalisationTest, SymbolsBeforeChildrenLastChildFirst) {
  EXPECT_EQ(normalise_term(ctx, s.crypt(K, s.pair({A, N})), {}), s.crypt(K, s.pair({A, N})));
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
  EXPECT_EQ(normalise_term(fresh, nonce, {}), nonce);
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
      {s.app("h", std::vector<Term>{A}), {{"h", 1}}, false},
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
    EXPECT_EQ(normalise_term(ctx, c.in, {}), c.in) << str_term(s, c.in);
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
  EXPECT_EQ(normalise_term(ctx, one, {}), un);
  EXPECT_EQ(signature(), (Signature{{"un", 0}}));
  EXPECT_EQ(ctx.type_table.type_of(un), nat);
  EXPECT_EQ(ctx.translation.used_constants.items(), std::vector<Term>{un});
  EXPECT_EQ(ctx.translation.initial_terms.items(), std::vector<Term>{un});
  // An undeclared constant has type message and is entered under it.
  EXPECT_EQ(normalise_term(ctx, m, {}), m);
  EXPECT_EQ(ctx.type_table.type_of(m), ctx.message);

  // The same term again: the registries stay, the type table may grow.
  const size_t entries = ctx.type_table.entry_count();
  normalise_term(ctx, s.pair({one, m}), {});
  normalise_term(ctx, s.pair({one, m}), {});
  EXPECT_EQ(signature(), (Signature{{"pair", 2}, {"m", 0}, {"un", 0}}));
  EXPECT_EQ(ctx.translation.used_constants.items(), (std::vector<Term>{m, un}));
  EXPECT_GT(ctx.type_table.entry_count(), entries);

  // A digit name the table does not list gets "n" and its digits, under its
  // type, whatever the type.
  const Term n55 = s.cst("55"), n010 = s.cst("010"), k60 = s.cst("60");
  ctx.type_table.assign({{{n55}, nat}, {{k60}, skey}});
  ctx.translation.operator_signature = {};
  EXPECT_EQ(normalise_term(ctx, n55, {}), s.cst("n55"));
  EXPECT_EQ(normalise_term(ctx, n010, {}), s.cst("n010"));
  EXPECT_EQ(normalise_term(ctx, k60, {}), s.cst("n60"));
  EXPECT_EQ(signature(), (Signature{{"n60", 0}, {"n010", 0}, {"n55", 0}}));
  EXPECT_EQ(ctx.type_table.type_of(s.cst("n55")), nat);
  EXPECT_EQ(ctx.type_table.type_of(s.cst("n010")), ctx.message);
  EXPECT_TRUE(ctx.translation.initial_terms.contains(s.cst("n55")));
}

TEST_F(TermNormalisationTest, AgentsAndKeysWithAndWithoutTwoAgents) {
  const Term alice = s.cst("alice"), bob = s.cst("bob"), i = s.cst("i"), a = s.cst("a");
  const Term k = s.cst("k"), kb = s.cst("kb"), kab = s.cst("kab"), kis = s.cst("kis");
  const Term dummy = s.cst("dummy_sk");
  ctx.type_table.assign({{{alice, bob, i}, agent}, {{k, kb}, pkey}, {{kab, kis, dummy}, skey}});
  const std::vector<Term> knowledge = {s.pair({s.inv(k)}), s.pair({s.inv(kb), alice}),
                                       s.pair({kis})};
  const InitialKnowledge known(knowledge);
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
      EXPECT_EQ(normalise_term(ctx, c.in, known), want) << str_term(s, c.in) << " " << two;
      EXPECT_TRUE(ctx.translation.used_constants.contains(want));
      EXPECT_TRUE(ctx.translation.operator_signature.contains({s.name(want), 0}));
    }
  }
  // The representatives are entered under their types.
  EXPECT_EQ(ctx.type_table.type_of(a), agent);
  EXPECT_EQ(ctx.type_table.type_of(s.cst("ki")), pkey);
  EXPECT_EQ(ctx.type_table.type_of(s.cst("kii")), skey);
  // Knowing nothing (before the initial state is matched), every key is an
  // honest agent's.
  EXPECT_EQ(normalise_term(ctx, k, {}), s.cst("ka"));
  EXPECT_EQ(normalise_term(ctx, kis, {}), s.cst("kaa"));
}

// normalise_sequence is normalise_term of the pair of the items, with the
// same registrations in the same order, whatever their number.
TEST(NormaliseSequence, AsTheirPair) {
  auto run = [](size_t n, bool sequence) {
    RunContext ctx;
    TermStore& s = ctx.terms;
    const Term A = s.var("A"), B = s.var("B"), K = s.var("K"), N = s.var("N");
    ctx.type_table.add(s.cst("agent"), s.cst("b"));
    const std::vector<Term> all = {A, s.cst("12"), s.pair({B, s.cst("b"), N}), s.crypt(K, N),
                                   s.pair({A})};
    const std::vector<Term> items(all.begin(), all.begin() + static_cast<long>(n));
    const Term r = sequence ? normalise_sequence(ctx, items, {}) : normalise_term(ctx, s.pair(items), {});
    std::string out = str_term(s, r) + " |";
    for (const auto& [name, arity] : ctx.translation.operator_signature.items()) {
      out += " " + name + "/" + std::to_string(arity);
    }
    out += " |";
    for (Term t : ctx.translation.used_variables.items()) out += " " + str_term(s, t);
    for (Term t : ctx.translation.used_constants.items()) out += " " + str_term(s, t);
    for (Term t : ctx.translation.initial_terms.items()) out += " " + str_term(s, t);
    return out;
  };
  for (size_t n = 0; n <= 5; ++n) EXPECT_EQ(run(n, true), run(n, false)) << n << " items";
}

}  // namespace
}  // namespace velor
