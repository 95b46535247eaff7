// Step and initial-state normalisation: the first transformation of the
// rules and of the initial state. Every rule keeps one state fact per side and
// every state fact loses its last argument; in proof mode the arguments of
// type bool go as well. Only the first initial state survives.
#ifndef VELOR_TRANSLATOR_STEP_NORMALISATION_H_
#define VELOR_TRANSLATOR_STEP_NORMALISATION_H_

#include <vector>

#include "core/model.h"
#include "core/run_context.h"

namespace velor {

struct NormalisedSpec {
  std::vector<StepRule> rules;
  std::vector<InitialState> inits;  // holds exactly one
};

// remove_in_state, in normal mode and in proof mode.
// Checks, in this order, stopping at the first that fails:
//   there is an initial state          "Error function get_first: empty list"
//   for each rule in order:
//     the left side has a state fact   "Error function get_first: empty list"
//     the right side has one           "Error function get_first: empty list"
//     the left first fact is a Pair    "Error function modify_steps"
//     the right first fact is a Pair   "Error function modify_steps"
//   each fact of the initial state is a Pair
//                                      "Error function modify_initial_state: bad type "
// Each rule side keeps only its first state fact, whose Pair loses its last
// element (then, in proof mode, every element of type bool). Every state fact
// of the first initial state is shortened the same way; its knowledge and
// secrets are kept; the other initial states are dropped.
NormalisedSpec remove_in_state(RunContext& ctx, const std::vector<StepRule>& rules,
                               const std::vector<InitialState>& inits, Mode mode);
// The same, taking the rules' terms and clauses instead of copying them (the
// rules are left valid but unspecified).
NormalisedSpec remove_in_state(RunContext& ctx, std::vector<StepRule>&& rules,
                               const std::vector<InitialState>& inits, Mode mode);

}  // namespace velor

#endif  // VELOR_TRANSLATOR_STEP_NORMALISATION_H_
