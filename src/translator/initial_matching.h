// Matching the state facts of the initial state against the rules: every
// initial state fact selects the first rule that can start from it.
#ifndef VELOR_TRANSLATOR_INITIAL_MATCHING_H_
#define VELOR_TRANSLATOR_INITIAL_MATCHING_H_

#include <vector>

#include "core/model.h"
#include "core/run_context.h"
#include "translator/term_normalisation.h"

namespace velor {

// construct_new_rule: the session form of a step rule. With h the state
// symbol of the left state fact, a the rest of its Pair and b the rest of the
// right state fact's Pair:
//   left:  (h(a'), iknows(pair(received)), exists), a' = a with each element
//          normalised, first to last (`known` deciding the keys)
//   right: (h(b), iknows(pair(sent)), secrets)
// The message terms are left as they are (a one-term or empty pair stays).
// Both first state facts must hold a non-empty Pair (internal error
// otherwise).
SessionRule construct_new_rule(RunContext& ctx, const StepRule& rule,
                               const InitialKnowledge& known);

// find_a_unifiable_rule_for_each: for each fact t of S, from the last to the
// first, the first rule of R whose first left state term p passes
// rule_fits(t, p) gives:
//   construct_new_rule of the rule (normalising its left state);
//   super_unification(p, t), put in front of the substitutions;
//   the session rule, put in front of the session rules unless an equal
//   rule is already there;
//   rule_match(t, p), for its type-table registrations.
// Both lists thus come in the order of S. Reaching a rule without left
// state fact is Failure(SomethingIsWrong, "In function
// find_a_unifiable_rule_for_each"); a fact that no rule passes is
// Failure(NoRuleUnifiable, "There is no rule from the transitions section
// which can be unified to " + the printed fact term).
struct InitialMatches {
  std::vector<SessionRule> session_rules;  // the initial session rules
  std::vector<Subst> substitutions;        // one per fact of S
};
InitialMatches find_a_unifiable_rule_for_each(RunContext& ctx, const std::vector<WFact>& S,
                                              const std::vector<StepRule>& R,
                                              const InitialKnowledge& known);

}  // namespace velor

#endif  // VELOR_TRANSLATOR_INITIAL_MATCHING_H_
