// Whether a completed automaton recognises a ground term in a given state:
// the states of each subterm, bottom-up, through the transitions alone (the
// automaton keeps its transitions saturated along its epsilon transitions).
#ifndef VELOR_CHECK_GROUND_MEMBERSHIP_H_
#define VELOR_CHECK_GROUND_MEMBERSHIP_H_

#include <vector>

#include "check/automaton.h"
#include "check/ground_rewriter.h"

namespace velor::check {

// The states `a` takes `t` to, ascending.
std::vector<State> ground_states(const Automaton& a, const PlainTerm& t);

bool recognises(const Automaton& a, const PlainTerm& t, State q);

}  // namespace velor::check

#endif  // VELOR_CHECK_GROUND_MEMBERSHIP_H_
