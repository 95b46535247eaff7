/*
 * Checks how terms get the wrapper that belongs to their type, and how abstractions of another
 * agent are replaced by a variable, first for single terms, then for secrets and whole rules. Both
 * protection operations read the type table and leave traces in the context: wrappers go into
 * operator_signature and hiding variables into used_variables. Both lists hold the newest entry
 * first, and registering a name again does not move it. The expected lists therefore also fix the
 * order in which subterms are visited, and a test that needs empty lists takes a new context.
 */
#include "translator/protection.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/failure.h"
#include "core/render.h"

namespace velor {
namespace {

using Signature = std::vector<std::pair<std::string, int>>;

struct ProtectionTest : ::testing::Test {
  RunContext ctx;
  // Declared after ctx and before A and B, which are created through it during construction.
  TermStore& s = ctx.terms;
  Term A = s.var("A"), B = s.var("B");

  void type(const char* name, Term x) { ctx.type_table.add(s.cst(name), x); }
  Term wrap(Kind k, Term t) { return s.unary(k, t); }
  Term abs(const char* f, std::vector<Term> args) { return s.abstraction(s.cst(f), args); }
  std::string str(Term t) { return str_term(s, t); }
  // Reads the wrappers registered so far in this test, newest first. The list grows across calls
  // and is never cleared in between.
  Signature sig() { return ctx.translation.operator_signature.items(); }
};

// How one atom of one type comes out of either operation.
struct AtomCase {
  bool message_structures;  // protect_message_structures, else protect_term
  bool variable;
  const char* type;         // nullptr: no entry (message); "": a compound type
  const char* expected;     // rendering, or the failure text
  bool fails;
  // Wrappers the call must leave in the signature; a failing row expects none.
  Signature registered;
};

TEST_F(ProtectionTest, AtomsAreWrappedByTheirType) {
  const Signature none;
  // The two operations part ways on the type set: protect_term gives text(x), while
  // protect_message_structures fails, with the type's name for a constant and a fixed message for
  // a variable.
  const std::vector<AtomCase> cases = {
      // protect_term: constants and variables alike, the wrapper registered.
      {false, false, "agent", "agt(x)", false, {{"agt", 1}}},
      {false, true, "agent", "agt(X)", false, {{"agt", 1}}},
      {false, false, "bool", "nat(x)", false, {{"nat", 1}}},
      {false, false, "function", "func(x)", false, {{"func", 1}}},
      {false, true, "hash_func", "func(X)", false, {{"func", 1}}},
      {false, false, "nat", "nat(x)", false, {{"nat", 1}}},
      {false, true, "protocol_id", "nat(X)", false, {{"nat", 1}}},
      {false, false, "public_key", "pk(x)", false, {{"pk", 1}}},
      {false, false, "set", "text(x)", false, {{"text", 1}}},
      {false, true, "set", "text(X)", false, {{"text", 1}}},
      {false, true, "symmetric_key", "sk(X)", false, {{"sk", 1}}},
      {false, false, "text", "text(x)", false, {{"text", 1}}},
      {false, false, "colour", "colour pour x", true, none},
      {false, false, "", " pour x", true, none},
      {false, true, "colour", "colour", true, none},
      {false, true, "", "", true, none},
      // A message atom takes the message path: the variable stays bare.
      {false, true, nullptr, "X", false, none},
      {false, false, nullptr, "msg(x)", false, {{"msg", 1}}},
      // protect_message_structures: constants register, variables do not.
      {true, false, nullptr, "msg(x)", false, {{"msg", 1}}},
      {true, true, nullptr, "X", false, none},
      {true, false, "agent", "agt(x)", false, {{"agt", 1}}},
      {true, true, "agent", "agt(X)", false, none},
      {true, true, "public_key", "pk(X)", false, none},
      {true, true, "bool", "nat(X)", false, none},
      {true, false, "set", "set", true, none},
      {true, false, "colour", "colour", true, none},
      {true, true, "set", "Error in function protect_message_structures", true, none},
      {true, true, "colour", "Error in function protect_message_structures", true, none},
      {true, true, "", "Error in function protect_message_structures", true, none},
  };
  for (const AtomCase& c : cases) {
    // Each row needs its own context, because the signature is compared as a whole and would
    // otherwise still hold the wrappers of earlier rows.
    RunContext local;
    TermStore& ls = local.terms;
    Term atom = c.variable ? ls.var("X") : ls.cst("x");
    // A null type leaves the atom out of the type table, which sends it down the message path. An
    // empty string stands for the compound type of agent and text, which neither operation accepts
    // for an atom.
    if (c.type != nullptr) {
      Term ty = *c.type ? ls.cst(c.type)
                        : ls.unary(Kind::CompoundType, ls.pair({ls.cst("agent"), ls.cst("text")}));
      local.type_table.add(ty, atom);
    }
    SCOPED_TRACE(std::string(c.message_structures ? "pms " : "pt ") +
                 (c.variable ? "X : " : "x : ") + (c.type ? c.type : "(none)"));
    // Stays empty when the call throws, so each row passes through exactly one of the two checks
    // on fails.
    std::optional<std::string> got;
    try {
      Term r = c.message_structures ? protect_message_structures(local, atom, ls.cst("a"))
                                    : protect_term(local, atom, ls.cst("a"), ForeignFresh::Hide);
      got = str_term(ls, r);
    } catch (const Failure& f) {
      EXPECT_TRUE(c.fails);
      EXPECT_EQ(f.kind(), FailureKind::Generic);
      EXPECT_EQ(f.text(), c.expected);
    }
    if (got) {
      EXPECT_FALSE(c.fails);
      EXPECT_EQ(*got, c.expected);
    }
    // Compared after failures as well: a call that throws must not have registered a wrapper.
    EXPECT_EQ(local.translation.operator_signature.items(), c.registered);
  }
}

TEST_F(ProtectionTest, AbstractionOfAnotherAgentIsHiddenOnceWithTheFlag) {
  Term f = s.cst("f");
  type("public_key", f);
  // Both abstractions contain A, but only f(A, B) begins with it. That one is kept for agent A,
  // and f(B, A) is hidden behind Xf.
  Term own = abs("f", {A, B}), other = abs("f", {B, A});
  type("public_key", own);
  type("public_key", other);

  EXPECT_EQ(protect_term(ctx, own, A, ForeignFresh::Hide), own);
  Term hidden = protect_term(ctx, other, A, ForeignFresh::Hide);
  EXPECT_EQ(hidden, s.var("Xf"));
  // Hiding the same abstraction again must give the same variable, and used_variables must not
  // gain a second entry for it.
  EXPECT_EQ(protect_term(ctx, other, A, ForeignFresh::Hide), hidden);
  EXPECT_EQ(ctx.translation.used_variables.items(), std::vector<Term>{hidden});
  EXPECT_EQ(sig(), (Signature{{"pk", 1}}));

  // The Keep half needs a second context, since used_variables of the first already holds Xf. With
  // Keep neither abstraction is hidden at the top level, yet pk is still registered.
  RunContext off;
  TermStore& os = off.terms;
  Term oA = os.var("A"), oB = os.var("B"), of = os.cst("f");
  Term own2 = os.abstraction(of, std::vector<Term>{oA, oB});
  Term other2 = os.abstraction(of, std::vector<Term>{oB, oA});
  for (Term t : {of, own2, other2}) off.type_table.add(os.cst("public_key"), t);
  EXPECT_EQ(protect_term(off, own2, oA, ForeignFresh::Keep), own2);
  EXPECT_EQ(protect_term(off, other2, oA, ForeignFresh::Keep), other2);
  EXPECT_TRUE(off.translation.used_variables.empty());
  EXPECT_EQ(off.translation.operator_signature.items(), (Signature{{"pk", 1}}));
}

TEST_F(ProtectionTest, AbstractionRegistersTheWrapperOfItsHeadType) {
  // The head's type picks the wrapper: k gives sk. The text head n and the untyped m both give
  // nonce.
  type("symmetric_key", s.cst("k"));
  type("text", s.cst("n"));
  // Inside a message the flag is always on: the registration happens for
  // every occurrence, kept or hidden.
  Term t = s.pair({abs("k", {A}), abs("n", {B}), abs("m", {A})});
  // The result shows the abstractions bare, k(A) rather than sk(k(A)); the wrapper only goes into
  // the signature. B's abstraction is hidden although Keep was passed.
  EXPECT_EQ(str(protect_term(ctx, t, A, ForeignFresh::Keep)), "pair(k(A),Xn,m(A))");
  // Items last to first: m (nonce), n (nonce), k (sk).
  EXPECT_EQ(sig(), (Signature{{"sk", 1}, {"nonce", 1}}));
  // Without arguments there is no first one to compare with the agent, so the call has to fail.
  EXPECT_THROW(protect_message_structures(ctx, s.abstraction(s.cst("e"), {}), A), Failure);
}

TEST_F(ProtectionTest, SequencesAndOperatorsAreProtectedLastToFirst) {
  Term a = s.cst("a"), n = s.cst("n"), k = s.cst("k"), c = s.cst("c");
  type("agent", a);
  type("nat", n);
  type("public_key", k);
  type("text", c);
  // M has no type and stays bare, adding nothing to the signature.
  Term t = s.pair({a, s.crypt(n, k), s.scrypt(c, s.var("M"))});
  EXPECT_EQ(str(protect_term(ctx, t, A, ForeignFresh::Hide)),
            "pair(agt(a),crypt(nat(n),pk(k)),scrypt(text(c),M))");
  // Visited: c, k, n, a.
  EXPECT_EQ(sig(), (Signature{{"agt", 1}, {"nat", 1}, {"pk", 1}, {"text", 1}}));

  // Hidden variables enter used_variables in the same order.
  RunContext other;
  TermStore& os = other.terms;
  Term oA = os.var("A"), oB = os.var("B");
  // Both abstractions belong to B, so both are hidden for A. The last argument is visited first:
  // Xg is entered, then Xf goes in front of it.
  Term u = os.app("h", std::vector<Term>{os.abstraction(os.cst("f"), std::vector<Term>{oB}),
                                         os.abstraction(os.cst("g"), std::vector<Term>{oB})});
  EXPECT_EQ(str_term(os, protect_term(other, u, oA, ForeignFresh::Hide)), "h(Xf,Xg)");
  EXPECT_EQ(other.translation.used_variables.items(), (std::vector<Term>{os.var("Xf"), os.var("Xg")}));
}

TEST_F(ProtectionTest, WrappersAndOtherAbstractions) {
  Term K = s.var("K"), N = s.var("N");
  type("agent", K);
  type("text", N);
  Term pkK = wrap(Kind::Pk, K), nonceN = wrap(Kind::Nonce, N), skN = wrap(Kind::Sk, N);
  // The wrapped terms get type entries of their own, next to those of the atoms inside them.
  type("public_key", pkK);
  type("text", nonceN);
  // pk keeps its inner term under protect_term only.
  EXPECT_EQ(protect_term(ctx, pkK, A, ForeignFresh::Hide), pkK);
  // The same pk(K) is opened here and its content wrapped as an agent, unlike in the call above.
  EXPECT_EQ(str(protect_message_structures(ctx, pkK, A)), "pk(agt(K))");
  EXPECT_EQ(str(protect_term(ctx, nonceN, A, ForeignFresh::Hide)), "nonce(text(N))");
  EXPECT_EQ(str(protect_term(ctx, skN, A, ForeignFresh::Hide)), "sk(text(N))");

  Term agent_abs = s.agent_abstraction(s.cst("g"), A);
  Term list_abs = s.list_abstraction(s.cst("l"), std::vector<Term>{A, B});
  // These two kinds receive the Protect wrapper whole, with Hide as well as with Keep, and their
  // arguments are not touched.
  EXPECT_EQ(protect_term(ctx, agent_abs, A, ForeignFresh::Hide), wrap(Kind::Protect, agent_abs));
  EXPECT_EQ(protect_term(ctx, list_abs, A, ForeignFresh::Keep), wrap(Kind::Protect, list_abs));
  // Terms that already carry one of these wrappers come back unchanged. Protecting twice therefore
  // does not give agt(agt(A)).
  for (Term kept : {s.fresh("nonceN"), wrap(Kind::Agt, A), wrap(Kind::Msg, s.cst("m")),
                    wrap(Kind::Text, s.cst("m")), wrap(Kind::Protect, A)}) {
    EXPECT_EQ(protect_message_structures(ctx, kept, A), kept) << str(kept);
  }
  // The operation passes through iknows and inv down to the atom, and only K is wrapped.
  EXPECT_EQ(str(protect_term(ctx, s.iknows(s.inv(K)), A, ForeignFresh::Hide)),
            "iknows(inv(agt(K)))");
}

TEST_F(ProtectionTest, SecretMembersThenSetThenTerm) {
  Term m1 = s.cst("m1"), m2 = s.cst("m2"), set = s.cst("set1"), t = s.cst("t1");
  type("agent", m1);
  type("nat", m2);
  type("set", set);
  type("symmetric_key", t);
  // The label is passed through without a wrapper, even though it is a constant with no type
  // entry.
  Secret out = protect_secret(ctx, A, Secret{t, s.cst("lab"), set, {m1, m2}});
  EXPECT_EQ(str(out.term), "sk(t1)");
  EXPECT_EQ(out.label, s.cst("lab"));
  EXPECT_EQ(str(out.set), "text(set1)");
  EXPECT_EQ(out.members, (std::vector<Term>{wrap(Kind::Agt, m1), wrap(Kind::Nat, m2)}));
  // Read from the back: agt from m1, nat from m2, text from the set, sk from the term. Members are
  // thus taken first to last, unlike the parts of a message.
  EXPECT_EQ(sig(), (Signature{{"sk", 1}, {"text", 1}, {"nat", 1}, {"agt", 1}}));
}

TEST_F(ProtectionTest, RulesUseTheirFirstStateArgumentAndKeepExistsClauses) {
  Term a = s.cst("a"), n = s.cst("n"), k = s.cst("k"), c = s.cst("c"), sk = s.cst("sk1");
  type("agent", A);
  type("agent", B);
  type("agent", a);
  type("nat", n);
  type("public_key", k);
  type("text", c);
  type("symmetric_key", sk);
  Term st = s.cst("state_r");
  // f(a, B) does not begin with A and would be hidden if the clause were protected like a message;
  // the test expects it back untouched.
  Condition clause{CondKind::AbstractedBy, s.var("X"), abs("f", {a, B}), {}};
  SessionRule r;
  // The first argument, A, becomes the agent for the whole rule. It decides that f(A) in the
  // message below is kept while f(B) turns into Xf.
  r.lstate = s.state_fact(st, std::vector<Term>{A, a});
  r.lmsg = s.iknows(s.pair({k, abs("f", {A}), abs("f", {B})}));
  r.exists = {clause};
  r.rstate = s.state_fact(st, std::vector<Term>{A, n});
  r.rmsg = s.iknows(c);
  r.secrets = {Secret{sk, s.cst("l"), s.var("S"), {}}};

  std::vector<SessionRule> out = protect_trs(ctx, {r});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(str(out[0].lstate), "state_r(agt(A), agt(a))");
  EXPECT_EQ(str(out[0].rstate), "state_r(agt(A), nat(n))");
  EXPECT_EQ(str(out[0].lmsg), "iknows(pair(pk(k),f(A),Xf))");
  EXPECT_EQ(str(out[0].rmsg), "iknows(text(c))");
  EXPECT_EQ(out[0].exists, std::vector<Condition>{clause});
  EXPECT_EQ(str(out[0].secrets[0].term), "sk(sk1)");
  // Left state, right state, left message, right message, secrets.
  EXPECT_EQ(sig(), (Signature{{"sk", 1}, {"text", 1}, {"pk", 1}, {"nonce", 1}, {"nat", 1},
                              {"agt", 1}}));

  // The agent must come from the left state, so a state without arguments and a fact that is no
  // state at all are both refused.
  SessionRule bad = r;
  bad.lstate = s.state_fact(st, {});
  EXPECT_THROW(protect_trs(ctx, {bad}), Failure);
  bad.lstate = s.iknows(A);
  EXPECT_THROW(protect_trs(ctx, {bad}), Failure);
}

TEST_F(ProtectionTest, DeepTermsAreProtected) {
  // Deeper than anything the parser lets through.
  Term k = s.cst("k");
  type("symmetric_key", k);
  Term t = s.var("M");
  // Pairs and encryptions alternate for 2100 levels, each level with its own k to wrap, so every
  // level has to be rebuilt.
  for (int d = 0; d < 2100; ++d) t = d % 2 ? s.scrypt(k, t) : s.pair({k, t});
  Term p = protect_term(ctx, s.iknows(t), A, ForeignFresh::Hide);
  // M stays bare. At the bottom pair(k, M) turns into pair(sk(k), M), one level deeper; the other
  // keys sit higher up and do not add to the depth.
  EXPECT_EQ(s.depth(p), s.depth(t) + 2);  // iknows, and sk around the deepest k
  EXPECT_EQ(sig(), (Signature{{"sk", 1}}));
}

}  // namespace
}  // namespace velor
