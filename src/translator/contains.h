// The contains facts of the initial state rewritten over the rules' own
// variables, and the members of the secret facts filled from them.
#ifndef VELOR_TRANSLATOR_CONTAINS_H_
#define VELOR_TRANSLATOR_CONTAINS_H_

#include <utility>
#include <vector>

#include "core/model.h"
#include "core/run_context.h"

namespace velor {

// fix_the_contains: for each group (E, s) in order, and for each substitution
// in order that has s as the image of some variable: the group (V, v), where
// v is the first variable mapped to s and V the first variables mapped to the
// elements of E, in E's order (elements that are no image are skipped). No
// group at all, or a condition that is no ContainsGroup, is an internal error.
std::vector<Condition> fix_the_contains(RunContext& ctx,
                                        const std::vector<Subst>& substitutions,
                                        const std::vector<Condition>& groups);

// update_secret_agents: the rules of A and of B, in order, each secret fact
// whose set equals the set of some group taking the elements of the first
// such group as its members; the other secret facts are kept as they are.
std::pair<std::vector<SessionRule>, std::vector<SessionRule>> update_secret_agents(
    RunContext& ctx, const std::vector<SessionRule>& A,
    const std::vector<SessionRule>& B, const std::vector<Condition>& groups);

}  // namespace velor

#endif  // VELOR_TRANSLATOR_CONTAINS_H_
