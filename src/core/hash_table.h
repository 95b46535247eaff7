// OpenTable: the one hash table of the project's indexes, an open-addressing
// table with linear probing over a flat array of entries.
//
// The table knows nothing of keys: an entry holds whatever its user needs
// (often a hash and the position of an item stored elsewhere) and the user
// tells equality at each probe. Traits give the rest:
//
//   struct Traits {
//     using Entry = ...;                        // copyable, trivially if fast
//     static Entry free_entry();                // the content of a free slot
//     static bool is_free(const Entry& e);
//     static uint64_t hash(const Entry& e);     // of a stored entry, the hash
//                                               // its lookups start from
//     static constexpr unsigned kMaxLoadPercent = 50;  // grows past this
//   };
//
// Invariants:
//   1. The number of slots is zero or a power of two, and at most
//      kMaxSlots; `size_` counts the entries that are not free.
//   2. An entry e sits at the end of an unbroken run of taken slots that
//      starts at hash(e) & mask (linear probing, no removals), so a probe
//      from hash(e) meets e before any free slot.
//   3. After every insertion, 100 * size_ <= kMaxLoadPercent * slots unless
//      the table has kMaxSlots slots already (then it fills further: it
//      never refuses an entry while a slot is free).
#ifndef VELOR_CORE_HASH_TABLE_H_
#define VELOR_CORE_HASH_TABLE_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

namespace velor {

template <class Traits>
class OpenTable {
 public:
  using Entry = typename Traits::Entry;
  // Slot positions come from the low 32 bits of a hash at most: more slots
  // would not be used.
  static constexpr size_t kMaxSlots = size_t{1} << 32;
  static constexpr size_t kMinSlots = 16;

  OpenTable() = default;
  // A table with room for `n` entries before it first grows.
  explicit OpenTable(size_t n) { reserve(n); }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_t slot_count() const { return slots_.size(); }

  // The slot where a lookup of hash h stops: the first slot, from h on, that
  // is free or whose entry `same` accepts. REQUIRES: slot_count() > 0.
  template <class Same>
  size_t probe(uint64_t h, Same&& same) const {
    const size_t mask = slots_.size() - 1;
    size_t i = static_cast<size_t>(h) & mask;
    while (!Traits::is_free(slots_[i]) && !same(slots_[i])) i = (i + 1) & mask;
    return i;
  }
  // The entry that `probe` returned the slot of; free when it found none.
  const Entry& at(size_t slot) const { return slots_[slot]; }
  Entry& at(size_t slot) { return slots_[slot]; }
  bool is_free(size_t slot) const { return Traits::is_free(slots_[slot]); }

  // The entry `same` accepts among those of hash h, or null.
  template <class Same>
  const Entry* find(uint64_t h, Same&& same) const {
    if (slots_.empty()) return nullptr;
    const size_t i = probe(h, same);
    return Traits::is_free(slots_[i]) ? nullptr : &slots_[i];
  }

  // Puts e into the free slot that a probe of hash(e) returned, then grows
  // if the table is past its load (which moves the entries: slot numbers
  // taken before are stale after).
  void fill(size_t slot, const Entry& e) {
    slots_[slot] = e;
    ++size_;
    if (over_load(size_, slots_.size()) && slots_.size() < kMaxSlots) {
      rehash(2 * slots_.size());
    }
  }

  // Inserts e, which no entry equals (the caller knows it is new).
  void insert_new(const Entry& e) {
    if (slots_.empty() || over_load(size_ + 1, slots_.size())) {
      if (slots_.size() < kMaxSlots) rehash(slots_.empty() ? kMinSlots : 2 * slots_.size());
    }
    if (size_ >= slots_.size()) throw std::length_error("OpenTable: every slot is taken");
    place(e);
    ++size_;
  }

  // Inserts every entry of `fresh`, none of which equals another or one of
  // the table. A large batch goes in by regions of the table, so that each
  // part of it is visited once rather than at random; where each entry ends
  // up is the same as one by one in some order, which lookups cannot tell.
  void insert_batch(const std::vector<Entry>& fresh) {
    constexpr size_t kSorted = 4096;
    constexpr unsigned kRegionBits = 14;
    reserve(size_ + fresh.size());
    if (size_ + fresh.size() > slots_.size()) {
      throw std::length_error("OpenTable: every slot is taken");
    }
    size_ += fresh.size();
    const unsigned index_bits = static_cast<unsigned>(std::countr_zero(slots_.size()));
    if (fresh.size() < kSorted || index_bits <= kRegionBits) {
      for (const Entry& e : fresh) place(e);
      return;
    }
    const unsigned shift = index_bits - kRegionBits;
    const size_t mask = slots_.size() - 1;
    auto region = [&](const Entry& e) {
      return (static_cast<size_t>(Traits::hash(e)) & mask) >> shift;
    };
    std::vector<uint32_t> start((size_t{1} << kRegionBits) + 1, 0);
    for (const Entry& e : fresh) ++start[region(e) + 1];
    for (size_t r = 1; r < start.size(); ++r) start[r] += start[r - 1];
    std::vector<const Entry*> ordered(fresh.size());
    for (const Entry& e : fresh) ordered[start[region(e)]++] = &e;
    for (const Entry* e : ordered) place(*e);
  }

  // Prepares the table for n entries in all, within its load.
  void reserve(size_t n) {
    size_t slots = slots_.empty() ? kMinSlots : slots_.size();
    while (over_load(n, slots) && slots < kMaxSlots) slots *= 2;
    if (slots > slots_.size()) rehash(slots);
  }

  void clear() {
    slots_.clear();
    size_ = 0;
  }

 private:
  static bool over_load(size_t entries, size_t slots) {
    return 100 * entries > Traits::kMaxLoadPercent * slots;
  }
  // Puts e in the first free slot from its hash on.
  void place(const Entry& e) {
    const size_t mask = slots_.size() - 1;
    size_t i = static_cast<size_t>(Traits::hash(e)) & mask;
    while (!Traits::is_free(slots_[i])) i = (i + 1) & mask;
    slots_[i] = e;
  }
  void rehash(size_t slots) {
    std::vector<Entry> old(slots, Traits::free_entry());
    old.swap(slots_);
    for (const Entry& e : old) {
      if (!Traits::is_free(e)) place(e);
    }
  }

  std::vector<Entry> slots_;
  size_t size_ = 0;
};

// Traits for the common entry: a 32-bit hash in the high half and a 32-bit
// item (a position or an id) in the low half; all ones is a free slot, so the
// item UINT32_MAX cannot be stored under the hash UINT32_MAX.
template <unsigned MaxLoadPercent = 50>
struct HashedItemTraits {
  using Entry = uint64_t;
  static constexpr Entry free_entry() { return UINT64_MAX; }
  static constexpr bool is_free(Entry e) { return e == UINT64_MAX; }
  static constexpr uint64_t hash(Entry e) { return e >> 32; }
  static constexpr unsigned kMaxLoadPercent = MaxLoadPercent;
  static constexpr Entry make(uint32_t hash, uint32_t item) {
    return (static_cast<uint64_t>(hash) << 32) | item;
  }
  static constexpr uint32_t hash_of(Entry e) { return static_cast<uint32_t>(e >> 32); }
  static constexpr uint32_t item_of(Entry e) { return static_cast<uint32_t>(e); }
};

}  // namespace velor

#endif  // VELOR_CORE_HASH_TABLE_H_
