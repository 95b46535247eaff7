// The widening policy. Contract: a variable slot of a rule is widened once
// it has been bound to more than widen_after distinct states in the rule's
// critical pairs (or, past widen_after squared critical pairs since the
// rule last widened, its busiest slot is); from then on the right-hand
// side takes, instead of the state q the slot is bound to, the union state
// of the slot's place (the symbol and argument above its first occurrence)
// and of q's session context, after the epsilon transition q -> U. Since
// L(q) is included in L(U), r sigma reaches r sigma', which the join makes
// reach the target: every critical pair is still joined. Union states are
// per session context, so widening never merges states made for sessions
// with different agents. A widened slot that occurs once below a symbol is
// matched as a wildcard: the matches that differ only there share their
// right-hand side when their states have one union state, and each state it
// stands for gets its epsilon transition into its union state with a match
// of its own as the step's witness (link). Every policy here only chooses
// states; none drops a critical pair.
#include <algorithm>
#include <string>

#include "check/completion.h"

namespace velor::check {

std::vector<size_t> Completion::relied_widening(State q) const {
  // The states below q: the arguments of the transitions into each state
  // met, from q down.
  std::vector<char> seen(a_.state_count(), 0);
  std::vector<State> todo{q};
  seen[static_cast<size_t>(q)] = 1;
  std::vector<std::pair<int32_t, uint32_t>> places;
  while (!todo.empty()) {
    const State s = todo.back();
    todo.pop_back();
    auto u = union_place_.find(s);
    if (u != union_place_.end()) places.push_back(u->second);
    for (TransitionId t : a_.into(s)) {
      const State* args = a_.args(t);
      for (uint32_t j = 0; j < a_[t].arity; ++j) {
        if (!seen[static_cast<size_t>(args[j])]) {
          seen[static_cast<size_t>(args[j])] = 1;
          todo.push_back(args[j]);
        }
      }
    }
  }
  std::vector<size_t> out;
  for (size_t w = 0; w < widened_.size(); ++w) {
    const Widened& v = widened_[w];
    const auto& place = rules_[static_cast<size_t>(v.rule)].place[static_cast<size_t>(v.slot)];
    if (std::find(places.begin(), places.end(), place) != places.end()) out.push_back(w);
  }
  return out;
}

bool Completion::linked(int32_t k, int32_t s, State q) {
  const State u = union_for(k, s, q);
  std::unordered_set<State>& known = linked_[u];
  if (known.count(q)) return true;
  if (!a_.reaches(q, u)) return false;
  known.insert(q);
  return true;
}

bool Completion::known_linked(int32_t k, int32_t s, State q) const {
  const RulePlan& p = rules_[static_cast<size_t>(k)];
  if (p.union_state[static_cast<size_t>(s)] < 0) return false;
  const std::pair<int32_t, uint32_t> place = p.place[static_cast<size_t>(s)];
  const auto u = union_of_place_.find(Key3{place.first, static_cast<int32_t>(place.second), context_of_state(q)});
  if (u == union_of_place_.end()) return false;
  const auto known = linked_.find(u->second);
  return known != linked_.end() && known->second.count(q) > 0;
}

void Completion::widen_sigma(int32_t k, const std::vector<State>& sigma, std::vector<State>* rhs_sigma,
                             std::vector<std::pair<int32_t, State>>* links) {
  const RulePlan& p = rules_[static_cast<size_t>(k)];
  *rhs_sigma = sigma;
  links->clear();
  for (size_t s = 0; s < sigma.size(); ++s) {
    if (p.union_state[s] < 0 || sigma[s] < 0) continue;
    (*rhs_sigma)[s] = union_for(k, static_cast<int32_t>(s), sigma[s]);
    if (!linked(k, static_cast<int32_t>(s), sigma[s])) links->push_back({static_cast<int32_t>(s), sigma[s]});
  }
}

// The union state of widened slot s of rule k for state q: one per place
// and session context of q (the context a state made for a body variable
// was made for; every other state is of the empty context), so widening
// never merges the states of two sessions with different agents.
State Completion::union_for(int32_t k, int32_t s, State q) {
  const RulePlan& p = rules_[static_cast<size_t>(k)];
  if (p.union_state[static_cast<size_t>(s)] < 0) return -1;
  return union_of(p.place[static_cast<size_t>(s)], context_of_state(q));
}

State Completion::union_of(std::pair<int32_t, uint32_t> place, int32_t context) {
  const Key3 key{place.first, static_cast<int32_t>(place.second), context};
  auto it = union_of_place_.find(key);
  if (it != union_of_place_.end()) return it->second;
  std::string name = "qw";
  if (place.first >= 0) {
    name += f_.symbols[static_cast<size_t>(place.first)];
    if (f_.arity[static_cast<size_t>(place.first)] > 1) name += "_" + std::to_string(place.second);
  }
  const State u = new_state(name);
  union_of_place_.emplace(key, u);
  union_place_.emplace(u, place);
  set_context_of_state(u, context);
  return u;
}

// The union states belong to the place of the variable's first occurrence
// in the left-hand side: the symbol above it and the argument it is (its
// type: nonce, sk, agt, a position of a state fact), one per session
// context. Every widened variable of that place, in any rule, shares them,
// so the transitions copied into a union state (every transition into each
// state linked to it) are copied once per type and context rather than
// once per variable. union_state[s] marks the slot widened and holds the
// union state of the empty context.
void Completion::widen(int32_t k, int32_t s, int32_t step) {
  RulePlan& p = rules_[static_cast<size_t>(k)];
  const State u = union_of(p.place[static_cast<size_t>(s)], 0);
  p.union_state[static_cast<size_t>(s)] = u;
  p.bound[static_cast<size_t>(s)] = {};
  p.pairs = 0;
  p.groups.clear();
  p.matched.clear();
  widened_.push_back(Widened{k, s, u, step});
}

void Completion::link(Pending& p) {
  const State u = union_for(p.step.rule, p.slot, p.q);
  if (linked(p.step.rule, p.slot, p.q)) return;
  if (!room_for(copies(p.q, u))) return;
  const int32_t id = static_cast<int32_t>(steps_.size());
  p.step.first = static_cast<TransitionId>(a_.size());
  steps_.push_back(std::move(p.step));
  if (a_.add_epsilon(p.q, u, id) >= 0) {
    steps_.back().epsilons.push_back(static_cast<int32_t>(a_.epsilons().size() - 1));
    ++wildcard_links_;
  }
  linked_[u].insert(p.q);
  Step& done = steps_.back();
  done.end = static_cast<TransitionId>(a_.size());
  if (done.end == done.first && done.epsilons.empty()) steps_.pop_back();
}

// Records the epsilon transition q -> U that widened slot s of the match
// m's rule still needs, for q the state the slot is bound to there (for a
// wildcard, each state of its span), with m as its precise match.
void Completion::collect_links(const Anchor& at, const Match& m, int32_t s) {
  const RulePlan& plan = rules_[static_cast<size_t>(at.rule)];
  const size_t slots = plan.lhs.slot_variable.size();
  auto wanted = [&](State q) {
    const State u = union_for(at.rule, s, q);
    const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(u)) << 32) | static_cast<uint32_t>(q);
    return !linked(at.rule, s, q) && pending_keys_.insert(key).second;
  };
  auto pending_step = [&](State q) {
    Pending p;
    p.slot = s;
    p.q = q;
    p.step.rule = at.rule;
    p.step.target = m.root;
    p.step.sigma.assign(slots, -1);
    for (size_t v = 0; v < slots; ++v) {
      if (!m.occurrences[v].empty()) p.step.sigma[v] = m.occurrences[v][0];
    }
    p.step.constraints = match_constraints(x_, m);
    return p;
  };
  const WildSpan& w = m.wild[static_cast<size_t>(s)];
  if (!wild_[static_cast<size_t>(s)]) {
    const auto& occ = m.occurrences[static_cast<size_t>(s)];
    if (occ.empty() || !wanted(occ[0])) return;
    Pending p = pending_step(occ[0]);
    for (TransitionId t : m.used) {
      if (t >= 0) p.step.match.push_back(t);
    }
    pending_.push_back(std::move(p));
    return;
  }
  if (w.count == 0 || w.serial == last_span_[static_cast<size_t>(s)]) return;
  last_span_[static_cast<size_t>(s)] = w.serial;
  for (size_t i = 0; i < w.count; ++i) {
    const TransitionId tr = w.members[i];
    if (!wanted(a_.args(tr)[w.arg])) continue;
    Pending p = pending_step(a_.args(tr)[w.arg]);
    through(at.rule, w.node, tr, m.used, &p.step);
    pending_.push_back(std::move(p));
  }
}

void Completion::through(int32_t k, int32_t node, TransitionId tr, const std::vector<TransitionId>& used,
                         Step* step) const {
  const RulePlan& plan = rules_[static_cast<size_t>(k)];
  const FlatTerm::Node& parent = plan.lhs.nodes[static_cast<size_t>(node)];
  const State* args = a_.args(tr);
  for (size_t j = 0; j < parent.kids.size(); ++j) {
    const FlatTerm::Node& kid = plan.lhs.nodes[static_cast<size_t>(parent.kids[j])];
    if (kid.kind == NodeKind::Variable && wild_[static_cast<size_t>(kid.slot)]) {
      step->sigma[static_cast<size_t>(kid.slot)] = args[j];
    }
  }
  step->match.clear();
  for (size_t n = 0; n < used.size(); ++n) {
    const TransitionId t = static_cast<int32_t>(n) == node ? tr : used[n];
    if (t >= 0) step->match.push_back(t);
  }
}

const std::vector<int32_t>& Completion::group_key(int32_t k, int32_t p, TransitionId t) {
  const RulePlan& plan = rules_[static_cast<size_t>(k)];
  const FlatTerm::Node& node = plan.lhs.nodes[static_cast<size_t>(p)];
  const State* args = a_.args(t);
  std::vector<int32_t>& key = group_key_;
  key.clear();
  key.push_back(p);
  key.push_back(a_[t].target);
  for (size_t j = 0; j < node.kids.size(); ++j) {
    const FlatTerm::Node& kid = plan.lhs.nodes[static_cast<size_t>(node.kids[j])];
    key.push_back(kid.kind == NodeKind::Variable && wild_[static_cast<size_t>(kid.slot)] ? -1 : args[j]);
  }
  return key;
}

void Completion::remember_groups(const Anchor& at, const Match& m) {
  const int32_t k = at.rule;
  RulePlan& plan = rules_[static_cast<size_t>(k)];
  const size_t slots = plan.lhs.slot_variable.size();
  for (size_t s = 0; s < slots; ++s) {
    const WildSpan& w = m.wild[s];
    // Only a search anchored at the group's node itself has enumerated
    // every match through the group (every root above it, every binding
    // below it); one anchored elsewhere saw only those through its anchor.
    if (!wild_[s] || w.node < 0 || w.count == 0 || w.node != at.node) continue;
    const TransitionId t = m.used[static_cast<size_t>(w.node)];
    if (t < 0) continue;
    const std::vector<int32_t>& key = group_key(k, w.node, t);
    if (plan.groups.find(key) >= 0) continue;
    Step step;
    step.rule = k;
    step.target = m.root;
    step.sigma.assign(slots, -1);
    for (size_t v = 0; v < slots; ++v) {
      if (!m.occurrences[v].empty()) step.sigma[v] = m.occurrences[v][0];
    }
    step.match = m.used;  // per node, -1 at the leaves
    step.constraints = match_constraints(x_, m);
    plan.groups.insert(key);  // numbered as its match in `matched`
    plan.matched.push_back(std::move(step));
  }
}

bool Completion::known_group(const Anchor& at) {
  RulePlan& plan = rules_[static_cast<size_t>(at.rule)];
  const int32_t group = plan.groups.find(group_key(at.rule, at.node, at.transition));
  if (group < 0) return false;
  const Step& seen = plan.matched[static_cast<size_t>(group)];
  const FlatTerm::Node& node = plan.lhs.nodes[static_cast<size_t>(at.node)];
  const State* args = a_.args(at.transition);
  // The same match through the anchor takes the same right-hand side only
  // when each wildcard's new state has the union state of the old one.
  for (size_t j = 0; j < node.kids.size(); ++j) {
    const FlatTerm::Node& kid = plan.lhs.nodes[static_cast<size_t>(node.kids[j])];
    if (kid.kind != NodeKind::Variable || !wild_[static_cast<size_t>(kid.slot)]) continue;
    const State before = seen.sigma[static_cast<size_t>(kid.slot)];
    if (before < 0 || union_for(at.rule, kid.slot, args[j]) != union_for(at.rule, kid.slot, before)) return false;
  }
  for (size_t j = 0; j < node.kids.size(); ++j) {
    const FlatTerm::Node& kid = plan.lhs.nodes[static_cast<size_t>(node.kids[j])];
    if (kid.kind != NodeKind::Variable || !wild_[static_cast<size_t>(kid.slot)]) continue;
    const State q = args[j];
    const State u = union_for(at.rule, kid.slot, q);
    const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(u)) << 32) | static_cast<uint32_t>(q);
    if (linked(at.rule, kid.slot, q) || !pending_keys_.insert(key).second) continue;
    Pending p;
    p.slot = kid.slot;
    p.q = q;
    p.step.rule = at.rule;
    p.step.target = seen.target;
    p.step.sigma = seen.sigma;
    through(at.rule, at.node, at.transition, seen.match, &p.step);
    p.step.constraints = seen.constraints;
    pending_.push_back(std::move(p));
  }
  return true;
}

bool Completion::other_unions(const Match& m, const std::vector<State>& sigma) const {
  for (size_t s = 0; s < m.wild.size(); ++s) {
    const WildSpan& w = m.wild[s];
    if (!wild_[s] || w.count < 2) continue;
    const int32_t first = context_of_state(sigma[s]);
    for (size_t j = 1; j < w.count; ++j) {
      if (context_of_state(a_.args(w.members[j])[w.arg]) != first) return true;
    }
  }
  return false;
}

}  // namespace velor::check
