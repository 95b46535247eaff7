#include "check/intersection.h"

#include <algorithm>
#include <unordered_map>

namespace velor::check {

const TupleId* Intersections::find_small(uint64_t key) const {
  const SmallEntry* e = small_.find(hash_mix(key), [key](const SmallEntry& x) { return x.key == key; });
  return e ? &e->id : nullptr;
}

TupleId Intersections::pair(State p, State q) {
  if (q < p) std::swap(p, q);
  const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(p)) << 32) | static_cast<uint32_t>(q);
  if (const TupleId* known = find_small(key)) return *known;
  const TupleId id = p == q ? tuple({p}) : tuple({p, q});
  small_.insert_new(SmallEntry{key, id});
  return id;
}

TupleId Intersections::tuple(std::vector<State> states) {
  std::sort(states.begin(), states.end());
  states.erase(std::unique(states.begin(), states.end()), states.end());
  if (states.size() == 2 && !small_.empty()) {
    const TupleId* s = find_small((static_cast<uint64_t>(static_cast<uint32_t>(states[0])) << 32) |
                                  static_cast<uint32_t>(states[1]));
    if (s) return *s;
  }
  auto it = index_.find(states);
  if (it != index_.end()) return it->second;
  const TupleId id = static_cast<TupleId>(tuples_.size());
  index_.emplace(states, id);
  tuples_.push_back(Tuple{std::move(states), -1, 0, {}, {}});
  status_.push_back(-1);
  return id;
}

int Intersections::known(TupleId t) const { return status_[static_cast<size_t>(t)]; }

bool Intersections::non_empty(TupleId root) {
  {
    const Tuple& r = tuples_[static_cast<size_t>(root)];
    if (r.status == 1) return true;
    if (r.status == 0 && r.version == a_.size()) return false;
  }
  // A member whose language is included in every other's (it reaches them
  // through epsilon transitions: a union state and a state linked to it)
  // makes the intersection its own language: a term of it, copied along
  // the epsilon transitions into every member, is the proof.
  {
    const std::vector<State> members = tuples_[static_cast<size_t>(root)].states;
    for (State m : members) {
      if (members.size() < 2) break;
      bool least = true;
      for (State o : members) least = least && a_.reaches(m, o);
      if (!least) continue;
      const TupleId alone = tuple({m});
      if (!non_empty(alone)) break;
      const TransitionId own = tuples_[static_cast<size_t>(alone)].proof[0];
      const Transition& tr = a_[own];
      std::vector<TransitionId> proof;
      for (State o : members) {
        for (TransitionId t : a_.by_target(tr.symbol, o)) {
          bool same = true;
          for (uint32_t k = 0; k < tr.arity && same; ++k) same = a_.args(t)[k] == a_.args(own)[k];
          if (same) {
            proof.push_back(t);
            break;
          }
        }
      }
      if (proof.size() != members.size()) break;  // saturation says it cannot be
      Tuple& r = tuples_[static_cast<size_t>(root)];
      r.status = 1;
      status_[static_cast<size_t>(root)] = 1;
      r.proof = std::move(proof);
      r.children = tuples_[static_cast<size_t>(alone)].children;
      return true;
    }
  }
  // The product states below `root` that are not known to be non-empty,
  // each with its product transitions: one transition into each member,
  // all of one symbol, and the tuples of their arguments.
  struct Edge {
    std::vector<TransitionId> trs;
    std::vector<TupleId> kids;
  };
  std::vector<TupleId> order{root};
  std::unordered_map<TupleId, size_t> local{{root, 0}};
  std::vector<std::vector<Edge>> edges(1);
  std::vector<State> members, kid;
  std::vector<const std::vector<TransitionId>*> lists;
  std::vector<size_t> odometer;
  size_t explored_edges = 0;
  for (size_t i = 0; i < order.size(); ++i) {
    members = tuples_[static_cast<size_t>(order[i])].states;
    ++explored_;
    bool decided = false;
    for (TransitionId t0 : a_.into(members[0])) {
      if (decided) break;
      const Transition& tr0 = a_[t0];
      lists.assign(members.size(), nullptr);
      bool possible = true;
      for (size_t j = 1; j < members.size() && possible; ++j) {
        lists[j] = &a_.by_target(tr0.symbol, members[j]);
        possible = !lists[j]->empty();
      }
      if (!possible) continue;
      odometer.assign(members.size(), 0);
      for (;;) {
        Edge e;
        e.trs.push_back(t0);
        for (size_t j = 1; j < members.size(); ++j) e.trs.push_back((*lists[j])[odometer[j]]);
        for (uint32_t k = 0; k < tr0.arity; ++k) {
          TupleId c;
          if (e.trs.size() == 2) {
            c = pair(a_.args(e.trs[0])[k], a_.args(e.trs[1])[k]);
          } else {
            kid.clear();
            for (TransitionId t : e.trs) kid.push_back(a_.args(t)[k]);
            c = tuple(kid);
          }
          e.kids.push_back(c);
        }
        // A product transition whose arguments are all known non-empty
        // decides its product state at once (the root: the answer), and
        // the state's other transitions need not be explored.
        bool known = true;
        for (TupleId c : e.kids) known = known && tuples_[static_cast<size_t>(c)].status == 1;
        if (known) {
          Tuple& v = tuples_[static_cast<size_t>(order[i])];
          v.status = 1;
          status_[static_cast<size_t>(order[i])] = 1;
          v.proof = e.trs;
          v.children = e.kids;
          if (i == 0) return true;
          edges[i].clear();
          decided = true;
          break;
        }
        for (TupleId c : e.kids) {
          if (tuples_[static_cast<size_t>(c)].status != 1 && !local.count(c)) {
            local.emplace(c, order.size());
            order.push_back(c);
            edges.emplace_back();
          }
        }
        edges[i].push_back(std::move(e));
        if (++explored_edges > kProductBudget) {
          // Too large a product to hold: the intersection is taken to be
          // non-empty, with no proof. The completion then accepts a match
          // it might have refused (more terms, never fewer), and a secret
          // relying on it is not proved: both sound.
          Tuple& r = tuples_[static_cast<size_t>(root)];
          r.status = 1;
          status_[static_cast<size_t>(root)] = 1;
          r.proof.clear();
          r.children.clear();
          ++presumed_;
          return true;
        }
        // Next combination of the other members' transitions.
        size_t j = 1;
        while (j < members.size() && ++odometer[j] == lists[j]->size()) odometer[j++] = 0;
        if (j >= members.size()) break;
      }
    }
  }
  // Least fixpoint: a product state is non-empty when one of its product
  // transitions has non-empty arguments only.
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = 0; i < order.size(); ++i) {
      Tuple& u = tuples_[static_cast<size_t>(order[i])];
      if (u.status == 1) continue;
      for (const Edge& e : edges[i]) {
        bool all = true;
        for (TupleId c : e.kids) {
          if (tuples_[static_cast<size_t>(c)].status != 1) {
            all = false;
            break;
          }
        }
        if (!all) continue;
        Tuple& v = tuples_[static_cast<size_t>(order[i])];
        v.status = 1;
        status_[static_cast<size_t>(order[i])] = 1;
        v.proof = e.trs;
        v.children = e.kids;
        changed = true;
        break;
      }
    }
  }
  for (TupleId t : order) {
    Tuple& u = tuples_[static_cast<size_t>(t)];
    if (u.status != 1) {
      u.status = 0;
      status_[static_cast<size_t>(t)] = 0;
      u.version = a_.size();
    }
  }
  return tuples_[static_cast<size_t>(root)].status == 1;
}

}  // namespace velor::check
