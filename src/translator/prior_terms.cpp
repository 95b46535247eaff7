#include "translator/prior_terms.h"

#include <cstdint>

#include "core/failure.h"
#include "translator/substitution.h"

namespace velor {

namespace {

bool is_agent(RunContext& ctx, Term t) {
  Term type = ctx.type_table.type_of(t);
  const TermStore& s = ctx.terms;
  // The kind is tested first so that a compound type is turned away before its name is read.
  return s.kind(type) == Kind::Const && s.name(type) == "agent";
}

// The term under any nonce, sk and pk wrappers.
Term unwrapped(const TermStore& s, Term t) {
  for (;;) {
    Kind k = s.kind(t);
    if (!is_key_or_nonce(k)) return t;
    t = s.inner(t);
  }
}

// The arguments of an abstraction term of agent type, in order.
std::vector<Term> agent_arguments(RunContext& ctx, Term t) {
  // A repeated argument is listed each time and gets its own odometer place: f(A, A) over agents a
  // and b yields f(a, a) twice, then f(b, b) twice, matching the count of 4.
  std::vector<Term> out;
  for (Term a : ctx.terms.args(t)) {
    if (is_agent(ctx, a)) out.push_back(a);
  }
  return out;
}

// The instances of the abstraction term t for every combination of agents.
void instantiate(RunContext& ctx, Term t, const std::vector<Term>& agents,
                 std::vector<Term>& out) {
  TermStore& s = ctx.terms;
  const std::vector<Term> agent_args = agent_arguments(ctx, t);
  if (agent_args.empty() || agents.empty()) return;
  const Kind k = s.kind(t);
  const Term head = s.head(t);
  Kind wrapper = Kind::Abstraction;  // none
  if (k == Kind::Abstraction) {
    Term type = ctx.type_table.type_of(head);
    const bool named = s.kind(type) == Kind::Const;
    if (named && s.name(type) == "public_key") wrapper = Kind::Pk;
    else if (named && s.name(type) == "symmetric_key") wrapper = Kind::Sk;
    else wrapper = Kind::Nonce;
  }
  const auto a = s.args(t);
  const std::vector<Term> args(a.begin(), a.end());
  // An argument that is itself an agent variable takes the agent of the first
  // pair binding it; another atom is left alone; only a compound argument
  // needs the general substitution.
  constexpr size_t kAtom = SIZE_MAX, kCompound = SIZE_MAX - 1;
  std::vector<size_t> binding(args.size(), kAtom);
  bool compound = false;
  for (size_t p = 0; p < args.size(); ++p) {
    const Kind ak = s.kind(args[p]);
    if (ak == Kind::Var) {
      for (size_t j = 0; j < agent_args.size(); ++j) {
        if (agent_args[j] == args[p]) {
          binding[p] = j;
          break;
        }
      }
    } else if (!is_atom(ak)) {
      binding[p] = kCompound;
      compound = true;
    }
  }
  // An odometer over the agents, the last agent argument turning fastest.
  std::vector<size_t> choice(agent_args.size(), 0);
  Subst sigma(agent_args.size());
  std::vector<Term> inst(args.size());
  for (;;) {
    if (compound) {
      for (size_t j = 0; j < agent_args.size(); ++j) sigma[j] = {agent_args[j], agents[choice[j]]};
      const SubstIndex index(sigma);
      for (size_t p = 0; p < args.size(); ++p) {
        if (binding[p] == kCompound) inst[p] = apply_term(s, index, args[p]);
      }
    }
    for (size_t p = 0; p < args.size(); ++p) {
      const size_t b = binding[p];
      if (b == kAtom) inst[p] = args[p];
      else if (b != kCompound) inst[p] = agents[choice[b]];
    }
    Term r = s.headed(k, head, inst);
    out.push_back(wrapper == Kind::Abstraction ? r : s.unary(wrapper, r));
    size_t j = agent_args.size();
    while (j > 0 && ++choice[j - 1] == agents.size()) choice[--j] = 0;
    if (j == 0) return;
    if (j < agent_args.size()) ctx.poll_bounds();
  }
}

}  // namespace

std::vector<Term> agents_among(RunContext& ctx, const std::vector<Term>& terms) {
  std::vector<Term> out;
  for (Term t : terms) {
    if (is_agent(ctx, t)) out.push_back(t);
  }
  return out;
}

uint64_t count_prior_instances(RunContext& ctx, const std::vector<Term>& terms,
                               uint64_t agent_count) {
  const uint64_t cap = kMaxPriorInstances + 1;
  uint64_t total = 0;
  for (Term t : terms) {
    Term u = unwrapped(ctx.terms, t);
    uint64_t n = 1;
    if (is_abstraction(ctx.terms.kind(u))) {
      size_t m = 0;
      for (Term a : ctx.terms.args(u)) m += is_agent(ctx, a) ? 1 : 0;
      if (m == 0 || agent_count == 0) {
        n = 0;
      } else {
        for (size_t i = 0; i < m && n < cap; ++i) {
          n = n > cap / agent_count ? cap : n * agent_count;
        }
      }
    }
    total = total > cap - n ? cap : total + n;
  }
  return total;
}

std::vector<Term> initialize_terms_to_add_in_prior(RunContext& ctx,
                                                   const std::vector<Term>& terms,
                                                   const std::vector<Term>& agents) {
  const uint64_t count = count_prior_instances(ctx, terms, agents.size());
  if (count > kMaxPriorInstances) throw Failure(FailureKind::TooManyInstances);
  std::vector<Term> out;
  out.reserve(count);
  // Each instance is a new term, most of them wrapped in a second one; the
  // initial automaton then builds about three terms from each: the node
  // array is made large enough for those too, so that it does not move (a
  // copy, and its old pages touched for nothing) before the automaton.
  ctx.terms.reserve(ctx.terms.size() + 5 * count);
  ctx.terms.reserve_index(count);
  for (Term t : terms) {
    Term u = unwrapped(ctx.terms, t);
    if (is_abstraction(ctx.terms.kind(u))) {
      instantiate(ctx, u, agents, out);
    } else {
      out.push_back(u);
    }
  }
  return out;
}

// For constants a, b and other terms f, g, the input f, a, g, b becomes a, b, g, f. Ordering has
// to precede protection, since a wrapped constant is no longer a Const and would land among the
// others.
std::vector<Term> order_prior_terms(RunContext& ctx, const std::vector<Term>& terms) {
  std::vector<Term> out;
  std::vector<Term> others;
  out.reserve(terms.size());
  for (Term t : terms) {
    (ctx.terms.kind(t) == Kind::Const ? out : others).push_back(t);
  }
  out.insert(out.end(), others.rbegin(), others.rend());
  return out;
}

}  // namespace velor
