// Every match of a left-hand side in a completed automaton, found afresh:
// no widening, no wildcard and no first-of-binding cut, so that a match the
// completion had joined already (and so made no step for) is found as well.
// Firing and the instances of a secret are read from these matches only.
#ifndef VELOR_CHECK_FRESH_MATCHES_H_
#define VELOR_CHECK_FRESH_MATCHES_H_

#include <cstdint>
#include <functional>
#include <vector>

#include "check/automaton.h"
#include "check/intersection.h"
#include "check/matching.h"

namespace velor::check {

// One match: the state its root reaches and, per variable slot, the state
// at each occurrence (their languages meet).
struct FreshMatch {
  State root = 0;
  std::vector<std::vector<State>> occurrences;
};

// Returns false to stop.
using FreshSink = std::function<bool(const FreshMatch&)>;

// Calls `sink` with every match of `t` whose root reaches some state, each
// root state in turn. Returns false when the sink stopped it. The plain
// enumerator finds them; when a root's matches need more choices than its
// budget, the matcher (without widening, wildcards or cut) enumerates that
// root's matches again, so the sink may see a match twice.
bool each_fresh_match(const Automaton& a, Intersections& x, const FlatTerm& t, const FreshSink& sink);

// The same with the root at state q only.
bool each_fresh_match_at(const Automaton& a, Intersections& x, const FlatTerm& t, State q,
                         const FreshSink& sink);

// One match per distinct binding of the variables of `slots` (a bit per
// slot) at their first occurrences, with every root state: the states of
// those first occurrences are every state they take in some match, while
// the other occurrences show one way only. Returns false when the sink
// stopped it, or when the term has more than 64 variables (nothing done).
bool each_fresh_binding(const Automaton& a, Intersections& x, const FlatTerm& t, uint64_t slots,
                        const FreshSink& sink);

// Whether `t` has any match.
bool has_fresh_match(const Automaton& a, Intersections& x, const FlatTerm& t);

}  // namespace velor::check

#endif  // VELOR_CHECK_FRESH_MATCHES_H_
