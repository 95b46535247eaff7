#include "check/fresh_matches.h"

#include <algorithm>

namespace velor::check {

namespace {

// The states some transition headed by the root's symbol goes into, each
// once, in increasing order.
std::vector<State> root_states(const Automaton& a, const FlatTerm& t) {
  std::vector<State> out;
  if (t.nodes.empty()) return out;
  const FlatTerm::Node& root = t.nodes[0];
  if (root.kind != NodeKind::Symbol) {
    for (State q = 0; q < static_cast<State>(a.state_count()); ++q) out.push_back(q);
    return out;
  }
  for (State q = 0; q < static_cast<State>(a.state_count()); ++q) {
    if (!a.by_target(root.name, q).empty()) out.push_back(q);
  }
  return out;
}

}  // namespace

bool each_fresh_match_at(const Automaton& a, Intersections& x, const FlatTerm& t, State q,
                         const FreshSink& sink) {
  Matcher m(a, x, t);
  bool go_on = true;
  FreshMatch out;
  m.at_state(q, [&](const Match& found) {
    out.root = found.root;
    out.occurrences = found.occurrences;
    go_on = sink(out);
    return go_on;
  });
  return go_on;
}

bool each_fresh_match(const Automaton& a, Intersections& x, const FlatTerm& t, const FreshSink& sink) {
  for (State q : root_states(a, t)) {
    if (!each_fresh_match_at(a, x, t, q, sink)) return false;
  }
  return true;
}

bool has_fresh_match(const Automaton& a, Intersections& x, const FlatTerm& t) {
  return !each_fresh_match(a, x, t, [](const FreshMatch&) { return false; });
}

}  // namespace velor::check
