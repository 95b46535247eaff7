// Relabelling: every variable of a rule gets the name of its role appended,
// so that the variables of different roles never clash once all rules share
// one rewriting system; with two_agents_only every honest agent constant also
// becomes the constant "a".
#ifndef VELOR_TRANSLATOR_RELABELLING_H_
#define VELOR_TRANSLATOR_RELABELLING_H_

#include <string_view>
#include <vector>

#include "core/model.h"
#include "core/run_context.h"

namespace velor {

// relabel_the_entire_trs: rule by rule, the suffix is the name of the state
// symbol of the rule's first left state fact (get_the_name_role). Relabelled,
// in this order: the left state facts, the right state facts (each side keeps
// only its first fact; "Error: Empty State" without one), the received terms,
// the sent terms, the exists clauses (first to last) and the secret facts
// (first to last).
std::vector<StepRule> relabel_the_entire_trs(RunContext& ctx, const std::vector<StepRule>& rules);

// relabel_variables_in_term. By alternative:
//   Var X                  Var X·suffix, added to the type table under the
//                          type of X (at every occurrence)
//   Const of type agent    "a" when two_agents_only and it is not "i";
//                          itself otherwise
//   Pair, Xor, Exp, App    the elements, last to first
//   Crypt, Scrypt, Apply   both fields, the second first
//   Inv                    its field
//   Abstraction            the arguments, last to first; the head is kept
//   anything else          unchanged, not searched
Term relabel_term(RunContext& ctx, std::string_view suffix, Term t);

// relabel_variables_in_conditionIF: Equal, NotEqual and AbstractedBy keep
// their alternative with both terms relabelled, the second first; any other
// alternative is an internal error.
Condition relabel_condition(RunContext& ctx, std::string_view suffix, const Condition& c);

// The members (first to last), then the set, then the
// term; the label is kept.
Secret relabel_secret(RunContext& ctx, std::string_view suffix, const Secret& s);

}  // namespace velor

#endif  // VELOR_TRANSLATOR_RELABELLING_H_
