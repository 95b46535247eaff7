// Whether some term is recognised by every state of a set: the emptiness of
// L(q1) ∩ ... ∩ L(qk), decided on the product of the automaton with itself
// and remembered. A set of one state asks whether the state recognises any
// term at all.
#ifndef VELOR_CHECK_INTERSECTION_H_
#define VELOR_CHECK_INTERSECTION_H_

#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

#include "check/automaton.h"
#include "core/hash_table.h"

namespace velor::check {

using TupleId = int32_t;

class Intersections {
 public:
  explicit Intersections(const Automaton& a) : a_(a) {}
  Intersections(const Intersections&) = delete;
  Intersections& operator=(const Intersections&) = delete;

  // The number of a set of states (sorted, without repetitions).
  TupleId tuple(std::vector<State> states);
  // The number of the set {p, q}.
  TupleId pair(State p, State q);
  const std::vector<State>& states(TupleId t) const { return tuples_[static_cast<size_t>(t)].states; }

  // Whether the languages of the tuple's states meet, on the automaton as it
  // is now. A non-empty answer is final (the automaton only grows); an empty
  // one holds until a transition is added.
  bool non_empty(TupleId t);
  // The answer remembered for t without deciding again: 1 non-empty,
  // 0 empty on the automaton as it was then, -1 never decided.
  int known(TupleId t) const;

  // For a non-empty tuple, the transition of each state (in the tuple's
  // order) at the root of a term they all recognise, and the tuples of the
  // root's arguments. Following them down builds that term.
  const std::vector<TransitionId>& proof_transitions(TupleId t) const {
    return tuples_[static_cast<size_t>(t)].proof;
  }
  const std::vector<TupleId>& proof_children(TupleId t) const {
    return tuples_[static_cast<size_t>(t)].children;
  }

  // Product states explored so far (for statistics).
  size_t explored() const { return explored_; }
  // Intersections taken to be non-empty, without a proof, because their
  // product outgrew kProductBudget transitions.
  size_t presumed() const { return presumed_; }

  // The product transitions one decision may hold (a few MB).
  static constexpr size_t kProductBudget = size_t{1} << 16;

 private:
  struct Tuple {
    std::vector<State> states;
    int8_t status = -1;      // 1 non-empty, 0 empty, -1 unknown
    size_t version = 0;      // automaton size when found empty
    std::vector<TransitionId> proof;
    std::vector<TupleId> children;
  };

  const Automaton& a_;
  std::vector<Tuple> tuples_;
  // Each tuple's status again, packed: the matcher asks it for every
  // variable met in two states.
  std::vector<int8_t> status_;
  std::map<std::vector<State>, TupleId> index_;
  // Sets of one or two states: the key p << 32 | q (p <= q) and the tuple.
  struct SmallEntry {
    uint64_t key;
    TupleId id;
  };
  struct SmallTraits {
    using Entry = SmallEntry;
    static Entry free_entry() { return {UINT64_MAX, -1}; }
    static bool is_free(const Entry& e) { return e.key == UINT64_MAX; }
    static uint64_t hash(const Entry& e) { return hash_mix(e.key); }
    static constexpr unsigned kMaxLoadPercent = 50;
  };
  const TupleId* find_small(uint64_t key) const;
  OpenTable<SmallTraits> small_;
  size_t explored_ = 0;
  size_t presumed_ = 0;
};

}  // namespace velor::check

#endif  // VELOR_CHECK_INTERSECTION_H_
