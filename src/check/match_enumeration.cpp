#include "check/match_enumeration.h"

#include <algorithm>
#include <vector>

namespace velor::check {

namespace {

// The states that reach each state through epsilon transitions (itself
// first), for every state.
std::vector<std::vector<State>> epsilon_sources(const Automaton& a) {
  std::vector<std::vector<State>> into(a.state_count());
  for (const Epsilon& e : a.epsilons()) into[static_cast<size_t>(e.to)].push_back(e.from);
  std::vector<std::vector<State>> out(a.state_count());
  std::vector<char> seen(a.state_count(), 0);
  for (size_t q = 0; q < a.state_count(); ++q) {
    std::vector<State>& list = out[q];
    list.push_back(static_cast<State>(q));
    seen[q] = 1;
    for (size_t k = 0; k < list.size(); ++k) {
      for (State p : into[static_cast<size_t>(list[k])]) {
        if (!seen[static_cast<size_t>(p)]) {
          seen[static_cast<size_t>(p)] = 1;
          list.push_back(p);
        }
      }
    }
    for (State p : list) seen[static_cast<size_t>(p)] = 0;
  }
  return out;
}

// Whether the states of one slot share a term.
bool inhabited(Intersections& x, const std::vector<State>& states) {
  State first = states[0];
  bool same = true;
  for (State s : states) same = same && s == first;
  if (same) return x.non_empty(x.tuple({first}));
  if (states.size() == 2) return x.non_empty(x.pair(states[0], states[1]));
  return x.non_empty(x.tuple(states));
}

}  // namespace

EnumerationResult enumerate_matches(const Automaton& a, Intersections& x, const FlatTerm& t,
                                    const std::function<bool(const Match&)>& sink,
                                    const EnumerationOptions& options) {
  EnumerationResult result;
  const size_t nodes = t.nodes.size();
  if (nodes == 0) return result;
  std::vector<std::vector<State>> sources;
  if (options.epsilon_sources) sources = epsilon_sources(a);

  Match m;
  m.used.assign(nodes, -1);
  m.occurrences.resize(t.slot_variable.size());
  m.wild.resize(t.slot_variable.size());
  // Per node (preorder, so a node's state is set by its parent before it is
  // reached): the state it must reach, and the index of the next choice.
  std::vector<State> want(nodes, -1);
  std::vector<size_t> next(nodes, 0);
  // Per node: whether it pushed an occurrence of its variable.
  std::vector<char> pushed(nodes, 0);

  auto choices_at = [&](size_t n) -> size_t {
    const FlatTerm::Node& v = t.nodes[n];
    if (v.kind == NodeKind::Symbol) return a.by_target(v.name, want[n]).size();
    if (v.kind == NodeKind::Variable) return options.epsilon_sources ? sources[static_cast<size_t>(want[n])].size() : 1;
    return 1;  // a state leaf: one check
  };
  // Undoes what node n's current choice set.
  auto undo = [&](size_t n) {
    const FlatTerm::Node& v = t.nodes[n];
    if (v.kind == NodeKind::Symbol) m.used[n] = -1;
    if (pushed[n]) {
      m.occurrences[static_cast<size_t>(v.slot)].pop_back();
      pushed[n] = 0;
    }
  };
  // Makes choice next[n] at node n; false when it does not fit.
  auto take = [&](size_t n) -> bool {
    const FlatTerm::Node& v = t.nodes[n];
    const size_t i = next[n];
    if (v.kind == NodeKind::Symbol) {
      const TransitionId tr = a.by_target(v.name, want[n])[i];
      m.used[n] = tr;
      const State* args = a.args(tr);
      for (size_t j = 0; j < v.kids.size(); ++j) want[static_cast<size_t>(v.kids[j])] = args[j];
      return true;
    }
    if (v.kind == NodeKind::State) return a.reaches(v.name, want[n]);
    const State q = options.epsilon_sources ? sources[static_cast<size_t>(want[n])][i] : want[n];
    std::vector<State>& occ = m.occurrences[static_cast<size_t>(v.slot)];
    occ.push_back(q);
    pushed[n] = 1;
    return inhabited(x, occ);
  };

  const State first_root = options.root >= 0 ? options.root : 0;
  const State end_root = options.root >= 0 ? options.root + 1 : static_cast<State>(a.state_count());
  for (State root = first_root; root < end_root; ++root) {
    want[0] = root;
    m.root = root;
    next[0] = 0;
    size_t n = 0;  // the node whose next choice is tried
    for (;;) {
      if (n == nodes) {
        ++result.matches;
        if (!sink(m)) {
          result.end = EnumerationEnd::Stopped;
          return result;
        }
        --n;
        undo(n);
        ++next[n];
        continue;
      }
      if (next[n] >= choices_at(n)) {
        // Node n is exhausted: back to its predecessor's next choice.
        if (n == 0) break;
        next[n] = 0;
        --n;
        undo(n);
        ++next[n];
        continue;
      }
      if (result.choices >= options.budget) {
        result.end = EnumerationEnd::Budget;
        return result;
      }
      ++result.choices;
      if (options.poll && result.choices % EnumerationOptions::kPollEvery == 0 && !options.poll()) {
        result.end = EnumerationEnd::Stopped;
        return result;
      }
      if (take(n)) {
        ++n;
        if (n < nodes) next[n] = 0;
      } else {
        undo(n);
        ++next[n];
      }
    }
  }
  return result;
}

}  // namespace velor::check
