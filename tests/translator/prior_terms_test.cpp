/*
 * Checks how terms that contain abstractions over agents are expanded into concrete prior terms,
 * how the number of instances is bounded, and how the resulting list is ordered. The shared
 * context's type table steers the expansion: it decides which arguments count as agents and which
 * wrapper an instance gets, so types must be registered before a term is expanded. The count can
 * be computed without expanding anything, and the expansion refuses lists that go over the limit.
 */
#include "translator/prior_terms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/failure.h"
#include "core/render.h"
#include "translator/protection.h"

namespace velor {
namespace {

struct PriorTermsTest : ::testing::Test {
  RunContext ctx;
  // The members below are built from this reference, so it must stay declared after ctx and before
  // them; members are initialised in declaration order.
  TermStore& s = ctx.terms;
  Term A = s.var("A"), B = s.var("B"), N = s.var("N");
  Term a = s.cst("a"), i = s.cst("i");
  // Instances follow the order of this list, so those for a come before those for i in the
  // expectations.
  std::vector<Term> agents{a, i};

  // Heads such as g are deliberately left without a type here; their instances come out with the
  // nonce wrapper.
  PriorTermsTest() {
    for (Term x : {A, B, a, i}) type("agent", x);
    type("nat", N);
    type("public_key", s.cst("f"));
    type("symmetric_key", s.cst("k"));
  }
  void type(const char* name, Term x) { ctx.type_table.add(s.cst(name), x); }
  Term abs(const char* f, std::vector<Term> args) { return s.abstraction(s.cst(f), args); }
  std::vector<std::string> strs(const std::vector<Term>& ts) {
    std::vector<std::string> out;
    for (Term t : ts) out.push_back(str_term(s, t));
    return out;
  }
  std::vector<std::string> prior(const std::vector<Term>& terms) {
    return strs(initialize_terms_to_add_in_prior(ctx, terms, agents));
  }
};

// Order and duplicates are kept: i appears twice in the result. The constant b drops out because
// it has no type entry, N because it is a nat.
TEST_F(PriorTermsTest, AgentsAreTheTermsOfTypeAgent) {
  EXPECT_EQ(agents_among(ctx, {s.cst("b"), i, N, A, a, i}), (std::vector<Term>{i, A, a, i}));
}

TEST_F(PriorTermsTest, AbstractionsAreInstantiatedForEveryAgentCombination) {
  struct Case {
    const char* what;
    Term t;
    std::vector<std::string> expected;
  };
  // With two agents, n agent arguments give 2^n instances, so g(A, N, B) gives 4 and N stays as it
  // is. For g(A, A) the pairs are (a, a), (a, i), (i, a), (i, i); the first binding wins, which
  // yields a, a, i, i.
  const std::vector<Case> cases = {
      {"public-key head", abs("f", {A}), {"pk(f(a))", "pk(f(i))"}},
      {"first argument varies slowest", abs("g", {A, N, B}),
       {"nonce(g(a, N, a))", "nonce(g(a, N, i))", "nonce(g(i, N, a))", "nonce(g(i, N, i))"}},
      {"agents are substituted inside other arguments too", abs("g", {A, s.pair({N, A})}),
       {"nonce(g(a, pair(N,a)))", "nonce(g(i, pair(N,i)))"}},
      {"symmetric-key head", abs("k", {B}), {"sk(k(a))", "sk(k(i))"}},
      {"no agent argument", abs("g", {N}), {}},
      {"agent abstraction, no wrapper", s.agent_abstraction(s.cst("h"), A), {"h(a)", "h(i)"}},
      {"list abstraction, no wrapper", s.list_abstraction(s.cst("l"), std::vector<Term>{N, A}),
       {"l(N, a)", "l(N, i)"}},
      {"the wrapper is dropped and rebuilt by the head's type",
       s.unary(Kind::Nonce, abs("f", {A})), {"pk(f(a))", "pk(f(i))"}},
      {"nonce of an atom gives the atom", s.unary(Kind::Nonce, s.cst("x")), {"x"}},
      {"sk of a pk", s.unary(Kind::Sk, s.unary(Kind::Pk, s.cst("y"))), {"y"}},
      {"other terms are kept", s.pair({A, B}), {"pair(A,B)"}},
      // A repeated variable is bound by its first pair; a constant is never
      // substituted.
      {"repeated agent argument", abs("g", {A, A}),
       {"nonce(g(a, a))", "nonce(g(a, a))", "nonce(g(i, i))", "nonce(g(i, i))"}},
      {"constant agent argument", abs("g", {i}), {"nonce(g(i))", "nonce(g(i))"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(prior({c.t}), c.expected) << c.what;
  }
  // Results are concatenated in term order.
  EXPECT_EQ(prior({a, abs("f", {A}), s.cst("x")}),
            (std::vector<std::string>{"a", "pk(f(a))", "pk(f(i))", "x"}));
  // Without agents there is no value for A, so the abstraction contributes nothing at all.
  EXPECT_TRUE(initialize_terms_to_add_in_prior(ctx, {abs("f", {A})}, {}).empty());
}

TEST_F(PriorTermsTest, InstanceCountIsLimited) {
  // Builds g(A0, ..., An-1) and registers every argument as an agent; an untyped argument would
  // not multiply the count.
  auto with_agent_args = [this](size_t n) {
    std::vector<Term> args;
    for (size_t k = 0; k < n; ++k) args.push_back(s.var("A" + std::to_string(k)));
    for (Term x : args) type("agent", x);
    return abs("g", args);
  };
  Term six = with_agent_args(6), two = with_agent_args(2), many = with_agent_args(40);
  Term plain = s.cst("x");
  // Six agent arguments and ten agents give 10^6 instances. A term without an abstraction adds 1,
  // and a wrapper leaves the count of its content unchanged.
  EXPECT_EQ(count_prior_instances(ctx, {six}, 10), 1'000'000u);
  EXPECT_EQ(count_prior_instances(ctx, {six, plain}, 10), 1'000'001u);
  EXPECT_EQ(count_prior_instances(ctx, {s.unary(Kind::Pk, six)}, 10), 1'000'000u);
  // 100 + 1 + 100 = 201.
  EXPECT_EQ(count_prior_instances(ctx, {two, plain, s.unary(Kind::Nonce, two)}, 10), 201u);
  // With no agents the first term counts 0, g(N) counts 0 for lack of an agent argument, and the
  // plain constant counts 1.
  EXPECT_EQ(count_prior_instances(ctx, {six, abs("g", {N}), plain}, 0), 1u);
  // The full sum would be 1,000,000 + 1 + 1,000,000 = 2,000,001, but the count stops at 1,000,001.
  EXPECT_EQ(count_prior_instances(ctx, {two, plain, two}, 1000), 1'000'001u);
  // Saturates instead of overflowing.
  EXPECT_EQ(count_prior_instances(ctx, {many, many, many}, 1000), kMaxPriorInstances + 1);
  // Unchecked 64-bit arithmetic would go wrong here: 2^64 - 1 raised to the 40th power wraps to 1,
  // so the three terms would seem to give only 3 instances.
  EXPECT_EQ(count_prior_instances(ctx, std::vector<Term>(3, many), ~uint64_t{0}),
            kMaxPriorInstances + 1);

  std::vector<Term> thousand;
  for (int k = 0; k < 1000; ++k) thousand.push_back(s.cst("ag" + std::to_string(k)));
  try {
    // 1000 * 1000 + 1 instances is one more than allowed, so the call must throw rather than build
    // the list.
    initialize_terms_to_add_in_prior(ctx, {two, plain}, thousand);
    ADD_FAILURE();
  } catch (const Failure& f) {
    EXPECT_EQ(f.kind(), FailureKind::TooManyInstances);
  }
}

TEST_F(PriorTermsTest, SortPutsConstantsFirstAndReversesTheRest) {
  Term b = s.cst("b"), fx = s.app("f", std::vector<Term>{s.var("x")}),
       gy = s.app("g", std::vector<Term>{s.var("y")});
  // The constants b and a keep their relative order, while f(x), g(y) comes out as g(y), f(x).
  EXPECT_EQ(strs(order_prior_terms(ctx, {b, fx, a, gy})), (std::vector<std::string>{"b", "a", "g(y)", "f(x)"}));
  EXPECT_TRUE(order_prior_terms(ctx, {}).empty());
}

TEST_F(PriorTermsTest, MessageTermProtectedForTheDummyAgentHidesAbstractions) {
  Term fa = abs("f", {a});
  Term t = s.pair({a, fa});
  // The protecting agent occurs in neither term, so f(a) belongs to someone else. It is replaced
  // by Xf despite Keep, because it sits inside a message.
  EXPECT_EQ(str_term(s, protect_term(ctx, t, s.cst("Tavio"), ForeignFresh::Keep)),
            "pair(agt(a),Xf)");
  EXPECT_EQ(ctx.translation.used_variables.items(), std::vector<Term>{s.var("Xf")});
}

}  // namespace
}  // namespace velor
