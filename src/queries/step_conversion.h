// Conversion of parsed steps into the two-sided rule form of the translation.
#ifndef VELOR_QUERIES_STEP_CONVERSION_H_
#define VELOR_QUERIES_STEP_CONVERSION_H_

#include <vector>

#include "core/model.h"
#include "core/run_context.h"

namespace velor {

// The right side of a rule: (state facts, sent terms, secret facts). When
// there are secret facts, each receives the members of its set: the contains
// facts of the same side are grouped by set (group_contains) and a secret
// over the set S gets the elements of the first group of S appended to its
// members. Witness, request, gives and contains facts are not carried over.
StepRule::Right transform_term_if(const TermIF& rhs);

// transform_step_if: ((left states, left knowledge, exists clauses),
// transform_term_if(right side)).
StepRule transform_step_if(RunContext& ctx, const StepIF& step);

// transform_step_if_proof_mode, the proof-mode conversion: as transform_step_if, but a
// rule that receives nothing receives the variable Vunk, and a rule that then
// also sends nothing sends Vunk as well.
StepRule transform_step_if_proof_mode(RunContext& ctx, const StepIF& step);

}  // namespace velor

#endif  // VELOR_QUERIES_STEP_CONVERSION_H_
