// The matching test walks terms with an explicit stack and reuses the
// decisions on shared subterms; these tests hold it to a plain recursive
// reading of its rules on terms that share their subterms heavily.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/render.h"
#include "core/run_context.h"
#include "simulator/sim_matching.h"

namespace velor {
namespace {

bool plain_test(RunContext& ctx, Term start, Term a, Term b);

bool plain_typed(RunContext& ctx, Term x, Term u) {
  Term tx = ctx.type_table.type_of(x), tu = ctx.type_table.type_of(u);
  if (tx == tu) return true;
  if (tx != ctx.message) return false;
  ctx.type_table.add(ctx.message, u);
  return true;
}

bool plain_sequence(RunContext& ctx, Term start, std::span<const Term> a,
                    std::span<const Term> b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (!plain_test(ctx, start, a[i], b[i])) return false;
  }
  return a.size() == b.size();
}

bool plain_test(RunContext& ctx, Term start, Term a, Term b) {
  TermStore& s = ctx.terms;
  Kind ka = s.kind(a), kb = s.kind(b);
  if (ka == Kind::Const && kb == Kind::Const) return a == b;
  if (a == start || b == start) return false;
  if (ka == Kind::Var && kb == Kind::Var) {
    Term ta = ctx.type_table.type_of(a), tb = ctx.type_table.type_of(b);
    return ta == tb || ta == ctx.message || tb == ctx.message;
  }
  if (ka == Kind::Var) return plain_typed(ctx, a, b);
  if (kb == Kind::Var) return plain_typed(ctx, b, a);
  if (ka != kb) return false;
  switch (ka) {
    case Kind::Pair:
      return plain_sequence(ctx, start, s.args(a), s.args(b));
    case Kind::StateFact:
      return s.head(a) == s.head(b) && plain_sequence(ctx, start, s.args(a), s.args(b));
    case Kind::Crypt: {
      bool second = plain_test(ctx, start, s.second(a), s.second(b));
      bool first = plain_test(ctx, start, s.first(a), s.first(b));
      return first && second;
    }
    case Kind::Pk:
      return plain_test(ctx, start, s.inner(a), s.inner(b));
    default:
      return false;
  }
}

// Builds the same pool of term pairs in any context: each new pair combines
// earlier pairs, mostly with the same operator on both sides.
struct PairPool {
  PairPool(RunContext& c, uint32_t seed) : ctx(c), s(c.terms), rng(seed) {
    // A message entry before the others, so that registrations can change
    // what the table answers.
    ctx.type_table.add(ctx.message, s.var("Mx"));
    for (const char* n : {"A", "B"}) ctx.type_table.add(s.cst("agent"), s.var(n));
    ctx.type_table.add(s.cst("agent"), s.cst("a"));
    for (const char* n : {"N"}) ctx.type_table.add(s.cst("text"), s.var(n));
    for (const char* n : {"na", "nb"}) ctx.type_table.add(s.cst("text"), s.cst(n));
    static const char* leaves[] = {"A", "B", "N", "M", "a", "na", "nb", "m", "start"};
    for (int i = 0; i < 14; ++i) {
      const char* x = leaves[pick(9)];
      const char* y = pick(3) == 0 ? leaves[pick(9)] : x;
      one.push_back(atom(x));
      two.push_back(atom(y));
      size.push_back(1);
    }
    for (int i = 0; i < 36; ++i) {
      uint32_t n = static_cast<uint32_t>(one.size());
      size_t p = n - 1 - pick(std::min<uint32_t>(n, 3)), q = n - 1 - pick(std::min<uint32_t>(n, 8));
      uint32_t op1 = pick(10);
      uint32_t op2 = pick(12) == 0 ? pick(10) : op1;
      one.push_back(combine(op1, one[p], one[q]));
      two.push_back(combine(op2, two[p], two[q]));
      size.push_back(std::max(grown(op1, size[p], size[q]), grown(op2, size[p], size[q])));
    }
  }
  // The tree size of combine(op, x, y) from those of x and y.
  static double grown(uint32_t op, double x, double y) {
    if (op < 3) return 1 + x + y;
    if (op < 4) return 1 + x;
    if (op < 5) return 1 + 2 * x + y;
    if (op < 8) return 1 + x + y;
    if (op < 9) return 1 + x;
    return 2 + x + y;
  }
  uint32_t pick(uint32_t n) { return static_cast<uint32_t>(rng() % n); }
  Term atom(const char* n) { return n[0] >= 'A' && n[0] <= 'Z' ? s.var(n) : s.cst(n); }
  Term combine(uint32_t op, Term x, Term y) {
    if (op < 3) return s.pair({x, y});
    if (op < 4) return s.pair({x});
    if (op < 5) return s.pair({x, y, x});
    if (op < 8) return s.crypt(x, y);
    if (op < 9) return s.unary(Kind::Pk, x);
    std::vector<Term> args = {x, y};
    return s.state_fact(s.cst(op % 2 ? "h" : "g"), args);
  }
  // What the table answers for every term of the pool.
  std::string types() {
    std::string out;
    for (const auto* side : {&one, &two}) {
      for (Term t : *side) out += str_term(s, ctx.type_table.type_of(t)) + " ";
    }
    return out;
  }

  RunContext& ctx;
  TermStore& s;
  std::mt19937 rng;
  std::vector<Term> one, two;
  std::vector<double> size;  // a bound on the tree size of both terms
};

TEST(MatchingReference, SharedSubtermsGiveThePlainResultsAndTypes) {
  int large = 0;
  constexpr double kPlainBound = 3e4;  // what the plain walk can afford
  for (uint32_t seed = 1; seed <= 120; ++seed) {
    RunContext fast_ctx, plain_ctx;
    PairPool fast(fast_ctx, seed), plain(plain_ctx, seed);
    const Term start = plain_ctx.terms.cst("start");
    // Test the last pairs of the pool (the largest terms), one after the
    // other on the same table.
    for (size_t i = fast.one.size() - 6; i < fast.one.size(); ++i) {
      if (fast.size[i] > kPlainBound) continue;
      large += fast.size[i] > 2000;
      bool got = session_fits(fast_ctx, fast.one[i], fast.two[i]);
      bool want = plain_test(plain_ctx, start, plain.one[i], plain.two[i]);
      ASSERT_EQ(got, want) << "seed " << seed << " pair " << i;
      ASSERT_EQ(fast.types(), plain.types()) << "seed " << seed << " pair " << i;
      // Both directions: the current term may hold the variables.
      got = session_fits(fast_ctx, fast.two[i], fast.one[i]);
      want = plain_test(plain_ctx, start, plain.two[i], plain.one[i]);
      ASSERT_EQ(got, want) << "seed " << seed << " reversed pair " << i;
      ASSERT_EQ(fast.types(), plain.types()) << "seed " << seed << " reversed pair " << i;
    }
  }
  EXPECT_GT(large, 60) << "the pools should hold large shared terms";
}

}  // namespace
}  // namespace velor
