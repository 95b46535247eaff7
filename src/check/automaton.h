// The tree automaton the completion grows: flat transitions with the
// indices matching needs, epsilon transitions kept saturated, and what
// added every transition.
#ifndef VELOR_CHECK_AUTOMATON_H_
#define VELOR_CHECK_AUTOMATON_H_

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/hash_mix.h"
#include "core/hash_table.h"

namespace velor::check {

using State = int32_t;
using TransitionId = int32_t;

// Why a transition is in the automaton.
struct Origin {
  enum class Kind : uint8_t {
    Initial,  // read from the file (`index`: its number among the file's transitions)
    Step,     // added by completion step `index`
    Copy,     // the copy of transition `index` along epsilon transition `epsilon`
  };
  Kind kind = Kind::Initial;
  int32_t index = 0;
  int32_t epsilon = -1;
};

struct Transition {
  int32_t symbol = 0;
  uint32_t args_at = 0;  // first argument in the argument pool
  uint32_t arity = 0;
  State target = 0;
  Origin origin;
};

// q1 -> q2: every term q1 recognises q2 recognises too.
struct Epsilon {
  State from = 0, to = 0;
  int32_t step = 0;  // the completion step that added it
};

// Invariants:
//  1. No transition is present twice (symbol, arguments and target).
//  2. Saturation: for every epsilon q1 -> q2 and every transition
//     f(...) -> q1, the transition f(...) -> q2 is present. So a term
//     reaches a state through the transitions alone exactly when it reaches
//     it with the epsilon transitions; matching never looks at the latter.
//  3. Every added transition is put on the queue of new transitions, in
//     the order added.
class Automaton {
 public:
  // `arity[f]` is the number of arguments of symbol f.
  explicit Automaton(const std::vector<int>& arity);
  Automaton(const Automaton&) = delete;
  Automaton& operator=(const Automaton&) = delete;

  // States are numbered densely; names are for reports.
  State add_state(const std::string& name);
  size_t state_count() const { return state_names_.size(); }
  const std::string& state_name(State q) const { return state_names_[static_cast<size_t>(q)]; }

  // Adds f(args) -> target unless present, then its copies along the
  // epsilon transitions. Returns the number of transitions added.
  size_t add(int32_t symbol, const State* args, uint32_t arity, State target, Origin origin);
  // Adds q1 -> q2 unless q1 already reaches q2, then the copies of every
  // transition into q1. Returns the number of transitions added, or -1 when
  // nothing changed.
  long add_epsilon(State from, State to, int32_t step);

  size_t size() const { return transitions_.size(); }
  const Transition& operator[](TransitionId t) const { return transitions_[static_cast<size_t>(t)]; }
  const State* args(TransitionId t) const { return pool_.data() + transitions_[static_cast<size_t>(t)].args_at; }
  const std::vector<Epsilon>& epsilons() const { return epsilons_; }

  // Whether q1 reaches q2 through epsilon transitions (or q1 == q2).
  bool reaches(State from, State to) const;

  // The transitions f(...) -> q, in the order added.
  const std::vector<TransitionId>& by_target(int32_t symbol, State q) const;
  // The transitions f(..., q at argument i, ...) -> _, in the order added.
  const std::vector<TransitionId>& by_argument(int32_t symbol, uint32_t i, State q) const;
  // The states at argument i of the transitions of f, each once.
  const std::vector<State>& argument_states(int32_t symbol, uint32_t i) const {
    return argument_states_[slot_base_[static_cast<size_t>(symbol)] + i];
  }
  // Every transition into q, in the order added.
  const std::vector<TransitionId>& into(State q) const;
  // The first transition f(args) -> _ added (the file's Prior section comes
  // first), or -1.
  TransitionId first_with_left(int32_t symbol, const State* args, uint32_t arity) const;
  // Appends every transition f(args) -> _ to `out`.
  void with_left(int32_t symbol, const State* args, uint32_t arity, std::vector<TransitionId>* out) const;
  // Appends the targets of every transition f(args) -> _ to `out`.
  void targets(int32_t symbol, const State* args, uint32_t arity, std::vector<State>* out) const;
  // The states q reaches through epsilon transitions, q first.
  std::vector<State> epsilon_closure(State q) const;
  // Whether f(args) -> target is present.
  bool contains(int32_t symbol, const State* args, uint32_t arity, State target) const {
    return find(symbol, args, arity, target) >= 0;
  }
  // The transition f(args) -> target, or -1.
  TransitionId find(int32_t symbol, const State* args, uint32_t arity, State target) const;

  // The queue of transitions not yet examined by the matcher.
  bool has_queued() const { return next_ < transitions_.size(); }
  TransitionId pop_queued() { return static_cast<TransitionId>(next_++); }

  // An estimate of the bytes held.
  size_t bytes() const;

 private:
  TransitionId insert(int32_t symbol, const State* args, uint32_t arity, State target, Origin origin);
  void propagate(std::deque<TransitionId>& todo);
  static uint64_t left_hash(int32_t symbol, const State* args, uint32_t arity);
  bool same_left(TransitionId t, int32_t symbol, const State* args, uint32_t arity) const;

  // Lists of transitions under 64-bit keys, in one open table (the lists
  // in one vector: a list found is valid until the automaton changes).
  class Lists {
   public:
    const std::vector<TransitionId>* find(uint64_t key) const {
      const Entry* e = table_.find(hash_mix(key), [key](const Entry& x) { return x.key == key; });
      return e ? &lists_[e->list] : nullptr;
    }
    // The list of `key`, made empty if there is none.
    std::vector<TransitionId>& at(uint64_t key);
    size_t size() const { return lists_.size(); }

   private:
    struct Entry {
      uint64_t key;
      uint32_t list;
    };
    struct Traits {
      using Entry = Lists::Entry;
      static Entry free_entry() { return {0, UINT32_MAX}; }
      static bool is_free(const Entry& e) { return e.list == UINT32_MAX; }
      static uint64_t hash(const Entry& e) { return hash_mix(e.key); }
      static constexpr unsigned kMaxLoadPercent = 50;
    };
    OpenTable<Traits> table_;
    std::vector<std::vector<TransitionId>> lists_;
  };

  std::vector<uint32_t> slot_base_;  // symbol f, argument i: slot slot_base_[f] + i
  std::vector<std::string> state_names_;
  std::vector<Transition> transitions_;
  std::vector<State> pool_;
  std::vector<Epsilon> epsilons_;
  std::vector<std::vector<State>> epsilon_out_;
  std::vector<std::vector<TransitionId>> into_;
  Lists by_left_;  // by left_hash
  // Per state, the symbols of the transitions into it (sorted) and, at the
  // same place, the list of those transitions.
  struct Into {
    std::vector<int32_t> symbols;
    std::vector<std::vector<TransitionId>> lists;
  };
  std::vector<Into> by_target_;
  Lists by_argument_;  // by slot and state
  std::vector<std::vector<State>> argument_states_;  // by slot
  size_t next_ = 0;
  static const std::vector<TransitionId> kNone;
};

}  // namespace velor::check

#endif  // VELOR_CHECK_AUTOMATON_H_
