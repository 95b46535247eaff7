// What brought a transition into the automaton: the completion steps it
// depends on, followed through the transitions each step matched, the
// epsilon transitions copies were made along and the intersections that
// non-left-linear matches relied on.
#ifndef VELOR_CHECK_WITNESS_H_
#define VELOR_CHECK_WITNESS_H_

#include <string>
#include <vector>

#include "check/completion.h"
#include "check/timbuk.h"

namespace velor::check {

// The completion steps the transitions `seed` and the non-empty tuples
// `tuples` depend on, ascending (the order they were made in).
std::vector<int32_t> witness_steps(Completion& c, const std::vector<TransitionId>& seed,
                                   const std::vector<TupleId>& tuples);

// Transitions that show a non-empty tuple: its proof, all the way down.
void tuple_transitions(Intersections& x, TupleId t, std::vector<TransitionId>* out);

// A term every state of non-empty tuple `t` recognises, cut after
// `max_bytes` bytes ("..." marks the cut).
std::string tuple_term(const TimbukFile& f, Completion& c, TupleId t, size_t max_bytes = 2000);

// "f(q1,q2) -> q" for a transition.
std::string transition_text(const TimbukFile& f, const Automaton& a, TransitionId t);

}  // namespace velor::check

#endif  // VELOR_CHECK_WITNESS_H_
