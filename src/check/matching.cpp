#include "check/matching.h"

#include <algorithm>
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

Matcher::Matcher(const Automaton& a, Intersections& x, const FlatTerm& t, const BlockedSink* blocked,
                 const std::vector<char>* wild)
    : a_(a), x_(x), blocked_(blocked), t_(t) {
  m_.used.assign(t.nodes.size(), -1);
  m_.occurrences.resize(t.slot_variable.size());
  m_.wild.resize(t.slot_variable.size());
  for (const FlatTerm::Node& n : t.nodes) leaf_.push_back(n.kind != NodeKind::Symbol);
  reset(blocked, wild);
}

void Matcher::reset(const BlockedSink* blocked, const std::vector<char>* wild) {
  blocked_ = blocked;
  last_blocked_ = -1;
  skip_slot_ = -1;
  skip_ = nullptr;
  wild_kids_.assign(t_.nodes.size(), 0);
  wild_node_.assign(t_.nodes.size(), 0);
  if (!wild) return;
  for (size_t k = 0; k < t_.nodes.size(); ++k) {
    const FlatTerm::Node& n = t_.nodes[k];
    if (n.kind == NodeKind::Variable && n.parent >= 0 && static_cast<size_t>(n.slot) < wild->size() &&
        (*wild)[static_cast<size_t>(n.slot)]) {
      wild_node_[k] = 1;
      wild_kids_[static_cast<size_t>(n.parent)] = 1;
    }
  }
}

bool Matcher::alike(int32_t p, uint32_t skip, TransitionId l, TransitionId r) const {
  const FlatTerm::Node& n = t_.nodes[static_cast<size_t>(p)];
  if (a_[l].target != a_[r].target) return false;
  const State* x = a_.args(l);
  const State* y = a_.args(r);
  for (size_t j = 0; j < n.kids.size(); ++j) {
    if (j != skip && !wild_node_[static_cast<size_t>(n.kids[j])] && x[j] != y[j]) return false;
  }
  return true;
}

void Matcher::group(int32_t p, const std::vector<TransitionId>& list, uint32_t skip,
                    std::vector<TransitionId>* out) const {
  const FlatTerm::Node& n = t_.nodes[static_cast<size_t>(p)];
  out->assign(list.begin(), list.end());
  std::sort(out->begin(), out->end(), [&](TransitionId l, TransitionId r) {
    if (a_[l].target != a_[r].target) return a_[l].target < a_[r].target;
    const State* x = a_.args(l);
    const State* y = a_.args(r);
    for (size_t j = 0; j < n.kids.size(); ++j) {
      if (j == skip || wild_node_[static_cast<size_t>(n.kids[j])] || x[j] == y[j]) continue;
      return x[j] < y[j];
    }
    return l < r;
  });
}

void Matcher::open_span(int32_t p, const TransitionId* b, size_t count) {
  const FlatTerm::Node& n = t_.nodes[static_cast<size_t>(p)];
  ++serial_;
  for (size_t j = 0; j < n.kids.size(); ++j) {
    const FlatTerm::Node& kid = t_.nodes[static_cast<size_t>(n.kids[j])];
    if (!wild_node_[static_cast<size_t>(n.kids[j])]) continue;
    WildSpan& w = m_.wild[static_cast<size_t>(kid.slot)];
    w.members = b;
    w.count = count;
    w.arg = static_cast<uint32_t>(j);
    w.node = p;
    w.serial = serial_;
  }
}

void Matcher::push(int32_t node, State q) {
  goals_.push_back({node, q, leaf_[static_cast<size_t>(node)] ? 0 : kUnknownWidth});
  leaves_ += static_cast<size_t>(leaf_[static_cast<size_t>(node)]);
}

// Drops the goals above mark and takes their leaf nodes out of leaves_, which must equal the
// number of leaf goals on the stack.
void Matcher::truncate(size_t mark) {
  for (size_t k = mark; k < goals_.size(); ++k) leaves_ -= static_cast<size_t>(leaf_[static_cast<size_t>(goals_[k].node)]);
  goals_.resize(mark);
}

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
    // The pairs met are few and met again and again: a small cache in
    // front of the intersections' table (a pair's number never changes).
    const State lo = std::min(occ[0], q), hi = std::max(occ[0], q);
    const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(lo)) << 32) | static_cast<uint32_t>(hi);
    PairCache& c = pair_cache_[(key * 0x9e3779b97f4a7c15ULL) >> (64 - kPairCacheBits)];
    if (c.key != key) {
      c.key = key;
      c.tuple = x_.pair(lo, hi);
    }
    t = c.tuple;
  } else {
    distinct_.assign(occ.begin(), occ.end());
    distinct_.push_back(q);
    t = x_.tuple(distinct_);
  }
  const int known = x_.known(t);
  if (known == 1) return true;
  if (known == -1 && x_.non_empty(t)) return true;
  // The sink is told each tuple once in a row (it keeps the first of a run).
  if (blocked_ && t != last_blocked_) {
    last_blocked_ = t;
    (*blocked_)(t);
  }
  return false;
}

void Matcher::first_of_each_binding() {
  if (t_.slot_variable.size() > 64) return;
  cut_ = true;
  below_.assign(t_.nodes.size(), 0);
  for (size_t n = t_.nodes.size(); n-- > 0;) {
    const FlatTerm::Node& node = t_.nodes[n];
    if (node.kind == NodeKind::Variable) below_[n] |= uint64_t{1} << node.slot;
    if (node.parent >= 0) below_[static_cast<size_t>(node.parent)] |= below_[n];
  }
  all_ = below_.empty() ? 0 : below_[0];
  distinguish_ = all_;
  end_.assign(t_.nodes.size(), 0);
  for (size_t n = t_.nodes.size(); n-- > 0;) {
    const FlatTerm::Node& node = t_.nodes[n];
    end_[n] = node.kids.empty() ? static_cast<int32_t>(n) + 1 : end_[static_cast<size_t>(node.kids.back())];
  }
  reach_.resize(t_.nodes.size());
}

bool Matcher::decided() const {
  // Only binding a variable, or reaching the root, can make it so:
  // expanding a symbol leaves the variables below it to its children. The
  // root tells matches apart, so nothing is decided below it.
  if (!climbs_.empty()) return false;
  const uint64_t open = distinguish_ & ~bound_;
  if (open == 0) return true;
  for (size_t k = goals_.size(); k-- > 0;) {
    if (below_[static_cast<size_t>(goals_[k].node)] & open) return false;
  }
  return true;
}

bool Matcher::exact_subtree(int32_t node, State q) {
  const int32_t end = end_[static_cast<size_t>(node)];
  for (int32_t k = end; k-- > node;) {
    const FlatTerm::Node& n = t_.nodes[static_cast<size_t>(k)];
    auto& out = reach_[static_cast<size_t>(k)];
    out.clear();
    if (n.kind == NodeKind::Variable) {
      out.push_back({m_.occurrences[static_cast<size_t>(n.slot)][0], -1});
      continue;
    }
    if (n.kind != NodeKind::Symbol) return false;
    // Every combination of the children's states, looked up.
    size_t combos = 1;
    for (int32_t c : n.kids) combos *= reach_[static_cast<size_t>(c)].size();
    if (combos == 0 || combos > kExactStates) return false;
    exact_.assign(n.kids.size(), 0);
    std::vector<size_t> at(n.kids.size(), 0);
    for (size_t left = combos; left-- > 0;) {
      for (size_t j = 0; j < n.kids.size(); ++j) exact_[j] = reach_[static_cast<size_t>(n.kids[j])][at[j]].first;
      lefts_.clear();
      a_.with_left(n.name, exact_.data(), static_cast<uint32_t>(exact_.size()), &lefts_);
      for (TransitionId t : lefts_) {
        const State s = a_[t].target;
        bool seen = false;
        for (const auto& [state, tr] : out) seen = seen || state == s;
        if (!seen) out.push_back({s, t});
      }
      if (out.size() > kExactStates) return false;
      for (size_t j = 0; j < n.kids.size() && ++at[j] == reach_[static_cast<size_t>(n.kids[j])].size(); ++j) at[j] = 0;
    }
  }
  // Down again, along the transitions that give each node its state.
  exact_used_.clear();
  std::vector<std::pair<int32_t, State>> down{{node, q}};
  while (!down.empty()) {
    const auto [k, want] = down.back();
    down.pop_back();
    const FlatTerm::Node& n = t_.nodes[static_cast<size_t>(k)];
    if (n.kind != NodeKind::Symbol) continue;
    TransitionId tr = -1;
    for (const auto& [state, t] : reach_[static_cast<size_t>(k)]) {
      if (state == want) tr = t;
    }
    if (tr < 0) {
      for (int32_t u : exact_used_) m_.used[static_cast<size_t>(u)] = -1;
      return false;
    }
    m_.used[static_cast<size_t>(k)] = tr;
    exact_used_.push_back(k);
    const State* args = a_.args(tr);
    for (size_t j = 0; j < n.kids.size(); ++j) down.push_back({n.kids[j], args[j]});
  }
  return true;
}

bool Matcher::may_meet(int32_t node, State q, int depth) {
  const FlatTerm::Node& n = t_.nodes[static_cast<size_t>(node)];
  if (n.kind == NodeKind::Variable) {
    return m_.occurrences[static_cast<size_t>(n.slot)].empty() || compatible(n.slot, q);
  }
  if (n.kind == NodeKind::State) return a_.reaches(n.name, q);
  const std::vector<TransitionId>& all = a_.by_target(n.name, q);
  if (all.empty()) return false;
  if (depth == 0 || all.size() > kLookahead) return true;
  for (TransitionId t : all) {
    const State* args = a_.args(t);
    bool may = true;
    for (size_t j = 0; j < n.kids.size() && may; ++j) may = may_meet(n.kids[j], args[j], depth - 1);
    if (may) return true;
  }
  return false;
}

bool Matcher::may_reach(int32_t node, std::vector<State>* out) {
  const FlatTerm::Node& n = t_.nodes[static_cast<size_t>(node)];
  out->clear();
  if (n.kind == NodeKind::Variable) {
    if (n.parent < 0) return false;
    const FlatTerm::Node& p = t_.nodes[static_cast<size_t>(n.parent)];
    const std::vector<State>& at = a_.argument_states(p.name, n.index);
    if (at.size() > kReachStates) return false;
    for (State s : at) {
      if (compatible(n.slot, s)) out->push_back(s);
    }
  } else if (n.kind != NodeKind::Symbol) {
    return false;
  } else if (n.kids.empty()) {
    a_.targets(n.name, nullptr, 0, out);
  } else {
    std::vector<std::vector<State>> kids(n.kids.size());
    size_t via = 0;
    for (size_t j = 0; j < n.kids.size(); ++j) {
      if (!may_reach(n.kids[j], &kids[j])) return false;
      if (kids[j].empty()) return true;
      std::sort(kids[j].begin(), kids[j].end());
      if (kids[j].size() < kids[via].size()) via = j;
    }
    size_t walked = 0;
    for (State s : kids[via]) {
      for (TransitionId t : a_.by_argument(n.name, static_cast<uint32_t>(via), s)) {
        if (++walked > kReachWalk) return false;
        const State* args = a_.args(t);
        bool fits = true;
        for (size_t j = 0; j < n.kids.size() && fits; ++j) {
          fits = j == via || std::binary_search(kids[j].begin(), kids[j].end(), args[j]);
        }
        if (fits) out->push_back(a_[t].target);
      }
    }
  }
  std::sort(out->begin(), out->end());
  out->erase(std::unique(out->begin(), out->end()), out->end());
  return out->size() <= kReachStates;
}

bool Matcher::candidates(int32_t node, State q, size_t most, std::vector<TransitionId>* out) {
  const FlatTerm::Node& n = t_.nodes[static_cast<size_t>(node)];
  std::vector<std::vector<State>> kids(n.kids.size());
  size_t via = 0;
  for (size_t j = 0; j < n.kids.size(); ++j) {
    if (!may_reach(n.kids[j], &kids[j])) return false;
    if (kids[j].empty()) {
      out->clear();
      return true;
    }
    if (kids[j].size() < kids[via].size()) via = j;
  }
  size_t walk = 0;
  for (State s : kids[via]) walk += a_.by_argument(n.name, static_cast<uint32_t>(via), s).size();
  if (walk >= most) return false;
  out->clear();
  for (State s : kids[via]) {
    for (TransitionId t : a_.by_argument(n.name, static_cast<uint32_t>(via), s)) {
      if (a_[t].target != q) continue;
      const State* args = a_.args(t);
      bool fits = true;
      for (size_t j = 0; j < n.kids.size() && fits; ++j) {
        fits = j == via || std::binary_search(kids[j].begin(), kids[j].end(), args[j]);
      }
      if (fits) out->push_back(t);
    }
  }
  // In the order added, as the transitions into q are.
  std::sort(out->begin(), out->end());
  return true;
}

bool Matcher::decide() {
  // The root and the states of the variables that tell matches apart (and
  // the groups the wildcards stand for): when a match with them was found
  // already in this enumeration, by another way up, another is not looked
  // for.
  key_.clear();
  key_.push_back(m_.root);
  for (size_t s = 0; s < m_.occurrences.size(); ++s) {
    if ((distinguish_ >> s) & 1) key_.push_back(m_.occurrences[s].empty() ? -1 : m_.occurrences[s][0]);
    // A wildcard stands for its group of transitions: the group's first.
    const WildSpan& w = m_.wild[s];
    if (w.count > 0) key_.push_back(w.members[0]);
  }
  if (reported_.find(key_) >= 0) return true;
  existing_ = true;
  const bool go = solve();
  if (done_) reported_.insert(key_);
  existing_ = done_ = false;
  return go;
}

bool Matcher::climb() {
  const Goal c = climbs_.back();
  climbs_.pop_back();
  const bool go = up(c.node, c.state);
  climbs_.push_back(c);
  return go;
}

bool Matcher::solve() {
  if (poll_ && ++ticks_ % kPollEvery == 0 && !(*poll_)()) return false;
  if (goals_.empty()) {
    // The part below is matched: on up to the parent.
    if (!climbs_.empty()) return climb();
    const bool go = (*sink_)(m_);
    done_ = existing_;
    return go;
  }
  // A variable first (it binds or cuts at once), else the goal that the
  // fewest transitions may match (the last of those): a goal that cannot
  // be met is found before the search multiplies the ways of meeting the
  // others, and each way of meeting a narrow goal narrows the rest.
  //
  // Anchored matching goes up from the anchor a level at a time, and meets
  // the narrow goals of each level (at most kNarrow transitions) before
  // going further up: they bind variables, or find a part that cannot be
  // matched, before the ways up multiply; the wide ones wait for the root,
  // where the goals of every level are met narrowest first.
  size_t best = goals_.size() - 1;
  if (leaves_ > 0) {
    for (size_t k = goals_.size(); k-- > 0;) {
      if (leaf_[static_cast<size_t>(goals_[k].node)]) {
        best = k;
        break;
      }
    }
  } else {
    uint32_t fewest = UINT32_MAX;
    for (size_t k = goals_.size(); k-- > 0;) {
      if (goals_[k].width == kUnknownWidth) {
        const FlatTerm::Node& n = t_.nodes[static_cast<size_t>(goals_[k].node)];
        goals_[k].ways = &a_.by_target(n.name, goals_[k].state);
        goals_[k].width = static_cast<uint32_t>(goals_[k].ways->size());
      }
      uint32_t w = goals_[k].width;
      if (w > 1 && cut_ && (below_[static_cast<size_t>(goals_[k].node)] & ~have_) == 0) w = 1;
      if (w < fewest) {
        fewest = w;
        best = k;
        if (w == 0) break;
      }
    }
    if (fewest > kNarrow && !climbs_.empty()) return climb();
  }
  std::swap(goals_[best], goals_.back());
  const Goal g = goals_.back();
  goals_.pop_back();
  const size_t leaf = static_cast<size_t>(leaf_[static_cast<size_t>(g.node)]);
  leaves_ -= leaf;
  bool go = true;
  const FlatTerm::Node& n = t_.nodes[static_cast<size_t>(g.node)];
  if (n.kind == NodeKind::Variable) {
    const bool skipped = skip_ != nullptr && n.slot == skip_slot_ &&
                         m_.occurrences[static_cast<size_t>(n.slot)].empty() && (*skip_)(g.state);
    if (!skipped && compatible(n.slot, g.state)) {
      auto& occ = m_.occurrences[static_cast<size_t>(n.slot)];
      const uint64_t was = bound_, had = have_;
      occ.push_back(g.state);
      if (cut_) have_ |= uint64_t{1} << n.slot;
      if (cut_ && !existing_ && (bound_ |= uint64_t{1} << n.slot) != was && decided()) {
        // What is left decides nothing the match is told apart by: one will do.
        go = decide();
      } else {
        go = solve();
      }
      occ.pop_back();
      bound_ = was;
      have_ = had;
    }
  } else if (n.kind == NodeKind::State) {
    if (a_.reaches(n.name, g.state)) go = solve();
  } else {
    const std::vector<TransitionId>& all = g.ways ? *g.ways : a_.by_target(n.name, g.state);
    const size_t mark = goals_.size();
    if (!wild_kids_[static_cast<size_t>(g.node)]) {
      // Every variable below bound already: a way of matching the part
      // here with every variable in the state it was first bound to adds
      // no intersection to those the match needs, so any match another
      // way leads to, this one leads to as well, and the matches differ
      // only below this node, which does not tell them apart.
      bool exact = false;
      if (cut_ && all.size() > 1 && (below_[static_cast<size_t>(g.node)] & ~have_) == 0 &&
          exact_subtree(g.node, g.state)) {
        exact = true;
        const std::vector<int32_t> used = exact_used_;
        go = solve();
        for (int32_t u : used) m_.used[static_cast<size_t>(u)] = -1;
      }
      // Else, when many transitions lead into the goal's state, only those
      // whose arguments the parts below may reach.
      std::vector<TransitionId> fewer;
      const bool narrowed = !exact && cut_ && all.size() > kLookahead &&
                            (below_[static_cast<size_t>(g.node)] & ~have_) == 0 &&
                            candidates(g.node, g.state, all.size(), &fewer);
      const std::vector<TransitionId>& ways = narrowed ? fewer : all;
      for (size_t k = 0; !exact && k < ways.size() && go && !done_; ++k) {
        const TransitionId tr = ways[k];
        const State* args = a_.args(tr);
        if (ways.size() > 1) {
          bool may = true;
          for (size_t j = 0; j < n.kids.size() && may; ++j) may = may_meet(n.kids[j], args[j], kLookDepth);
          if (!may) continue;
        }
        for (size_t j = n.kids.size(); j-- > 0;) push(n.kids[j], args[j]);
        m_.used[static_cast<size_t>(g.node)] = tr;
        go = solve();
        truncate(mark);
      }
      m_.used[static_cast<size_t>(g.node)] = -1;
      goals_.push_back(g);
      leaves_ += leaf;
      std::swap(goals_[best], goals_.back());
      return go;
    }
    const bool wild = all.size() > 1;
    std::vector<TransitionId> sorted;
    if (wild) group(g.node, all, UINT32_MAX, &sorted);
    const std::vector<TransitionId>& list = wild ? sorted : all;
    for (size_t k = 0; k < list.size() && go && !done_;) {
      const TransitionId tr = list[k];
      size_t e = k + 1;
      while (wild && e < list.size() && alike(g.node, UINT32_MAX, tr, list[e])) ++e;
      if (wild_kids_[static_cast<size_t>(g.node)]) open_span(g.node, list.data() + k, e - k);
      const State* args = a_.args(tr);
      for (size_t j = n.kids.size(); j-- > 0;) push(n.kids[j], args[j]);
      m_.used[static_cast<size_t>(g.node)] = tr;
      go = solve();
      truncate(mark);
      k = e;
    }
    m_.used[static_cast<size_t>(g.node)] = -1;
    if (wild_kids_[static_cast<size_t>(g.node)]) open_span(g.node, nullptr, 0);
  }
  goals_.push_back(g);
  leaves_ += leaf;
  std::swap(goals_[best], goals_.back());
  return go;
}

bool Matcher::went_up_before(int32_t node, State q) {
  // Everything the rest of the search depends on: the place and state, the
  // goals left (in order: it decides the order of the search), the states
  // met for each variable and the transitions each wildcard stands for.
  // (Which transitions were used below is left out: it tells the matches
  // apart but not the bindings decided.)
  std::vector<int32_t>& k = up_key_;
  k.clear();
  k.push_back(node);
  k.push_back(q);
  k.push_back(static_cast<int32_t>(goals_.size()));
  for (const Goal& g : goals_) {
    k.push_back(g.node);
    k.push_back(g.state);
  }
  for (size_t s = 0; s < m_.occurrences.size(); ++s) {
    const std::vector<State>& occ = m_.occurrences[s];
    k.push_back(static_cast<int32_t>(occ.size()));
    k.insert(k.end(), occ.begin(), occ.end());
    const WildSpan& w = m_.wild[s];
    k.push_back(static_cast<int32_t>(w.count));
    k.insert(k.end(), w.members, w.members + w.count);
  }
  bool added = false;
  ups_.insert(k, &added);
  return !added;
}

bool Matcher::up(int32_t node, State q) {
  // With first_of_each_binding every match is reported through decide(),
  // which remembers each binding it found a match for. Going up again from
  // the same node and state, with the same goals left and the same states
  // met, searches as the first time did: it reaches the same bindings, each
  // decided then (a match reported, or none there), and reports nothing.
  if (cut_ && !existing_ && climbs_.empty() && went_up_before(node, q)) return true;
  const FlatTerm::Node& n = t_.nodes[static_cast<size_t>(node)];
  if (n.parent < 0) {
    m_.root = q;
    if (cut_ && !existing_ && decided()) return decide();
    return solve();
  }
  const FlatTerm::Node& p = t_.nodes[static_cast<size_t>(n.parent)];
  const std::vector<TransitionId>& all = a_.by_argument(p.name, n.index, q);
  const size_t mark = goals_.size();
  bool go = true;
  const bool wild = wild_kids_[static_cast<size_t>(n.parent)] && all.size() > 1;
  std::vector<TransitionId> sorted;
  if (wild) group(n.parent, all, n.index, &sorted);
  const std::vector<TransitionId>& list = wild ? sorted : all;
  for (size_t k = 0; k < list.size() && go;) {
    const TransitionId tr = list[k];
    size_t e = k + 1;
    while (wild && e < list.size() && alike(n.parent, n.index, tr, list[e])) ++e;
    if (wild_kids_[static_cast<size_t>(n.parent)]) open_span(n.parent, list.data() + k, e - k);
    const State* args = a_.args(tr);
    if (list.size() > 1) {
      bool may = true;
      for (size_t j = 0; j < p.kids.size() && may; ++j) may = j == n.index || may_meet(p.kids[j], args[j], kLookDepth);
      if (!may) {
        k = e;
        continue;
      }
    }
    for (size_t j = p.kids.size(); j-- > 0;) {
      if (j != n.index) push(p.kids[j], args[j]);
    }
    m_.used[static_cast<size_t>(n.parent)] = tr;
    // The parent's other children are matched before going further up, so
    // that a part that cannot be matched, or binds a variable to states
    // the rest cannot agree with, is found before the ways up multiply.
    climbs_.push_back({n.parent, a_[tr].target, 0});
    go = solve();
    climbs_.pop_back();
    truncate(mark);
    k = e;
  }
  m_.used[static_cast<size_t>(n.parent)] = -1;
  if (wild_kids_[static_cast<size_t>(n.parent)]) open_span(n.parent, nullptr, 0);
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
  anchor_ = tr;
  if (wild_kids_[static_cast<size_t>(at)]) open_span(at, &anchor_, 1);
  climbs_.assign(1, Goal{at, a_[tr].target, 0});
  reported_.clear();
  ups_.clear();
  last_blocked_ = -1;
  solve();
  climbs_.clear();
  m_.used[static_cast<size_t>(at)] = -1;
  if (wild_kids_[static_cast<size_t>(at)]) open_span(at, nullptr, 0);
}

void Matcher::at_state(State q, const MatchSink& sink) {
  sink_ = &sink;
  goals_.clear();
  leaves_ = 0;
  push(0, q);
  m_.root = q;
  climbs_.clear();
  reported_.clear();
  ups_.clear();
  last_blocked_ = -1;
  solve();
}

}  // namespace velor::check
