// The state of one run: the term store, the options, the type table and every
// registry and counter the stages share. One context per specification; the
// stages receive it by reference and nothing lives in process-wide globals.
#ifndef VELOR_CORE_RUN_CONTEXT_H_
#define VELOR_CORE_RUN_CONTEXT_H_

#include <algorithm>
#include <cstdint>
#include <deque>
#include <iostream>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/model.h"
#include "core/term.h"
#include "core/type_table.h"

namespace velor {

// An ordered sequence without duplicates whose items are put at the front
// when not yet members. Stored back to front, in blocks that never move, so
// that insertion is O(1) and copies no earlier item. Membership is indexed:
// for terms, one bit per term id (ids are dense); for other items, a flat
// open-addressing table (at most half full) of positions in that storage.
template <class T, class Hash = std::hash<T>>
class FrontSet {
 public:
  // Puts x in front unless it is a member; returns true when it was added.
  bool push_front_unique(const T& x) {
    if (!insert(x)) return false;
    rev_.push_back(x);
    return true;
  }
  bool push_front_unique(T&& x) {
    if (!insert(x)) return false;
    rev_.push_back(std::move(x));
    return true;
  }
  bool contains(const T& x) const {
    if constexpr (kDense) {
      return x.id < bits_.size() && bits_[x.id];
    } else {
      size_t at;
      return find(x, hash(x), &at);
    }
  }
  size_t size() const { return rev_.size(); }
  bool empty() const { return rev_.empty(); }
  // The items front to back.
  std::vector<T> items() const { return std::vector<T>(rev_.rbegin(), rev_.rend()); }
  // Iteration front to back.
  auto begin() const { return rev_.rbegin(); }
  auto end() const { return rev_.rend(); }

 private:
  static constexpr bool kDense = std::is_same_v<T, Term>;
  // A slot holds the item's 32-bit hash in its high half and its position in
  // rev_ in the low half; kEmpty marks a free slot.
  static constexpr uint64_t kEmpty = UINT64_MAX;

  // Records x, about to be pushed; false when it is a member already.
  bool insert(const T& x) {
    if constexpr (kDense) {
      if (x.id >= bits_.size()) bits_.resize(std::max<size_t>(x.id + 1, 2 * bits_.size()));
      if (bits_[x.id]) return false;
      bits_[x.id] = true;
      return true;
    } else {
      size_t at;
      const uint32_t h = hash(x);
      if (find(x, h, &at)) return false;
      if (2 * (rev_.size() + 1) > slots_.size()) {
        grow();
        const size_t mask = slots_.size() - 1;
        at = h & mask;
        while (slots_[at] != kEmpty) at = (at + 1) & mask;
      }
      slots_[at] = (static_cast<uint64_t>(h) << 32) | rev_.size();
      return true;
    }
  }
  static uint32_t hash(const T& x) {
    uint64_t h = static_cast<uint64_t>(Hash()(x));
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return static_cast<uint32_t>(h);
  }
  // True when x is a member; otherwise *at is the free slot where it goes.
  bool find(const T& x, uint32_t h, size_t* at) const {
    if (slots_.empty()) {
      *at = 0;
      return false;
    }
    const size_t mask = slots_.size() - 1;
    size_t i = h & mask;
    for (; slots_[i] != kEmpty; i = (i + 1) & mask) {
      const uint64_t slot = slots_[i];
      if (static_cast<uint32_t>(slot >> 32) == h &&
          rev_[static_cast<uint32_t>(slot)] == x) {
        return true;
      }
    }
    *at = i;
    return false;
  }
  void grow() {
    std::vector<uint64_t> bigger(slots_.empty() ? 16 : 2 * slots_.size(), kEmpty);
    const size_t mask = bigger.size() - 1;
    for (uint64_t slot : slots_) {
      if (slot == kEmpty) continue;
      size_t i = (slot >> 32) & mask;
      while (bigger[i] != kEmpty) i = (i + 1) & mask;
      bigger[i] = slot;
    }
    slots_.swap(bigger);
  }

  std::deque<T> rev_;
  std::vector<bool> bits_;        // terms: membership by id
  std::vector<uint64_t> slots_;   // other items
};

// A map from terms to terms in a flat open-addressing table, at most half
// full, keeping the first value given for each key.
class TermIndex {
 public:
  // Records key -> value unless key already has a value.
  void emplace(Term key, Term value) {
    if (2 * (size_ + 1) > slots_.size()) rehash(slots_.empty() ? 64 : 2 * slots_.size());
    const size_t i = slot_of(key);
    if (slots_[i].key.valid()) return;
    slots_[i] = Entry{key, value};
    ++size_;
  }
  // The value of key; an invalid term when it has none.
  Term find(Term key) const {
    return slots_.empty() ? Term{} : slots_[slot_of(key)].value;
  }
  // Prepares the table for n keys in all.
  void reserve(size_t n) {
    size_t slots = slots_.empty() ? 64 : slots_.size();
    while (slots < 2 * n) slots *= 2;
    if (slots > slots_.size()) rehash(slots);
  }
  size_t size() const { return size_; }

 private:
  struct Entry {
    Term key, value;  // key invalid: a free slot
  };
  size_t slot_of(Term key) const {
    const size_t mask = slots_.size() - 1;
    uint64_t h = key.id * 0x9e3779b97f4a7c15ull;
    size_t i = static_cast<size_t>(h >> 32) & mask;
    while (slots_[i].key.valid() && slots_[i].key != key) i = (i + 1) & mask;
    return i;
  }
  void rehash(size_t slots) {
    std::vector<Entry> old(slots, Entry{});
    old.swap(slots_);
    for (const Entry& e : old) {
      if (e.key.valid()) slots_[slot_of(e.key)] = e;
    }
  }
  std::vector<Entry> slots_;
  size_t size_ = 0;
};

// A map from terms to terms keeping the first value given for each key, as
// an array indexed by the key's id (term ids are dense), for maps whose keys
// are a good part of the terms.
class DenseTermIndex {
 public:
  // Records key -> value unless key already has a value.
  void emplace(Term key, Term value) {
    if (key.id >= values_.size()) {
      values_.resize(std::max<size_t>(key.id + 1, values_.size() + values_.size() / 2));
    }
    if (!values_[key.id].valid()) {
      values_[key.id] = value;
      ++size_;
    }
  }
  // The value of key; an invalid term when it has none.
  Term find(Term key) const {
    return key.id < values_.size() ? values_[key.id] : Term{};
  }
  // Prepares the array for keys below `ids`.
  void reserve(size_t ids) {
    if (ids > values_.size()) values_.resize(ids);
  }
  size_t size() const { return size_; }

 private:
  std::vector<Term> values_;
  size_t size_ = 0;
};

// First-match index over a table of (key term, transition) entries.
struct AutomatonTableIndex {
  size_t covered = 0;  // entries [0, covered) are indexed
  // key -> transition of the first entry with that key not going into qnet
  DenseTermIndex by_key;
  // left-hand side -> right-hand side of the first transition with it
  TermIndex by_lhs;
};

struct SignatureHash {
  size_t operator()(const std::pair<std::string, int>& p) const noexcept {
    return std::hash<std::string>()(p.first) * 31u + static_cast<size_t>(p.second);
  }
};

// Settings the command-line options control.
struct Options {
  // --2AgentsOnly. Default: false.
  bool two_agents_only = false;
  // --CoarserAbstractions. Default: false.
  bool coarser_abstractions = false;
};

struct RunContext {
  RunContext();
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  TermStore terms;
  Options options;

  // Types of atoms and generated terms.
  TypeTable type_table;
  // Contains facts of all initial states as (element, set), front to back.
  std::vector<ContainsFact> contains_facts;

  // Registries filled by term normalisation and protection.
  FrontSet<Term, TermHash> used_variables;
  FrontSet<Term, TermHash> used_constants;
  FrontSet<std::pair<std::string, int>, SignatureHash> operator_signature;
  FrontSet<Term, TermHash> initial_terms;
  std::vector<Term> initial_intruder_knowledge;
  // Membership index over initial_intruder_knowledge, rebuilt by its reader
  // when the vector's size or storage has changed. REQUIRES: the vector is
  // set once per run (as the pipeline does), not edited in place.
  std::unordered_set<Term, TermHash> intruder_knowledge_index;
  const Term* intruder_knowledge_indexed_data = nullptr;
  size_t intruder_knowledge_indexed_size = 0;
  bool crypt_used = false;
  bool scrypt_used = false;
  bool exp_used = false;
  bool apply_used = false;
  long abstraction_counter = 0;
  long compound_type_counter = 0;

  // Pipeline registries (rule matching, assembly, contains handling).
  std::vector<SessionRule> initial_session_rules;  // front to back
  std::vector<Subst> initial_substitutions;        // front to back
  std::vector<SessionRule> session_rules;          // front to back

  // Approximation function.
  long fresh_variable_counter = 0;
  FrontSet<std::string> variable_names;  // starts as alpha, x, y
  std::vector<Term> pending_rules;

  // Initial automaton: (key term, transition) entries, in table order.
  long state_counter = 0;
  std::vector<std::pair<Term, Term>> prior_table;
  std::vector<std::pair<Term, Term>> transition_table;
  std::vector<Term> base_net_transitions;  // front to back
  // Hash indexes over the two append-only tables above, giving the same first
  // match as a walk in table order; each catches up on the entries appended
  // since its last use (see automata/encoding.h).
  AutomatonTableIndex prior_index, transition_index;

  // Operator declarations of the secrecy properties (output writer).
  std::string property_declarations = " ";
  // Bytes of the simulator's unbound-variable diagnostics written so far.
  size_t diagnostic_bytes = 0;

  // Where diagnostics go: the parser's and the initial automaton's texts to
  // `out`, the simulator's unbound-variable text to `err`.
  std::ostream* out = &std::cout;
  std::ostream* err = &std::cerr;

  // Optional observer of an explaining run: the parser and the pipeline fill
  // its tables when it is set, and change nothing else. Default: none.
  RunObserver* observer = nullptr;

  // Frequently used atoms.
  Term message;  // Const "message"
};

inline RunContext::RunContext() : type_table(terms.cst("message")) {
  message = terms.cst("message");
  variable_names.push_front_unique("y");
  variable_names.push_front_unique("x");
  variable_names.push_front_unique("alpha");
  Term qnet = terms.cst("qnet");
  base_net_transitions.push_back(
      terms.transition(terms.pair({qnet, qnet}), qnet));
  base_net_transitions.push_back(terms.transition(terms.iknows(qnet), qnet));
}

}  // namespace velor

#endif  // VELOR_CORE_RUN_CONTEXT_H_
