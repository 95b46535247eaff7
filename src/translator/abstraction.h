// Abstraction of fresh values: every variable created by an exists clause is
// replaced, once and for all, by a finite abstraction term standing for the
// value that this rule creates for these agents.
#ifndef VELOR_TRANSLATOR_ABSTRACTION_H_
#define VELOR_TRANSLATOR_ABSTRACTION_H_

#include <cstddef>
#include <span>
#include <vector>

#include "core/model.h"
#include "core/run_context.h"

namespace velor {

// propagate_function_symbols: for each rule in order, its exists clauses
// (first to last) give its abstraction substitution m, which is applied to
// the rule's right side and to every later rule, never to earlier rules nor
// to the rule's own left side. A clause gives:
//   AbstractedBy(X, T)  (X, T); T is added to the type table under X's type
//   Equal(X, _)         (X, the default abstraction): with D the default
//                       abstraction of the rule's left state facts and k the
//                       abstraction counter (advanced unless
//                       coarser_abstractions), the name is "default",
//                       "sdefault" (symmetric_key) or "pdefault" (public_key)
//                       followed by |D| and k, and the term is nonce(name(D))
//                       for a text, sk(...) for a symmetric key, pk(...) for a
//                       public key and name(D) for any other type. The term is
//                       normalised (for its registrations) and registered in
//                       the type table under X's type.
// Later rules see the substitutions of all earlier rules, applied one after
// the other; they are kept composed in one substitution so that each rule is
// substituted once.
std::vector<StepRule> propagate_function_symbols(RunContext& ctx,
                                                    const std::vector<StepRule>& rules);

// construct_a_default_abstraction: the agents (and, unless
// coarser_abstractions, the nat constants) of the first state fact's Pair,
// at most 3 with coarser_abstractions, else at most 2000. NoAbstractionDefined
// when there is no state fact or its term is not a Pair.
std::vector<Term> construct_a_default_abstraction(RunContext& ctx,
                                                  const std::vector<WFact>& states);

// extract_agents_plus_nat: walks `terms` in order and selects at most `limit`
// of them: a Const of type agent, or of type nat unless coarser_abstractions;
// any other term of type agent.
std::vector<Term> extract_agents_plus_nat(RunContext& ctx, size_t limit,
                                          std::span<const Term> terms);

}  // namespace velor

#endif  // VELOR_TRANSLATOR_ABSTRACTION_H_
