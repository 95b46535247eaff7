// The type table: the ordered sequence of (members, type) entries that gives
// every atom and generated term its type.
//
// The table is not a map: a type may head several entries and a term may be
// a member of several entries; lookups take the first matching entry in table
// order, and a term in no entry has the type message.
//
// Invariants:
//   1. Entries are never removed and members are never removed, so the first
//      entry holding a term can only move to an earlier index (it never does,
//      in fact: insertions go to the first suitable entry or a new last one).
//   2. first_entry_[x] is the smallest index of an entry holding x; the
//      other (entry, x) memberships are the keys of more_entries_.
//   3. The entries of one type are chained in table order (next_of_type,
//      from chains_[type id].first to .last). For a (type, x) pair,
//      cursor_[(type, x)] is an entry of that type that holds x, and every
//      entry of the type before it holds x too, which makes repeated
//      insertions amortised constant time; an absent pair stands for "none
//      known" and is not stored. A term in no entry has no cursor.
//   4. The indexes are flat arrays and hash tables: first_entry_ and
//      chains_ are indexed by term id (term ids are dense), in chunks made
//      as the ids are met, so that no part of them is moved or filled
//      twice; the (entry, term) and (type, term) keys live in hash tables.
//      Most terms are in one entry only, so these tables stay small.
#ifndef VELOR_CORE_TYPE_TABLE_H_
#define VELOR_CORE_TYPE_TABLE_H_

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <span>
#include <utility>
#include <vector>

#include "core/hash_mix.h"
#include "core/hash_table.h"
#include "core/term.h"

namespace velor {

struct TypeEntry {
  std::vector<Term> members;  // front to back
  Term type;
  friend bool operator==(const TypeEntry&, const TypeEntry&) = default;
};

// Type entries in one piece: the members of every entry, entry after entry,
// in one array, so that many entries take no allocation each.
// Entry k holds members [k == 0 ? 0 : ends[k - 1], ends[k]) and has type
// types[k].
struct TypeEntryList {
  std::vector<Term> members;  // front to back within each entry
  std::vector<uint32_t> ends;
  std::vector<Term> types;
  size_t size() const { return types.size(); }
};

class TypeTable {
 public:
  // `message` is the Const "message", the type of a term in no entry.
  explicit TypeTable(Term message) : message_(message) {}

  // Replaces the whole table (members given front to back, repetitions kept).
  void assign(const std::vector<TypeEntry>& entries);
  // The same, from entries in one piece.
  void assign_list(const TypeEntryList& entries);
  // Appends the entry (members, t), members given front to back
  // (repetitions kept), as the last entry of a table being assigned.
  void append(Term t, std::span<const Term> members);

  // get_type_of_x: the type of the first entry holding x, else message.
  Term type_of(Term x) const {
    const uint32_t e = first_entry_.get(x.id);
    return e == kNone ? message_ : entries_[e].type;
  }
  bool has_entry(Term x) const {
    return first_entry_.get(x.id) != kNone;
  }

  // add_variable_for_a_type: x goes in front of the first entry of type t
  // that does not hold it; when there is none, ([x], t) is appended.
  void add(Term t, Term x);

  // The parser's variant: walks the entries in order; stops unchanged at an
  // entry that holds x (whatever its type); puts x in front of the first
  // entry of type t; appends ([x], t) when the walk ends.
  void add_parser(Term t, Term x);

  // The table as a sequence, members front to back.
  std::vector<TypeEntry> entries() const;

  // extract_variables_for_each_type: every entry with its members reduced to
  // the Var atoms (entry and member order kept, empty entries kept).
  std::vector<TypeEntry> variables_by_type(const TermStore& store) const;
  // The same, in one piece and for the entries whose type is of kind
  // `type_kind` only (their order kept).
  TypeEntryList variables_by_type(const TermStore& store, Kind type_kind) const;

  // Room for about this many entries and members in all, taken ahead (its
  // untouched part costs address space only).
  void reserve(size_t entries, size_t members);

  size_t entry_count() const { return entries_.size(); }
  // Total number of memberships, for resource accounting.
  size_t membership_count() const { return memberships_; }
  Term message() const { return message_; }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  // The members of all entries live in one pool of links; an entry's
  // members are the chain from its front link, front to back, so putting a
  // member in front is one new link.
  struct Entry {
    uint32_t front;         // link of the front member, kNone when empty
    uint32_t next_of_type;  // the next entry of the same type, kNone if none
    Term type;
  };
  // The first and last entries of a type, kNone when it heads none.
  struct Chain {
    uint32_t first = kNone;
    uint32_t last = kNone;
  };
  struct Link {
    Term member;
    uint32_t next;  // the link of the member after it, kNone at the back
  };
  // A map from 64-bit keys (never UINT64_MAX) to 32-bit values, in a hash
  // table.
  class KeyMap {
   public:
    // The value slot of `key`, inserted with `fresh` when absent; `added`
    // tells which.
    uint32_t& find_or_add(uint64_t key, uint32_t fresh, bool* added);
    bool contains(uint64_t key) const { return table_.find(hash_mix(key), SameKey{key}); }
    // The value of `key`, or `absent` when it has none.
    uint32_t get(uint64_t key, uint32_t absent) const {
      const Entry* e = table_.find(hash_mix(key), SameKey{key});
      return e ? e->value : absent;
    }
    void clear() { table_.clear(); }
    void reserve(size_t n) { table_.reserve(n); }
    size_t size() const { return table_.size(); }

   private:
    struct Entry {
      uint64_t key;
      uint32_t value;
    };
    struct Traits {
      using Entry = KeyMap::Entry;
      static Entry free_entry() { return Entry{UINT64_MAX, 0}; }
      static bool is_free(const Entry& e) { return e.key == UINT64_MAX; }
      static uint64_t hash(const Entry& e) { return hash_mix(e.key); }
      static constexpr unsigned kMaxLoadPercent = 70;
    };
    struct SameKey {
      uint64_t key;
      bool operator()(const Entry& e) const { return e.key == key; }
    };
    OpenTable<Traits> table_;
  };
  // A set of 64-bit keys (never UINT64_MAX) in a hash table: eight bytes a
  // slot, as a long chain of rules puts hundreds of thousands of terms in a
  // second entry.
  class KeySet {
   public:
    // Inserts `key`; false when it was there already.
    bool insert(uint64_t key) {
      const uint64_t h = hash_mix(key);
      if (table_.slot_count() == 0) table_.reserve(1);
      const size_t at = table_.probe(h, SameKey{key});
      if (!table_.is_free(at)) return false;
      table_.fill(at, key);
      return true;
    }
    bool contains(uint64_t key) const { return table_.find(hash_mix(key), SameKey{key}); }
    void clear() { table_.clear(); }
    size_t size() const { return table_.size(); }

   private:
    struct Traits {
      using Entry = uint64_t;
      static Entry free_entry() { return UINT64_MAX; }
      static bool is_free(Entry e) { return e == UINT64_MAX; }
      static uint64_t hash(Entry e) { return hash_mix(e); }
      static constexpr unsigned kMaxLoadPercent = 70;
    };
    struct SameKey {
      uint64_t key;
      bool operator()(uint64_t e) const { return e == key; }
    };
    OpenTable<Traits> table_;
  };
  static uint64_t key(uint32_t a, uint32_t b) {
    return (static_cast<uint64_t>(a) << 32) | b;
  }
  bool holds(uint32_t entry, Term x) const {
    const uint32_t first = first_entry_.get(x.id);
    if (first == kNone) return false;
    return first == entry || more_entries_.contains(key(entry, x.id));
  }
  void insert_member(uint32_t entry, Term x);
  void push_front_link(uint32_t entry, Term x);
  // The members of an entry, front to back.
  template <class F>
  void for_each_member(const Entry& e, F&& f) const {
    for (uint32_t l = e.front; l != kNone; l = links_[l].next) f(links_[l].member);
  }
  uint32_t append_entry(Term t);
  // The first entry of type t, kNone when there is none.
  uint32_t first_of_type(Term t) const {
    return chains_.get(t.id).first;
  }
  // assign's work, for `count` entries of types type(k) and members
  // members(k) (front to back), `total` members in all.
  template <class Type, class Members>
  void assign_entries(size_t count, size_t total, Type&& type, Members&& members);

  Term message_;
  std::vector<Entry> entries_;
  std::vector<Link> links_;
  // A flat array indexed by term id, in chunks of 256 made on first use;
  // an id without a value reads as all bits set (kNone in every field).
  template <class T>
  class IdArray {
   public:
    T get(uint32_t id) const {
      const size_t c = id >> kBits;
      return c < chunks_.size() && chunks_[c] ? chunks_[c][id & kMask] : absent();
    }
    T& at(uint32_t id) {
      const size_t c = id >> kBits;
      if (c >= chunks_.size()) chunks_.resize(c + 1);
      if (!chunks_[c]) {
        chunks_[c] = std::make_unique_for_overwrite<T[]>(kMask + 1);
        std::memset(static_cast<void*>(chunks_[c].get()), 0xff, (kMask + 1) * sizeof(T));
      }
      return chunks_[c][id & kMask];
    }
    void clear() { chunks_.clear(); }

   private:
    static_assert(std::is_trivially_copyable_v<T>);
    static T absent() {
      T t;
      std::memset(static_cast<void*>(&t), 0xff, sizeof t);
      return t;
    }
    static constexpr unsigned kBits = 8;
    static constexpr uint32_t kMask = (1u << kBits) - 1;
    std::vector<std::unique_ptr<T[]>> chunks_;
  };
  IdArray<uint32_t> first_entry_;  // term id -> entry, kNone if none
  KeySet more_entries_;            // (entry, term id)
  size_t memberships_ = 0;
  IdArray<Chain> chains_;          // type id -> its entries
  KeyMap cursor_;                       // (type id, term id) -> entry
};

}  // namespace velor

#endif  // VELOR_CORE_TYPE_TABLE_H_
