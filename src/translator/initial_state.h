// The initial state facts as the state terms of the initial configuration.
#ifndef VELOR_TRANSLATOR_INITIAL_STATE_H_
#define VELOR_TRANSLATOR_INITIAL_STATE_H_

#include <vector>

#include "core/model.h"
#include "core/run_context.h"
#include "translator/term_normalisation.h"

namespace velor {

// The dummy constant standing for a variable of the simple type `type` left
// in an initial state ("dummy_agent" for agent, ...), or an invalid term when
// the type has none (other simple types, compound types).
Term dummy_constant_for(RunContext& ctx, Term type);

// simplify_initial_state_when_there_are_variables. For each fact
// (number, pair(s, a1, ..., an)), first to last, every argument is replaced:
// a variable of a type with a dummy constant by that constant (which enters
// the type table under the variable's type, the operator signature with arity
// 0 and used_constants), any other term by its normalised form (`known`
// deciding the keys). Once every
// fact is replaced, the replaced arguments are protected with the agent
// kInitialStateAgent, foreign fresh values kept, the facts taken last to
// first and the arguments of one fact first to last. The state symbol is kept. A fact that is no non-empty
// Pair is an internal error.
std::vector<WFact> simplify_initial_state_when_there_are_variables(
    RunContext& ctx, const std::vector<WFact>& facts, const InitialKnowledge& known);

// update_and_transform_initial_state: for each fact (number, pair(s, a1..an))
// in order, registers (s, n + 1) and gives s(a1, ..., an, iknows(text(start))).
std::vector<Term> update_and_transform_initial_state(RunContext& ctx,
                                                     const std::vector<WFact>& facts);

}  // namespace velor

#endif  // VELOR_TRANSLATOR_INITIAL_STATE_H_
