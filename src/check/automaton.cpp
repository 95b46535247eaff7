/*
 * Stores the transitions of a tree automaton, symbol(args) -> target, and keeps them closed under
 * epsilon edges: whatever leads into a state is also stored as a copy into each state reachable
 * from it by epsilon. Lookups can therefore read an index without following edges. Every new
 * transition goes through insert, which appends it and enters it in the indexes; add and
 * add_epsilon then let propagate carry it along the edges. A transition's id is its position in
 * the list, and nothing here removes or reorders entries, so ids stay valid.
 */
#include "check/automaton.h"

#include <algorithm>

namespace velor::check {

const std::vector<TransitionId> Automaton::kNone;

namespace {

// Slot in the upper half, state in the lower: slot 2 and state 5 give 0x200000005. The state is
// made unsigned first, or a negative one would spread its sign into the slot bits.
uint64_t slot_key(uint32_t slot, State q) {
  return (static_cast<uint64_t>(slot) << 32) | static_cast<uint32_t>(q);
}

}  // namespace

// Finds the key's list or creates an empty one. Use the reference before the next call, which may
// grow lists_ and move its elements.
std::vector<TransitionId>& Automaton::Lists::at(uint64_t key) {
  const uint64_t h = hash_mix(key);
  if (const Entry* e = table_.find(h, [key](const Entry& x) { return x.key == key; })) return lists_[e->list];
  table_.insert_new(Entry{key, static_cast<uint32_t>(lists_.size())});
  lists_.emplace_back();
  return lists_.back();
}

Automaton::Automaton(const std::vector<int>& arity) {
  uint32_t base = 0;
  for (int a : arity) {
    // Arities 2, 0, 3 give bases 0, 2, 2 and five slots in all. A constant shares its base with
    // the next symbol without a clash, since no slot key is built for it.
    slot_base_.push_back(base);
    base += static_cast<uint32_t>(a);
  }
  argument_states_.resize(base);
}

State Automaton::add_state(const std::string& name) {
  state_names_.push_back(name);
  epsilon_out_.emplace_back();
  into_.emplace_back();
  by_target_.emplace_back();
  return static_cast<State>(state_names_.size() - 1);
}

// The hash itself serves as the index key, so different left sides may land in one list; readers
// of by_left_ must filter with same_left.
uint64_t Automaton::left_hash(int32_t symbol, const State* args, uint32_t arity) {
  uint64_t h = hash_combine(0xcbf29ce484222325ULL, static_cast<uint32_t>(symbol));
  for (uint32_t k = 0; k < arity; ++k) h = hash_combine(h, static_cast<uint32_t>(args[k]));
  return h;
}

bool Automaton::same_left(TransitionId t, int32_t symbol, const State* args, uint32_t arity) const {
  const Transition& tr = transitions_[static_cast<size_t>(t)];
  if (tr.symbol != symbol || tr.arity != arity) return false;
  // A constant has no arguments, and the pool may still be empty.
  const State* a = pool_.data() + tr.args_at;
  for (uint32_t k = 0; k < arity; ++k) {
    if (a[k] != args[k]) return false;
  }
  return true;
}

TransitionId Automaton::find(int32_t symbol, const State* args, uint32_t arity, State target) const {
  const std::vector<TransitionId>* list = by_left_.find(left_hash(symbol, args, arity));
  if (list == nullptr) return -1;
  for (TransitionId t : *list) {
    if (transitions_[static_cast<size_t>(t)].target == target && same_left(t, symbol, args, arity)) {
      return t;
    }
  }
  return -1;
}

// Appends to out without clearing it. Stored copies count too, so targets reached through epsilon
// edges appear, each once because insert refuses duplicates.
void Automaton::targets(int32_t symbol, const State* args, uint32_t arity, std::vector<State>* out) const {
  const std::vector<TransitionId>* list = by_left_.find(left_hash(symbol, args, arity));
  if (list == nullptr) return;
  for (TransitionId t : *list) {
    if (same_left(t, symbol, args, arity)) out->push_back(transitions_[static_cast<size_t>(t)].target);
  }
}

std::vector<State> Automaton::epsilon_closure(State q) const {
  std::vector<State> out{q};
  if (epsilon_out_[static_cast<size_t>(q)].empty()) return out;
  std::unordered_set<State> seen{q};
  // out is both result and queue, walked by index since push_back may move it. The seen set ends
  // cycles.
  for (size_t k = 0; k < out.size(); ++k) {
    for (State r : epsilon_out_[static_cast<size_t>(out[k])]) {
      if (seen.insert(r).second) out.push_back(r);
    }
  }
  return out;
}

void Automaton::with_left(int32_t symbol, const State* args, uint32_t arity, std::vector<TransitionId>* out) const {
  const std::vector<TransitionId>* list = by_left_.find(left_hash(symbol, args, arity));
  if (list == nullptr) return;
  for (TransitionId t : *list) {
    if (same_left(t, symbol, args, arity)) out->push_back(t);
  }
}

TransitionId Automaton::first_with_left(int32_t symbol, const State* args, uint32_t arity) const {
  const std::vector<TransitionId>* list = by_left_.find(left_hash(symbol, args, arity));
  if (list == nullptr) return -1;
  for (TransitionId t : *list) {
    if (same_left(t, symbol, args, arity)) return t;
  }
  return -1;
}

TransitionId Automaton::insert(int32_t symbol, const State* args, uint32_t arity, State target,
                               Origin origin) {
  // A duplicate keeps its first origin, and this refusal is also what ends propagate on a cycle of
  // edges.
  if (contains(symbol, args, arity, target)) return -1;
  const TransitionId id = static_cast<TransitionId>(transitions_.size());
  Transition tr;
  tr.symbol = symbol;
  tr.args_at = static_cast<uint32_t>(pool_.size());
  tr.arity = arity;
  tr.target = target;
  tr.origin = origin;
  // args must not point into pool_, since inserting a vector's own range into itself is undefined;
  // propagate and add_epsilon copy the arguments out first.
  pool_.insert(pool_.end(), args, args + arity);
  transitions_.push_back(tr);
  by_left_.at(left_hash(symbol, args, arity)).push_back(id);
  {
    Into& in = by_target_[static_cast<size_t>(target)];
    auto at = std::lower_bound(in.symbols.begin(), in.symbols.end(), symbol);
    // Taken before the insertions, which invalidate at. symbols and lists must stay in step,
    // sorted by symbol, for by_target's binary search.
    const auto k = at - in.symbols.begin();
    if (at == in.symbols.end() || *at != symbol) {
      in.symbols.insert(at, symbol);
      in.lists.emplace(in.lists.begin() + k);
    }
    in.lists[static_cast<size_t>(k)].push_back(id);
  }
  for (uint32_t k = 0; k < arity; ++k) {
    const uint32_t slot = slot_base_[static_cast<size_t>(symbol)] + k;
    std::vector<TransitionId>& list = by_argument_.at(slot_key(slot, args[k]));
    // An empty list means this state is new at this position, so argument_states_ holds it once
    // per slot.
    if (list.empty()) argument_states_[slot].push_back(args[k]);
    list.push_back(id);
  }
  into_[static_cast<size_t>(target)].push_back(id);
  return id;
}

void Automaton::propagate(std::deque<TransitionId>& todo) {
  std::vector<State> args;
  while (!todo.empty()) {
    const TransitionId t = todo.front();
    todo.pop_front();
    const State target = transitions_[static_cast<size_t>(t)].target;
    const std::vector<State>& outs = epsilon_out_[static_cast<size_t>(target)];
    for (size_t e = 0; e < outs.size(); ++e) {
      const State to = outs[e];
      // By value, as insert may reallocate transitions_. The outs reference stays good because
      // insert does not touch epsilon_out_.
      const Transition tr = transitions_[static_cast<size_t>(t)];
      args.assign(pool_.begin() + tr.args_at, pool_.begin() + tr.args_at + tr.arity);
      // The epsilon edge's number: found by its ends (few edges per state).
      int32_t edge = -1;
      for (size_t k = epsilons_.size(); k-- > 0;) {
        if (epsilons_[k].from == target && epsilons_[k].to == to) {
          edge = static_cast<int32_t>(k);
          break;
        }
      }
      TransitionId copy = insert(tr.symbol, args.data(), tr.arity, to,
                                 Origin{Origin::Kind::Copy, t, edge});
      if (copy >= 0) todo.push_back(copy);
    }
  }
}

size_t Automaton::add(int32_t symbol, const State* args, uint32_t arity, State target,
                      Origin origin) {
  const size_t before = transitions_.size();
  TransitionId t = insert(symbol, args, arity, target, origin);
  // A duplicate's copies were made when it first went in or when later edges were added, so
  // nothing is left to do.
  if (t < 0) return 0;
  std::deque<TransitionId> todo{t};
  propagate(todo);
  return transitions_.size() - before;
}

bool Automaton::reaches(State from, State to) const {
  if (from == to) return true;
  // Most states have no epsilon transition, or one straight to `to`.
  const std::vector<State>& out = epsilon_out_[static_cast<size_t>(from)];
  if (out.empty()) return false;
  for (State r : out) {
    if (r == to) return true;
  }
  std::vector<State> stack{from};
  std::unordered_set<State> seen{from};
  while (!stack.empty()) {
    State q = stack.back();
    stack.pop_back();
    for (State r : epsilon_out_[static_cast<size_t>(q)]) {
      if (r == to) return true;
      if (seen.insert(r).second) stack.push_back(r);
    }
  }
  return false;
}

// Returns the number of transitions added. With only f(a) -> q1 and an edge q2 -> q3 in place,
// adding q1 -> q2 copies f(a) into q2 here, then propagate copies it into q3, giving 2.
long Automaton::add_epsilon(State from, State to, int32_t step) {
  // An existing path has already carried every copy, so the edge would add nothing. -1 differs
  // from 0, which means a new edge that copied nothing.
  if (reaches(from, to)) return -1;
  const size_t before = transitions_.size();
  epsilons_.push_back(Epsilon{from, to, step});
  const int32_t edge = static_cast<int32_t>(epsilons_.size() - 1);
  epsilon_out_[static_cast<size_t>(from)].push_back(to);
  std::deque<TransitionId> todo;
  std::vector<State> args;
  // Transitions into `from` added while copying are copied by propagate,
  // since the edge is already in place.
  const size_t count = into_[static_cast<size_t>(from)].size();
  for (size_t k = 0; k < count; ++k) {
    const TransitionId t = into_[static_cast<size_t>(from)][k];
    const Transition tr = transitions_[static_cast<size_t>(t)];
    args.assign(pool_.begin() + tr.args_at, pool_.begin() + tr.args_at + tr.arity);
    TransitionId copy = insert(tr.symbol, args.data(), tr.arity, to,
                               Origin{Origin::Kind::Copy, t, edge});
    if (copy >= 0) todo.push_back(copy);
  }
  propagate(todo);
  return static_cast<long>(transitions_.size() - before);
}

const std::vector<TransitionId>& Automaton::by_target(int32_t symbol, State q) const {
  const Into& in = by_target_[static_cast<size_t>(q)];
  auto at = std::lower_bound(in.symbols.begin(), in.symbols.end(), symbol);
  if (at == in.symbols.end() || *at != symbol) return kNone;
  return in.lists[static_cast<size_t>(at - in.symbols.begin())];
}

// Matches q exactly at position i; argument states are not widened along epsilon edges.
const std::vector<TransitionId>& Automaton::by_argument(int32_t symbol, uint32_t i, State q) const {
  const std::vector<TransitionId>* list = by_argument_.find(slot_key(slot_base_[static_cast<size_t>(symbol)] + i, q));
  return list ? *list : kNone;
}

const std::vector<TransitionId>& Automaton::into(State q) const {
  return into_[static_cast<size_t>(q)];
}

// An estimate from element counts: spare capacity, states and epsilon edges are left out.
size_t Automaton::bytes() const {
  size_t b = transitions_.size() * sizeof(Transition) + pool_.size() * sizeof(State);
  // Each transition sits in three or more index lists and hash nodes.
  b += transitions_.size() * 3 * (sizeof(TransitionId) + 8);
  b += pool_.size() * (sizeof(TransitionId) + 8);
  return b;
}

}  // namespace velor::check
