/*
 * Keeps typed entries in table order, with side indexes that tell which entries hold a term and
 * which belong to a type. New entries come from append_entry, which also extends the type's chain;
 * a new membership goes through insert_member, which updates the indexes before push_front_link
 * adds the link. Entries and links refer to each other by position, so the vectors may reallocate
 * without breaking them. A bulk assignment empties the pools and indexes together and then appends
 * entry by entry, leaving a table that later additions can extend.
 */
#include "core/type_table.h"

#include <algorithm>
#include <span>

namespace velor {

// The returned reference points into the table, so use it before the next insertion, which may
// move the entries.
uint32_t& TypeTable::KeyMap::find_or_add(uint64_t key, uint32_t fresh, bool* added) {
  const uint64_t h = hash_mix(key);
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

void TypeTable::reserve(size_t entries, size_t members) {
  entries_.reserve(entries);
  links_.reserve(members);
}

template <class Type, class Members>
void TypeTable::assign_entries(size_t count, size_t total, Type&& type, Members&& members) {
  entries_.clear();
  links_.clear();
  more_entries_.clear();
  memberships_ = 0;
  first_entry_.clear();
  chains_.clear();
  cursor_.clear();
  entries_.reserve(count + 8);
  links_.reserve(total);
  // With everything cleared, entry k gets index k, so input order becomes table order.
  for (size_t k = 0; k < count; ++k) append(type(k), members(k));
}

void TypeTable::append(Term t, std::span<const Term> members) {
  const uint32_t idx = append_entry(t);
  // Each member is put in front, so the walk goes from the back: for [a, b], b is linked first and
  // a then lands before it.
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    // A declaration may list an atom twice; the entry keeps both.
    if (holds(idx, *it)) {
      // Only the link is added: [a, a] gives two links but counts as one membership.
      push_front_link(idx, *it);
    } else {
      insert_member(idx, *it);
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
        // With ends {2, 5}, entry 1 starts at 2 and has 3 members.
        const size_t from = k == 0 ? 0 : entries.ends[k - 1];
        return std::span<const Term>(entries.members.data() + from, entries.ends[k] - from);
      });
}

uint32_t TypeTable::append_entry(Term t) {
  const uint32_t idx = static_cast<uint32_t>(entries_.size());
  entries_.push_back(Entry{kNone, kNone, t});
  Chain& c = chains_.at(t.id);
  if (c.last == kNone) {
    c.first = idx;
  } else {
    entries_[c.last].next_of_type = idx;
  }
  c.last = idx;
  return idx;
}

void TypeTable::insert_member(uint32_t entry, Term x) {
  uint32_t& first = first_entry_.at(x.id);
  if (first == entry) return;
  if (first == kNone) {
    first = entry;
  } else {
    // The smaller index stays in first_entry_, the other one goes to the map.
    if (!more_entries_.insert(key(std::max(first, entry), x.id))) return;
    // With first 5 and entry 2, key (5, x) has just gone into more_entries_ and first becomes 2;
    // with entry 7, key (7, x) went there and first stays 5.
    first = std::min(first, entry);
  }
  ++memberships_;
  push_front_link(entry, x);
}

// Does not look for duplicates or touch the indexes; callers do that.
void TypeTable::push_front_link(uint32_t entry, Term x) {
  links_.push_back(Link{x, entries_[entry].front});
  entries_[entry].front = static_cast<uint32_t>(links_.size() - 1);
}

// Suppose t heads entries 1 and 4 and only 1 holds x. The walk stops at 4, stores 1 as the cursor
// and puts x in 4. The next call starts after 1, finds x in 4, moves the cursor there and appends
// a new entry.
void TypeTable::add(Term t, Term x) {
  if (!has_entry(x)) {
    // No entry holds x, so none is passed and no cursor is kept.
    const uint32_t e = first_of_type(t);
    insert_member(e == kNone ? append_entry(t) : e, x);
    return;
  }
  const uint64_t k = key(t.id, x.id);
  const uint32_t known = cursor_.get(k, kNone);
  uint32_t held = known;
  uint32_t e = known == kNone ? first_of_type(t) : entries_[known].next_of_type;
  while (e != kNone && holds(e, x)) {
    held = e;
    e = entries_[e].next_of_type;
  }
  if (held != known) {
    bool added = false;
    // The assignment moves a cursor that already exists; the value passed in is used only for a
    // new key.
    cursor_.find_or_add(k, held, &added) = held;
  }
  insert_member(e == kNone ? append_entry(t) : e, x);
}

void TypeTable::add_parser(Term t, Term x) {
  // The walk stops at the first entry of type t or the first entry holding
  // x, whichever comes first.
  const uint32_t of_type = first_of_type(t);
  const uint32_t holding = first_entry_.get(x.id);
  // When t heads no entry, of_type is kNone, the largest value, so any entry holding x ends the
  // walk here.
  if (holding != kNone && holding <= of_type) return;
  insert_member(of_type == kNone ? append_entry(t) : of_type, x);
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

TypeEntryList TypeTable::variables_by_type(const TermStore& store, Kind type_kind) const {
  TypeEntryList out;
  for (const Entry& e : entries_) {
    if (store.kind(e.type) != type_kind) continue;
    for_each_member(e, [&](Term m) {
      if (store.kind(m) == Kind::Var) out.members.push_back(m);
    });
    // An entry without variables still gets an end, equal to its start, so ends and types stay in
    // step.
    out.ends.push_back(static_cast<uint32_t>(out.members.size()));
    out.types.push_back(e.type);
  }
  return out;
}

}  // namespace velor
