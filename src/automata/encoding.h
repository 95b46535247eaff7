// Automaton term encoding: states are constants ("qnet", "qstate", "q7",
// "qa", "qagt3", "qagti", "qfintrus"), transitions are Transition terms
// lhs->rhs and normalisation rules are NormRule terms. The initial automaton
// records which term already has which transition in two append-only tables
// of the run context, prior_table and transition_table, both hash-indexed.
#ifndef VELOR_AUTOMATA_ENCODING_H_
#define VELOR_AUTOMATA_ENCODING_H_

#include <string>
#include <utility>
#include <vector>

#include "core/model.h"
#include "core/run_context.h"

namespace velor {

// is_already_translated_in_transition: the transition of the first entry of
// transition_table, then of prior_table, whose key is t and whose transition
// does not go into the constant qnet; (false, Error->Error) when there is
// none. Constant time: the tables are indexed, and entries appended since the
// last lookup are indexed first.
std::pair<bool, Term> is_already_translated_in_transition(RunContext& ctx, Term t);
// The same, given the constant qnet.
std::pair<bool, Term> is_already_translated_in_transition(RunContext& ctx, Term t, Term qnet);

// The same answer without the Error->Error term: the transition found, or an
// invalid term when there is none.
Term translated_transition(RunContext& ctx, Term t, Term qnet);

// The right-hand side of the first prior_table transition whose left-hand
// side is `lhs`, a nonce, sk or text term over a state (hash-indexed, same
// answer as the walk in table order); `qnet` is the constant qnet.
std::pair<bool, Term> first_prior_with_lhs(RunContext& ctx, Term lhs, Term qnet);

// operator_declaration: an operator declaration "name:arity", e.g. crypt:2.
std::string operator_declaration(const std::pair<std::string, int>& decl);

// count_participants: the number of distinct state symbols heading the
// left terms of the rules; rules whose left term is not a state fact count
// nothing.
int count_participants(const TermStore& s, const std::vector<FinalRule>& rules);

}  // namespace velor

#endif  // VELOR_AUTOMATA_ENCODING_H_
