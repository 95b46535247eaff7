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

#include "core/hash_mix.h"
#include "core/hash_table.h"
#include "core/model.h"
#include "core/term.h"
#include "core/type_table.h"

namespace velor {

// An ordered sequence without duplicates whose items are put at the front
// when not yet members. Stored back to front, in blocks that never move, so
// that insertion is O(1) and copies no earlier item. Membership is indexed:
// for terms, one bit per term id (ids are dense); for other items, a hash
// table of positions in that storage.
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
      const uint32_t h = hash(x);
      return index_.find(h, same(x, h)) != nullptr;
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
  // An entry: the item's hash and its position in rev_.
  using Slot = HashedItemTraits<50>;

  // Records x, about to be pushed; false when it is a member already.
  bool insert(const T& x) {
    if constexpr (kDense) {
      if (x.id >= bits_.size()) bits_.resize(std::max<size_t>(x.id + 1, 2 * bits_.size()));
      if (bits_[x.id]) return false;
      bits_[x.id] = true;
      return true;
    } else {
      const uint32_t h = hash(x);
      if (index_.slot_count() == 0) index_.reserve(1);
      const size_t at = index_.probe(h, same(x, h));
      if (!index_.is_free(at)) return false;
      index_.fill(at, Slot::make(h, static_cast<uint32_t>(rev_.size())));
      return true;
    }
  }
  static uint32_t hash(const T& x) {
    return static_cast<uint32_t>(hash_mix(static_cast<uint64_t>(Hash()(x))));
  }
  // Whether an entry holds x, whose hash is h.
  auto same(const T& x, uint32_t h) const {
    return [this, &x, h](Slot::Entry e) {
      return Slot::hash_of(e) == h && rev_[Slot::item_of(e)] == x;
    };
  }

  std::deque<T> rev_;
  std::vector<bool> bits_;    // terms: membership by id
  OpenTable<Slot> index_;     // other items
};

// A map from terms to terms in a hash table, keeping the first value given
// for each key.
class TermIndex {
 public:
  // Records key -> value unless key already has a value.
  void emplace(Term key, Term value) {
    if (index_.slot_count() == 0) index_.reserve(32);
    const size_t at = index_.probe(Traits::hash_of(key), SameKey{key});
    if (index_.is_free(at)) index_.fill(at, Entry{key, value});
  }
  // The value of key; an invalid term when it has none.
  Term find(Term key) const {
    const Entry* e = index_.find(Traits::hash_of(key), SameKey{key});
    return e ? e->value : Term{};
  }
  // Prepares the table for n keys in all.
  void reserve(size_t n) { index_.reserve(n); }
  size_t size() const { return index_.size(); }

 private:
  struct Entry {
    Term key, value;  // key invalid: a free slot
  };
  struct Traits {
    using Entry = TermIndex::Entry;
    static Entry free_entry() { return Entry{}; }
    static bool is_free(const Entry& e) { return !e.key.valid(); }
    static uint64_t hash_of(Term key) { return hash_mix(key.id); }
    static uint64_t hash(const Entry& e) { return hash_of(e.key); }
    static constexpr unsigned kMaxLoadPercent = 50;
  };
  struct SameKey {
    Term key;
    bool operator()(const Entry& e) const { return e.key == key; }
  };
  OpenTable<Traits> index_;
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
