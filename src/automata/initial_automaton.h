// The initial tree automaton: gives a state to every term known from the
// start and turns the initial configuration into transitions into qstate
// (agent states) and qnet (the intruder's knowledge).
#ifndef VELOR_AUTOMATA_INITIAL_AUTOMATON_H_
#define VELOR_AUTOMATA_INITIAL_AUTOMATON_H_

#include <vector>

#include "automata/automaton_tables.h"
#include "core/run_context.h"

namespace velor {

struct InitialAutomaton {
  std::vector<Term> prior;         // the prior_table transitions, table order
  std::vector<Term> transitions;   // every transition of the automaton
  std::vector<Term> states;        // every right-hand side, once; ends qstate, qnet
  std::vector<Term> final_states;  // qnet, qstate
};

// normalize_one_term_TA: the state of t. A term that already has a
// transition not going into qnet (transition_table searched before
// prior_table) keeps its state; otherwise its children are normalised first
// (two fields first then second, sequences last to first), the parent takes
// the next number of automaton_tables(ctx).state_counter where it needs one, and its entry is
// appended to prior_table (atoms, abstractions, typed values) or
// transition_table (operators, state facts, iknows, knowledge entries).
// Throws Failure(NoVariableShouldBeHere, text) on a variable, after writing
// the text to the context's output stream.
Term normalize_one_term_ta(RunContext& ctx, Term t);

// parametrize_the_initial_state:
//   1. normalise the prior terms, first to last;
//   2. turn each configuration term into one unregistered transition: a state
//      fact head(args) gives head(states of args, first to last)->qstate, any
//      other term t gives iknows(state of t)->qnet;
//   3. states = the right-hand sides of prior_table then transition_table,
//      then qstate and qnet, the last occurrence of each kept;
//   4. transitions = transition_table, the qnet combination transitions
//      (apply, exp, scrypt, crypt as the flags say, then pair and iknows),
//      the configuration transitions, prior_table.
// Throws Failure(TableEntryNotTransition) when a table entry holds no transition.
InitialAutomaton parametrize_the_initial_state(RunContext& ctx,
                                               const std::vector<Term>& prior_terms,
                                               const std::vector<Term>& initial_configuration);

}  // namespace velor

#endif  // VELOR_AUTOMATA_INITIAL_AUTOMATON_H_
