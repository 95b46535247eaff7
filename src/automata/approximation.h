// The approximation function: for every rewrite rule, the normalisation of
// its right-hand side into fresh variables x<n>, which keeps completion
// finite. The two structs below need no compiled code of their own, so the
// output writer can use them without linking this subsystem.
#ifndef VELOR_AUTOMATA_APPROXIMATION_H_
#define VELOR_AUTOMATA_APPROXIMATION_H_

#include <string>
#include <vector>

#include "core/model.h"
#include "core/run_context.h"

namespace velor {

// ((term, top), normalisation rules): the simplified right term of one rule,
// the result of normalising it, and the NormRule terms made meanwhile, in the
// order they were made.
struct ApproximationRule {
  Term term;
  Term top;
  std::vector<Term> rules;
};

struct ApproximationFunction {
  std::vector<ApproximationRule> rules;  // one per rewrite rule, in rule order
  std::vector<std::string> variables;    // variable_names, newest first
  std::vector<Term> final_states;        // qnet, qstate
};

// simplify_term: replaces every protect(a) by protect(x<n>) and every typed
// value agt/msg/nonce/sk/pk/nat/func/text(a) by a new variable x<n>, each
// occurrence its own; the second field of crypt, scrypt and apply and the
// last item of a sequence go first. Throws Failure(ConstantNotProtected) on
// a constant and Failure(AbstractionNotProtected) on an abstraction term.
Term simplify_term(RunContext& ctx, Term t);

// normalize_one_term: the top of t, appending one NormRule per operator node
// to ctx.approximation.pending_rules in post-order (two fields first then second,
// sequences last to first): op(tops)->x<n> for operators, head(tops)->
// brenvale for a state fact (counter advances, no name), iknows(top)->qnet
// for iknows (a variable is taken and declared but not used). Variables,
// fresh atoms, agt, rules, compound types and App terms are their own top.
Term normalize_one_term(RunContext& ctx, Term t);

// build_the_approximation_function:
//   1. simplify the right terms of the rules, the last rule first;
//   2. normalise them, the first rule first, each with its own rules;
//   3. return them with the declared variable names and [qnet; qstate].
ApproximationFunction build_the_approximation_function(RunContext& ctx,
                                                       const std::vector<FinalRule>& rules);

}  // namespace velor

#endif  // VELOR_AUTOMATA_APPROXIMATION_H_
