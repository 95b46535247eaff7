// Term normalisation and signature collection: rewrites a term into the form
// the completion tool accepts and records what the output must declare.
#ifndef VELOR_TRANSLATOR_TERM_NORMALISATION_H_
#define VELOR_TRANSLATOR_TERM_NORMALISATION_H_

#include <span>
#include <unordered_set>

#include "core/run_context.h"

namespace velor {

// The first initial state's intruder knowledge, as term normalisation asks
// it: under --2AgentsOnly a key becomes the intruder's representative when
// the intruder knows it (a public key: its inverse). Made empty, it knows
// nothing, as for the stages that run before the initial state is matched.
// REQUIRES: the terms outlive it.
class InitialKnowledge {
 public:
  InitialKnowledge() = default;
  explicit InitialKnowledge(std::span<const Term> iknows) : iknows_(iknows) {}

  // Whether it holds t (indexed on the first question).
  bool holds(Term t) const;

 private:
  std::span<const Term> iknows_;
  mutable std::unordered_set<Term, TermHash> index_;
  mutable bool indexed_ = false;
};

// Registers the variables, constants and function symbols of a term.
// Digit constants get their letter names, a one-element Pair collapses to its
// element, and with two_agents_only agents and keys collapse to their
// representatives. Registers variables, constants, symbols and initial terms
// in `ctx` (a node's symbol before its children; sequence elements last to
// first; the second field of Crypt/Scrypt/Apply first; a result into
// initial_terms after its children). `known` decides the representatives
// of keys.
Term normalise_term(RunContext& ctx, Term t, const InitialKnowledge& known);

// normalise_term of pair(items), without building the Pair when it collapses
// (one item) or nests (three or more).
Term normalise_sequence(RunContext& ctx, std::span<const Term> items,
                        const InitialKnowledge& known);

// Registers a constant term: into initial_terms, (name, 0) into the operator
// signature, into used_constants.
void register_constant(RunContext& ctx, Term c);

}  // namespace velor

#endif  // VELOR_TRANSLATOR_TERM_NORMALISATION_H_
