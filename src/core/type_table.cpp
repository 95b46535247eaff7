/*
 * Keeps the ordered type entries and the indexes that make insertion and lookup fast. Members are
 * chained through the shared pool links_, always growing at the front. insert_member keeps
 * first_entry_, more_entries_, memberships_ and the chain in step, while append_entry does the
 * same for entries_ and by_type_. add, add_parser and assign_entries go through these two, and
 * push_front_link is called directly only for repeated members.
 */
#include "core/type_table.h"

#include <algorithm>
#include <span>

namespace velor {

// The returned reference lasts only until the next insertion, which may move the slots.
uint32_t& TypeTable::KeyMap::find_or_add(uint64_t key, uint32_t fresh, bool* added) {
  const uint64_t h = hash_mix(key);
  // A table without slots cannot be probed, so it gets some first.
  if (table_.slot_count() == 0) table_.reserve(1);
  size_t at = table_.probe(h, SameKey{key});
  *added = table_.is_free(at);
  if (*added) {
    const size_t slots = table_.slot_count();
    table_.fill(at, Entry{key, fresh});
    // A table that grew has moved its entries.
    if (table_.slot_count() != slots) at = table_.probe(h, SameKey{key});
  }
  return table_.at(at).value;
}

template <class Type, class Members>
void TypeTable::assign_entries(size_t count, size_t total, Type&& type, Members&& members) {
  entries_.clear();
  links_.clear();
  more_entries_.clear();
  memberships_ = 0;
  first_entry_.clear();
  by_type_.clear();
  cursor_.clear();
  entries_.reserve(count);
  links_.reserve(total);
  for (size_t k = 0; k < count; ++k) {
    uint32_t idx = append_entry(type(k));
    const std::span<const Term> m = members(k);
    // Walking backwards restores the given order, as each member lands in front: for [a, b], b is
    // linked first and a then goes before it.
    for (auto it = m.rbegin(); it != m.rend(); ++it) {
      // A declaration may list an atom twice; the entry keeps both.
      if (holds(idx, *it)) {
        // insert_member would drop the repeat, so only the chain gets it; memberships_ does not
        // count it.
        push_front_link(idx, *it);
      } else {
        insert_member(idx, *it);
      }
    }
  }
}

void TypeTable::assign(const std::vector<TypeEntry>& entries) {
  size_t total = 0;
  for (const TypeEntry& e : entries) total += e.members.size();
  assign_entries(
      entries.size(), total, [&](size_t k) { return entries[k].type; },
      [&](size_t k) { return std::span<const Term>(entries[k].members); });
}

void TypeTable::assign_list(const TypeEntryList& entries) {
  assign_entries(
      entries.size(), entries.members.size(), [&](size_t k) { return entries.types[k]; },
      [&](size_t k) {
        const size_t from = k == 0 ? 0 : entries.ends[k - 1];
        return std::span<const Term>(entries.members.data() + from, entries.ends[k] - from);
      });
}

uint32_t TypeTable::append_entry(Term t) {
  uint32_t idx = static_cast<uint32_t>(entries_.size());
  entries_.push_back(Entry{kNone, t});
  // Indexes only grow, so each list stays in table order, which add needs to find the first
  // suitable entry.
  by_type_[t].push_back(idx);
  return idx;
}

void TypeTable::insert_member(uint32_t entry, Term x) {
  if (x.id >= first_entry_.size()) {
    // Growing by at least half avoids a resize for each new id: with size 100, id 100 leads to 150
    // slots.
    first_entry_.resize(std::max<size_t>(x.id + 1, first_entry_.size() * 3 / 2), kNone);
  }
  uint32_t& first = first_entry_[x.id];
  if (first == entry) return;
  if (first == kNone) {
    first = entry;
  } else {
    // The smaller index stays in first_entry_, the other one goes to the map.
    bool added = false;
    // With first 2 and entry 5, the key for 5 goes to the map and first stays 2; with entry 1, the
    // key for 2 goes there and first becomes 1.
    more_entries_.find_or_add(key(std::max(first, entry), x.id), 0, &added);
    if (!added) return;
    first = std::min(first, entry);
  }
  ++memberships_;
  push_front_link(entry, x);
}

void TypeTable::push_front_link(uint32_t entry, Term x) {
  links_.push_back(Link{x, entries_[entry].front});
  entries_[entry].front = static_cast<uint32_t>(links_.size() - 1);
}

void TypeTable::add(Term t, Term x) {
  std::vector<uint32_t>& list = by_type_[t];
  const uint64_t k = key(t.id, x.id);
  // Resumes after the entries already known to hold x. If t heads entries 0 and 3 and both hold x,
  // pos reaches 2, the end of the list, and a new entry is appended; the next call starts at 2.
  const uint32_t start = cursor_.get(k, 0);
  uint32_t pos = start;
  while (pos < list.size() && holds(list[pos], x)) ++pos;
  if (pos != start) {
    bool added = false;
    cursor_.find_or_add(k, pos, &added) = pos;
  }
  if (pos < list.size()) {
    insert_member(list[pos], x);
  } else {
    insert_member(append_entry(t), x);
  }
}

void TypeTable::add_parser(Term t, Term x) {
  for (uint32_t i = 0; i < entries_.size(); ++i) {
    // The type is tested before membership, so the first entry of type t ends the walk whether or
    // not it already holds x.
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
    TypeEntry v{{}, e.type};
    for_each_member(e, [&](Term m) { v.members.push_back(m); });
    out.push_back(std::move(v));
  }
  return out;
}

std::vector<TypeEntry> TypeTable::variables_by_type(
    const TermStore& store) const {
  std::vector<TypeEntry> out;
  out.reserve(entries_.size());
  for (const Entry& e : entries_) {
    TypeEntry v{{}, e.type};
    for_each_member(e, [&](Term m) {
      if (store.kind(m) == Kind::Var) v.members.push_back(m);
    });
    out.push_back(std::move(v));
  }
  return out;
}

}  // namespace velor
