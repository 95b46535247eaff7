/*
 * Enumerates the ways a term with variables runs on the automaton. flatten() turns the term into a
 * preorder array of nodes. Matcher keeps a stack of goals (node, state) that solve() works off by
 * recursion, filling one shared Match m_ and handing it to the sink when no goal is left.
 * at_state() starts from the root, while anchored() starts from a transition at a given node and
 * lets up() climb to the root before solve() runs. Bindings and goals are undone on the way back,
 * so a sink must copy what it wants to keep.
 */
#include "check/matching.h"

#include <cstdint>
#include <utility>

namespace velor::check {

FlatTerm flatten(const TimbukFile& f, TermId t, std::unordered_map<int32_t, int32_t>* slots) {
  FlatTerm out;
  for (const auto& [var, slot] : *slots) {
    if (static_cast<size_t>(slot) >= out.slot_variable.size()) out.slot_variable.resize(static_cast<size_t>(slot) + 1);
    out.slot_variable[static_cast<size_t>(slot)] = var;
  }
  // Explicit stack of (term, parent node, argument index), children pushed
  // last to first so that they come out in order.
  struct Item {
    TermId term;
    int32_t parent;
    uint32_t index;
  };
  std::vector<Item> stack{{t, -1, 0}};
  while (!stack.empty()) {
    Item it = stack.back();
    stack.pop_back();
    const TermNode& n = f.terms[it.term];
    FlatTerm::Node node;
    node.kind = n.kind;
    node.name = n.name;
    node.parent = it.parent;
    node.index = it.index;
    const int32_t id = static_cast<int32_t>(out.nodes.size());
    if (n.kind == NodeKind::Variable) {
      // The slot number is the map's size before the insertion, so slots already present must be
      // numbered 0 to size - 1. In f(X, g(X)) the nodes are f, X, g, X, and both X get slot 0 when
      // the map starts empty.
      auto [s, added] = slots->emplace(n.name, static_cast<int32_t>(slots->size()));
      node.slot = s->second;
      if (added) out.slot_variable.push_back(n.name);
    }
    if (it.parent >= 0) out.nodes[static_cast<size_t>(it.parent)].kids.push_back(id);
    out.nodes.push_back(std::move(node));
    for (size_t k = n.args.size(); k-- > 0;) {
      stack.push_back({n.args[k], id, static_cast<uint32_t>(k)});
    }
  }
  // Children were appended in the order they were popped: first to last.
  return out;
}

std::vector<TupleId> match_constraints(Intersections& x, const Match& m) {
  std::vector<TupleId> out;
  for (const std::vector<State>& occ : m.occurrences) {
    // Occurrences {3, 3} add no tuple; {3, 5} add the tuple of {3, 5}.
    bool differ = false;
    for (State s : occ) differ = differ || s != occ[0];
    if (differ) out.push_back(x.tuple(occ));
  }
  return out;
}

Matcher::Matcher(const Automaton& a, Intersections& x, const FlatTerm& t, const BlockedSink* blocked)
    : a_(a), x_(x), blocked_(blocked), t_(t) {
  m_.used.assign(t.nodes.size(), -1);
  m_.occurrences.resize(t.slot_variable.size());
  for (const FlatTerm::Node& n : t.nodes) leaf_.push_back(n.kind != NodeKind::Symbol);
}

void Matcher::push(int32_t node, State q) {
  goals_.push_back({node, q});
  leaves_ += static_cast<size_t>(leaf_[static_cast<size_t>(node)]);
}

// Drops the goals above mark and takes their leaf nodes out of leaves_, which must equal the
// number of leaf goals on the stack.
void Matcher::truncate(size_t mark) {
  for (size_t k = mark; k < goals_.size(); ++k) leaves_ -= static_cast<size_t>(leaf_[static_cast<size_t>(goals_[k].node)]);
  goals_.resize(mark);
}

// A first occurrence or a repeat of the same state passes without asking x_. Otherwise the states
// met so far plus q are looked up as a set: with {3, 3} met and q = 5 that is the pair {3, 5}.
bool Matcher::compatible(int32_t slot, State q) {
  const std::vector<State>& occ = m_.occurrences[static_cast<size_t>(slot)];
  if (occ.empty()) return true;
  bool differ = false;
  for (State s : occ) differ = differ || s != q;
  if (!differ) return true;
  // Most often the earlier occurrences share one state: then the set is a pair.
  bool one = true;
  for (State s : occ) one = one && s == occ[0];
  TupleId t;
  if (one) {
    t = x_.pair(occ[0], q);
  } else {
    distinct_.assign(occ.begin(), occ.end());
    distinct_.push_back(q);
    t = x_.tuple(distinct_);
  }
  // Only a tuple never decided is decided here; a remembered 0 cuts the search as it stands and
  // goes to blocked_.
  const int known = x_.known(t);
  if (known == 1) return true;
  if (known == -1 && x_.non_empty(t)) return true;
  if (blocked_) (*blocked_)(t);
  return false;
}

bool Matcher::solve() {
  if (goals_.empty()) return (*sink_)(m_);
  // A variable first (it binds or cuts at once), else the last goal.
  size_t best = goals_.size() - 1;
  for (size_t k = goals_.size(); leaves_ > 0 && k-- > 0;) {
    if (leaf_[static_cast<size_t>(goals_[k].node)]) {
      best = k;
      break;
    }
  }
  // Moves the chosen goal to the back to pop it. The same swap after the push at the end restores
  // the old order, which the marks held by callers rely on.
  std::swap(goals_[best], goals_.back());
  const Goal g = goals_.back();
  goals_.pop_back();
  const size_t leaf = static_cast<size_t>(leaf_[static_cast<size_t>(g.node)]);
  leaves_ -= leaf;
  bool go = true;
  const FlatTerm::Node& n = t_.nodes[static_cast<size_t>(g.node)];
  if (n.kind == NodeKind::Variable) {
    if (compatible(n.slot, g.state)) {
      auto& occ = m_.occurrences[static_cast<size_t>(n.slot)];
      occ.push_back(g.state);
      go = solve();
      occ.pop_back();
    }
  } else if (n.kind == NodeKind::State) {
    if (a_.reaches(n.name, g.state)) go = solve();
  } else {
    const std::vector<TransitionId>& list = a_.by_target(n.name, g.state);
    const size_t mark = goals_.size();
    for (size_t k = 0; k < list.size() && go; ++k) {
      const TransitionId tr = list[k];
      const State* args = a_.args(tr);
      for (size_t j = n.kids.size(); j-- > 0;) push(n.kids[j], args[j]);
      m_.used[static_cast<size_t>(g.node)] = tr;
      go = solve();
      truncate(mark);
    }
    m_.used[static_cast<size_t>(g.node)] = -1;
  }
  goals_.push_back(g);
  leaves_ += leaf;
  std::swap(goals_[best], goals_.back());
  return go;
}

// Climbs from node, already known to reach q, by choosing a transition of the parent with q at
// this argument. The siblings only become goals here; they are solved once the root is reached, so
// goals pile up along the path.
bool Matcher::up(int32_t node, State q) {
  const FlatTerm::Node& n = t_.nodes[static_cast<size_t>(node)];
  if (n.parent < 0) {
    m_.root = q;
    return solve();
  }
  const FlatTerm::Node& p = t_.nodes[static_cast<size_t>(n.parent)];
  const std::vector<TransitionId>& list = a_.by_argument(p.name, n.index, q);
  const size_t mark = goals_.size();
  bool go = true;
  for (size_t k = 0; k < list.size() && go; ++k) {
    const TransitionId tr = list[k];
    const State* args = a_.args(tr);
    for (size_t j = p.kids.size(); j-- > 0;) {
      if (j != n.index) push(p.kids[j], args[j]);
    }
    m_.used[static_cast<size_t>(n.parent)] = tr;
    go = up(n.parent, a_[tr].target);
    truncate(mark);
  }
  m_.used[static_cast<size_t>(n.parent)] = -1;
  return go;
}

void Matcher::anchored(int32_t at, TransitionId tr, const MatchSink& sink) {
  sink_ = &sink;
  const FlatTerm::Node& n = t_.nodes[static_cast<size_t>(at)];
  if (n.kind != NodeKind::Symbol || n.name != a_[tr].symbol) return;
  goals_.clear();
  leaves_ = 0;
  const State* args = a_.args(tr);
  for (size_t j = n.kids.size(); j-- > 0;) push(n.kids[j], args[j]);
  m_.used[static_cast<size_t>(at)] = tr;
  up(at, a_[tr].target);
  m_.used[static_cast<size_t>(at)] = -1;
}

void Matcher::at_state(State q, const MatchSink& sink) {
  sink_ = &sink;
  goals_.clear();
  leaves_ = 0;
  push(0, q);
  m_.root = q;
  solve();
}

}  // namespace velor::check
