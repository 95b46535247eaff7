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
//   2. first_entry_[x] is the smallest index of an entry holding x.
//   3. For a (type, x) pair, every entry of that type before cursor_[(type,x)]
//      holds x, which makes repeated insertions amortised constant time.
#ifndef VELOR_QUERIES_TYPE_TABLE_H_
#define VELOR_QUERIES_TYPE_TABLE_H_

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "frontend/term.h"

namespace velor {

struct TypeEntry {
  std::vector<Term> members;  // front to back
  Term type;
  friend bool operator==(const TypeEntry&, const TypeEntry&) = default;
};

class TypeTable {
 public:
  // `message` is the Const "message", the type of a term in no entry.
  explicit TypeTable(Term message) : message_(message) {}

  // Replaces the whole table (members given front to back, repetitions kept).
  void assign(const std::vector<TypeEntry>& entries);

  // get_type_of_x: the type of the first entry holding x, else message.
  Term type_of(Term x) const {
    auto it = first_entry_.find(x);
    return it == first_entry_.end() ? message_ : entries_[it->second].type;
  }
  bool has_entry(Term x) const { return first_entry_.count(x) != 0; }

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

  size_t entry_count() const { return entries_.size(); }
  // Total number of memberships, for resource accounting.
  size_t membership_count() const { return membership_.size(); }
  Term message() const { return message_; }

 private:
  struct Entry {
    std::vector<Term> rev_members;  // back to front: push_back = front insert
    Term type;
  };
  static uint64_t key(uint32_t a, uint32_t b) {
    return (static_cast<uint64_t>(a) << 32) | b;
  }
  bool holds(uint32_t entry, Term x) const {
    return membership_.count(key(entry, x.id)) != 0;
  }
  void insert_member(uint32_t entry, Term x);
  uint32_t append_entry(Term t);

  Term message_;
  std::vector<Entry> entries_;
  std::unordered_set<uint64_t> membership_;            // (entry, term)
  std::unordered_map<Term, uint32_t, TermHash> first_entry_;
  std::unordered_map<Term, std::vector<uint32_t>, TermHash> by_type_;
  std::unordered_map<uint64_t, uint32_t> cursor_;      // (type, term) -> pos
};

}  // namespace velor

#endif  // VELOR_QUERIES_TYPE_TABLE_H_
