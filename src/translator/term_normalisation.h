// Term normalisation and signature collection: rewrites a term into the form
// the completion tool accepts and records what the output must declare.
#ifndef VELOR_TRANSLATOR_TERM_NORMALISATION_H_
#define VELOR_TRANSLATOR_TERM_NORMALISATION_H_

#include <span>

#include "core/run_context.h"

namespace velor {

// Registers the variables, constants and function symbols of a term.
// Digit constants get their letter names, a one-element Pair collapses to its
// element, and with two_agents_only agents and keys collapse to their
// representatives. Registers variables, constants, symbols and initial terms
// in `ctx` (a node's symbol before its children; sequence elements last to
// first; the second field of Crypt/Scrypt/Apply first; a result into
// initial_terms after its children).
Term normalise_term(RunContext& ctx, Term t);

// normalise_term of pair(items), without building the Pair when it collapses
// (one item) or nests (three or more).
Term normalise_sequence(RunContext& ctx, std::span<const Term> items);

// Registers a constant term: into initial_terms, (name, 0) into the operator
// signature, into used_constants.
void register_constant(RunContext& ctx, Term c);

}  // namespace velor

#endif  // VELOR_TRANSLATOR_TERM_NORMALISATION_H_
