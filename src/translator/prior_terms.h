// The prior terms of the initial automaton: the initial terms with every
// abstraction term instantiated for every combination of agents.
#ifndef VELOR_TRANSLATOR_PRIOR_TERMS_H_
#define VELOR_TRANSLATOR_PRIOR_TERMS_H_

#include <cstdint>
#include <vector>

#include "core/run_context.h"

namespace velor {

// The most prior terms one run may build.
inline constexpr uint64_t kMaxPriorInstances = 1'000'000;

// agents_among: the terms whose type is agent, in order.
std::vector<Term> agents_among(RunContext& ctx, const std::vector<Term>& terms);

// The number of terms initialize_terms_to_add_in_prior gives for `terms` and
// `agent_count` agents: an abstraction term counts agent_count raised to the
// number of its agent arguments (0 when either is 0), a nonce, sk or pk term
// what its inner term counts, any other term 1. The sum saturates at
// kMaxPriorInstances + 1, so any result above the limit means "too many".
uint64_t count_prior_instances(RunContext& ctx, const std::vector<Term>& terms,
                               uint64_t agent_count);

// initialize_terms_to_add_in_prior: for each term in order, the results
// concatenated:
//   Abstraction f(args), ListAbstraction f(args), AgentAbstraction f(a)
//     one instance per agent substitution: the agent arguments (variables and
//     constants) are bound to every combination of `agents`, the first
//     argument varying slowest, and the substitution applied to the
//     arguments; an Abstraction is wrapped by the type of f (public_key: pk,
//     symmetric_key: sk, otherwise nonce), the other two are not; no agent
//     argument or no agent gives nothing
//   nonce(u), sk(u), pk(u)  the result for u
//   anything else  the term itself.
// Throws Failure(TooManyInstances) before building anything when the result
// would hold more than kMaxPriorInstances terms. Linear in its output.
std::vector<Term> initialize_terms_to_add_in_prior(RunContext& ctx,
                                                   const std::vector<Term>& terms,
                                                   const std::vector<Term>& agents);

// order_prior_terms with an empty accumulator: the constants in their order, then the
// other terms in reverse order.
std::vector<Term> order_prior_terms(RunContext& ctx, const std::vector<Term>& terms);

}  // namespace velor

#endif  // VELOR_TRANSLATOR_PRIOR_TERMS_H_
