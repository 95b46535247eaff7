// The registries the stages fill: an ordered set with front insertion and
// two first-value maps from terms to terms. Each keeps the order semantics the
// translation needs (front insertion, first value kept) with hashed or dense
// membership, so that nothing is quadratic in the size of the input.
#ifndef VELOR_CORE_REGISTRIES_H_
#define VELOR_CORE_REGISTRIES_H_

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/hash_mix.h"
#include "core/hash_table.h"
#include "core/term.h"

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

struct SignatureHash {
  size_t operator()(const std::pair<std::string, int>& p) const noexcept {
    return std::hash<std::string>()(p.first) * 31u + static_cast<size_t>(p.second);
  }
};

}  // namespace velor

#endif  // VELOR_CORE_REGISTRIES_H_
