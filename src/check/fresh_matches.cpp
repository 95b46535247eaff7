#include "check/fresh_matches.h"

#include <algorithm>

#include "check/match_enumeration.h"

namespace velor::check {

namespace {

// The choices the plain enumerator may try for one root state.
constexpr size_t kPlainBudget = 200000;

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

// The plain enumerator, within its budget, then (when it ran out) the
// matcher without widening, wildcards or cut, which finds the same matches
// while passing over transitions whose arguments cannot be met.
bool each_fresh_match_at(const Automaton& a, Intersections& x, const FlatTerm& t, State q,
                         const FreshSink& sink) {
  FreshMatch out;
  bool go_on = true;
  EnumerationOptions options;
  options.root = q;
  options.budget = kPlainBudget;
  const EnumerationResult r = enumerate_matches(
      a, x, t,
      [&](const Match& found) {
        out.root = found.root;
        out.occurrences = found.occurrences;
        go_on = sink(out);
        return go_on;
      },
      options);
  if (r.end != EnumerationEnd::Budget) return go_on;
  // Again with the matcher: the sink is given the matches reported
  // already a second time.
  Matcher m(a, x, t);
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

bool each_fresh_binding(const Automaton& a, Intersections& x, const FlatTerm& t, uint64_t slots,
                        const FreshSink& sink) {
  if (t.slot_variable.size() > 64) return false;
  Matcher m(a, x, t);
  m.first_of_each_binding();
  m.distinguish(slots);
  FreshMatch out;
  for (State q : root_states(a, t)) {
    bool go_on = true;
    m.at_state(q, [&](const Match& found) {
      out.root = found.root;
      out.occurrences = found.occurrences;
      go_on = sink(out);
      return go_on;
    });
    if (!go_on) return false;
  }
  return true;
}

bool has_fresh_match(const Automaton& a, Intersections& x, const FlatTerm& t) {
  return !each_fresh_match(a, x, t, [](const FreshMatch&) { return false; });
}

}  // namespace velor::check
