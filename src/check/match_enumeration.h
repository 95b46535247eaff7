// Every match of a left-hand side in the automaton, found the plain way:
// every transition at every symbol node, every state a variable may take.
// It takes no shortcut (no widening, wildcard, first match per binding or
// lookahead), so it serves as the reference the fast matcher and the
// completion's result are checked against, and as the source of the
// matches a verdict is computed from.
#ifndef VELOR_CHECK_MATCH_ENUMERATION_H_
#define VELOR_CHECK_MATCH_ENUMERATION_H_

#include <cstddef>
#include <functional>

#include "check/automaton.h"
#include "check/intersection.h"
#include "check/matching.h"

namespace velor::check {

struct EnumerationOptions {
  // Only the matches whose root is this state; -1: every state.
  State root = -1;
  // A variable at a place in state p takes p, and, when set, also every
  // state that reaches p through epsilon transitions (each of those is a
  // match too, with a smaller language).
  bool epsilon_sources = false;
  // The choices (a transition at a node, a state at a variable) the
  // enumeration may try before it gives up.
  size_t budget = SIZE_MAX;
  // Called every kPollEvery choices; returning false stops the enumeration
  // (a clock or memory check).
  std::function<bool()> poll;
  static constexpr size_t kPollEvery = 4096;
};

enum class EnumerationEnd {
  Complete,  // every match was reported
  Stopped,   // the sink or the poll asked to stop
  Budget,    // the budget ran out
};

struct EnumerationResult {
  EnumerationEnd end = EnumerationEnd::Complete;
  size_t matches = 0;  // matches reported
  size_t choices = 0;  // choices tried
};

// Reports every match of `t` in `a`: a root state q, a transition per
// symbol node (Match::used, -1 at leaves) forming a run of t into q, and per
// variable slot the state at each of its occurrences (Match::occurrences, in
// preorder). A slot's states are kept only when some term is recognised by
// all of them (for a single state: when it recognises some term), decided by
// `x`; a variable occurring several times thus gets one state per occurrence.
// Match::wild holds empty spans. The sink returns false to stop.
//
// A combination is dropped as soon as one slot's states have an empty
// intersection: adding states only shrinks it, so no reported match is lost.
// The depth of the search is the size of `t`, on an explicit stack.
// REQUIRES: the automaton does not change during the call.
EnumerationResult enumerate_matches(const Automaton& a, Intersections& x, const FlatTerm& t,
                                    const std::function<bool(const Match&)>& sink,
                                    const EnumerationOptions& options = {});

}  // namespace velor::check

#endif  // VELOR_CHECK_MATCH_ENUMERATION_H_
