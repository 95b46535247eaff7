/*
 * Maintains the ordered type entries together with the indexes that answer lookups without a scan.
 * append_entry and insert_member do the updates for the public methods and keep entries_,
 * by_type_, membership_ and first_entry_ in step. Members are stored back to front, so inserting
 * at the front is a push_back.
 */
#include "queries/type_table.h"

#include <algorithm>

namespace velor {

void TypeTable::assign(const std::vector<TypeEntry>& entries) {
  entries_.clear();
  membership_.clear();
  first_entry_.clear();
  by_type_.clear();
  cursor_.clear();
  for (const TypeEntry& e : entries) {
    uint32_t idx = append_entry(e.type);
    for (auto it = e.members.rbegin(); it != e.members.rend(); ++it) {
      // A declaration may list an atom twice; the entry keeps both.
      if (holds(idx, *it)) {
        // Stored directly, since insert_member drops a member the entry already holds. Members [a,
        // b, a] thus come back whole from entries() but count as two memberships.
        entries_[idx].rev_members.push_back(*it);
      } else {
        insert_member(idx, *it);
      }
    }
  }
}

uint32_t TypeTable::append_entry(Term t) {
  uint32_t idx = static_cast<uint32_t>(entries_.size());
  entries_.push_back(Entry{{}, t});
  by_type_[t].push_back(idx);
  return idx;
}

void TypeTable::insert_member(uint32_t entry, Term x) {
  if (!membership_.insert(key(entry, x.id)).second) return;
  entries_[entry].rev_members.push_back(x);
  auto [it, inserted] = first_entry_.emplace(x, entry);
  // Keeps the smallest index: when x is in entry 5 and is then put into entry 2, type_of(x)
  // answers from entry 2.
  if (!inserted && entry < it->second) it->second = entry;
}

void TypeTable::add(Term t, Term x) {
  std::vector<uint32_t>& list = by_type_[t];
  // The cursor is a position in list, not an entry index. If t heads entries 0 and 3 and both hold
  // x, it moves to 2 and a new entry is appended; the next add of the same pair steps over that
  // one too.
  uint32_t& c = cursor_[key(t.id, x.id)];
  while (c < list.size() && holds(list[c], x)) ++c;
  if (c < list.size()) {
    insert_member(list[c], x);
  } else {
    insert_member(append_entry(t), x);
  }
}

void TypeTable::add_parser(Term t, Term x) {
  for (uint32_t i = 0; i < entries_.size(); ++i) {
    // The type is tested before membership, so an entry of type t ahead of the one holding x still
    // receives x.
    if (entries_[i].type == t) {
      if (!holds(i, x)) insert_member(i, x);
      return;
    }
    if (holds(i, x)) return;
  }
  insert_member(append_entry(t), x);
}

std::vector<TypeEntry> TypeTable::entries() const {
  std::vector<TypeEntry> out;
  out.reserve(entries_.size());
  for (const Entry& e : entries_) {
    out.push_back(TypeEntry{
        std::vector<Term>(e.rev_members.rbegin(), e.rev_members.rend()),
        e.type});
  }
  return out;
}

std::vector<TypeEntry> TypeTable::variables_by_type(
    const TermStore& store) const {
  std::vector<TypeEntry> out;
  out.reserve(entries_.size());
  for (const Entry& e : entries_) {
    TypeEntry v{{}, e.type};
    for (auto it = e.rev_members.rbegin(); it != e.rev_members.rend(); ++it) {
      if (store.kind(*it) == Kind::Var) v.members.push_back(*it);
    }
    out.push_back(std::move(v));
  }
  return out;
}

}  // namespace velor
