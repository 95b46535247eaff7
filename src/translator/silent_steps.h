// Merging of silent steps: a step that sends nothing is joined with the step
// that continues it from its resulting state without receiving anything.
#ifndef VELOR_TRANSLATOR_SILENT_STEPS_H_
#define VELOR_TRANSLATOR_SILENT_STEPS_H_

#include <vector>

#include "core/model.h"
#include "core/run_context.h"

namespace velor {

// What find_super returns about the first candidate: its right side, its
// exists clauses and the bindings that make its left state match. All empty
// when there is no candidate.
struct SuperMatch {
  std::vector<WFact> states;
  std::vector<Term> sent;
  std::vector<Secret> secrets;
  std::vector<Condition> exists;
  Subst subst;
};

// find_super: the first rule of R, in order, that receives nothing and whose
// first left state term passes rule_fits against the
// term of st's first fact (the candidate's term first); the bindings are
// super_unification of the same two terms in the same order.
SuperMatch find_super(const TermStore& s, const std::vector<WFact>& st,
                      const std::vector<StepRule>& R);

// merge_silent_steps, called with L = R = the step rules. For each rule of L, in
// order:
//   it sends nothing and find_super finds a candidate for its right state:
//     its right side becomes the candidate's right side (state and sent terms
//     substituted, only the first state fact kept), its own secrets substituted
//     followed by the candidate's secrets as they are; the candidate's exists
//     clauses are appended to its own;
//   it sends nothing and there is no candidate: kept unchanged;
//   it sends something but receives nothing: dropped (merged into the rule
//     before it);
//   otherwise: kept unchanged.
// Merging is one level deep; the candidate may be the rule itself.
std::vector<StepRule> merge_silent_steps(RunContext& ctx, const std::vector<StepRule>& L,
                                      const std::vector<StepRule>& R);

}  // namespace velor

#endif  // VELOR_TRANSLATOR_SILENT_STEPS_H_
