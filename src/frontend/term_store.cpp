/*
 * Stores each distinct term once, so that two terms of one store are equal exactly when their ids
 * are. A name is first interned to a number; the kind, name number and child ids then look up the
 * node, which is appended when missing. Both lookups use linear probing over power-of-two tables,
 * where UINT32_MAX marks a free slot and the other values index the name or node lists. Children
 * must come from this store before their parent is made.
 */
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "frontend/failure.h"
#include "frontend/term.h"

namespace velor {

const char* kind_name(Kind k) {
  // Indexed by the enumerator's value, so the texts must stay in the order of Kind.
  static const char* const kNames[kKindCount] = {
      "Const",  "Var",          "Fresh",       "Pair",  "Crypt",
      "Scrypt", "Inv",          "Xor",         "Exp",   "Apply",
      "Abstraction", "AgentAbstraction", "ListAbstraction", "Protect",
      "Agt",    "Msg",          "Nonce",       "Sk",    "Pk",
      "Nat",    "Func",         "Text",        "StateFact", "Iknows",
      "NormRule", "Transition", "CompoundType", "App"};
  return kNames[static_cast<int>(k)];
}

bool is_unary(Kind k) {
  switch (k) {
    case Kind::Inv:
    case Kind::Protect:
    case Kind::Agt:
    case Kind::Msg:
    case Kind::Nonce:
    case Kind::Sk:
    case Kind::Pk:
    case Kind::Nat:
    case Kind::Func:
    case Kind::Text:
    case Kind::Iknows:
    case Kind::CompoundType:
      return true;
    default:
      return false;
  }
}

namespace {

// A fast hash of a short text (names are identifiers and numerals): eight
// bytes at a time, the last (partial) word read with overlapping loads.
uint64_t hash_text(std::string_view s) {
  const char* p = s.data();
  const size_t n = s.size();
  auto load64 = [](const char* q) {
    uint64_t w;
    std::memcpy(&w, q, 8);
    return w;
  };
  auto load32 = [](const char* q) {
    uint32_t w;
    std::memcpy(&w, q, 4);
    return static_cast<uint64_t>(w);
  };
  // The length goes into the seed because short texts can load the same word: "a" and "aaa" both
  // give the bytes a, a, a.
  uint64_t h = 0x9e3779b97f4a7c15ull ^ (n * 0xff51afd7ed558ccdull);
  uint64_t last;
  if (n >= 8) {
    // Stops before the final word, which is loaded from the end instead: for n = 11 the loop reads
    // bytes 0 to 7 and the last load bytes 3 to 10, so nothing past the text is touched.
    for (size_t i = 0; i + 8 < n; i += 8) {
      h = (h ^ load64(p + i)) * 0xbf58476d1ce4e5b9ull;
      h ^= h >> 29;
    }
    last = load64(p + n - 8);
  } else if (n >= 4) {
    last = load32(p) | (load32(p + n - 4) << 32);
  } else if (n > 0) {
    last = static_cast<unsigned char>(p[0]) |
           (static_cast<uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8) |
           (static_cast<uint64_t>(static_cast<unsigned char>(p[n - 1])) << 16);
  } else {
    last = 0;
  }
  h = (h ^ last) * 0x94d049bb133111ebull;
  h ^= h >> 31;
  h *= 0xbf58476d1ce4e5b9ull;
  h ^= h >> 32;
  return h;
}

}  // namespace

TermStore::TermStore() {
  // Number 0 is reserved for the empty name; make uses it without a lookup.
  name_storage_.emplace_back();
  names_.push_back(&name_storage_.back());
  name_hashes_.push_back(hash_text({}));
  name_slots_.assign(256, UINT32_MAX);
  name_slots_[name_hashes_[0] & (name_slots_.size() - 1)] = 0;
  slots_.assign(1024, UINT32_MAX);
}

uint32_t TermStore::intern_name(std::string_view s) {
  const uint64_t h = hash_text(s);
  size_t mask = name_slots_.size() - 1;
  size_t i = h & mask;
  while (name_slots_[i] != UINT32_MAX) {
    const uint32_t id = name_slots_[i];
    if (name_hashes_[id] == h) {
      const std::string& t = *names_[id];
      // Equal hashes do not prove equal names, so the bytes decide. The empty test keeps memcmp
      // from receiving the null pointer of a default string_view.
      if (t.size() == s.size() && (s.empty() || std::memcmp(t.data(), s.data(), s.size()) == 0)) {
        return id;
      }
    }
    i = (i + 1) & mask;
  }
  const uint32_t id = static_cast<uint32_t>(names_.size());
  name_storage_.emplace_back(s);
  // names_ points into name_storage_, so that container must not move its strings when it grows.
  names_.push_back(&name_storage_.back());
  name_hashes_.push_back(h);
  name_slots_[i] = id;
  // Keeps at least half the slots free, which also guarantees that a probe ends. With 256 slots,
  // the 129th name doubles the table to 512.
  if (names_.size() * 2 > name_slots_.size()) grow_names();
  return id;
}

void TermStore::grow_names() {
  std::vector<uint32_t> bigger(name_slots_.size() * 2, UINT32_MAX);
  const size_t mask = bigger.size() - 1;
  // The names are distinct and their hashes kept, so refilling needs no text comparison.
  for (uint32_t id = 0; id < names_.size(); ++id) {
    size_t i = name_hashes_[id] & mask;
    while (bigger[i] != UINT32_MAX) i = (i + 1) & mask;
    bigger[i] = id;
  }
  name_slots_.swap(bigger);
}

uint64_t TermStore::hash_of(Kind k, uint32_t name,
                            std::span<const Term> c) const {
  uint64_t h = 0x9e3779b97f4a7c15ull ^ (static_cast<uint64_t>(k) << 32) ^ name;
  // Mixing in ids instead of whole subterms makes the cost depend on the direct children alone.
  // The running hash enters each step, so the order of children counts.
  for (Term t : c) {
    h ^= t.id + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

bool TermStore::same(const Node& n, Kind k, uint32_t name,
                     std::span<const Term> c) const {
  if (n.kind != k || n.name != name || n.count != c.size()) return false;
  return std::equal(c.begin(), c.end(), n.children);
}

void TermStore::grow() {
  std::vector<uint32_t> bigger(slots_.size() * 2, UINT32_MAX);
  size_t mask = bigger.size() - 1;
  for (uint32_t id = 0; id < nodes_.size(); ++id) {
    size_t i = nodes_[id].hash & mask;
    while (bigger[i] != UINT32_MAX) i = (i + 1) & mask;
    bigger[i] = id;
  }
  slots_.swap(bigger);
}

Term TermStore::make(Kind k, std::string_view name, std::span<const Term> c) {
  uint32_t name_id = name.empty() ? 0 : intern_name(name);
  uint64_t h = hash_of(k, name_id, c);
  size_t mask = slots_.size() - 1;
  size_t i = h & mask;
  while (slots_[i] != UINT32_MAX) {
    const Node& n = nodes_[slots_[i]];
    if (n.hash == h && same(n, k, name_id, c)) return Term{slots_[i]};
    i = (i + 1) & mask;
  }
  // Keeps every id below UINT32_MAX, which would read as a free slot.
  if (nodes_.size() >= UINT32_MAX - 1) {
    throw std::length_error("Error function TermStore::make: too many terms");
  }
  uint32_t depth = 0;
  for (Term t : c) depth = std::max(depth, nodes_[t.id].depth);
  // A leaf has depth 1 and a parent one more than its deepest child. Refusing here, before the
  // node is stored, keeps recursive walks over terms within kMaxTermDepth levels.
  if (depth >= kMaxTermDepth) throw Failure(FailureKind::NestingTooDeep);
  uint32_t id = static_cast<uint32_t>(nodes_.size());
  nodes_.push_back(Node{k, name_id, store_children(c),
                        static_cast<uint32_t>(c.size()), depth + 1, h});
  // Slot i is still the free one found by the probe, since the table grows only after it is
  // filled.
  slots_[i] = id;
  if (nodes_.size() * 2 > slots_.size()) grow();
  return Term{id};
}

const Term* TermStore::store_children(std::span<const Term> c) {
  if (c.empty()) return nullptr;
  // A list is never split over two blocks; room left in the old block is abandoned. Blocks are not
  // resized, so the child pointers held by nodes stay valid.
  if (block_cap_ - block_used_ < c.size()) {
    size_t cap = std::max<size_t>(c.size(), 1 << 16);
    blocks_.push_back(std::make_unique<Term[]>(cap));
    block_used_ = 0;
    block_cap_ = cap;
  }
  Term* dst = blocks_.back().get() + block_used_;
  std::copy(c.begin(), c.end(), dst);
  block_used_ += c.size();
  return dst;
}

Term TermStore::headed(Kind k, Term head, std::span<const Term> args) {
  // [head, args...] without a heap allocation for the usual sizes.
  Term small[16];
  std::vector<Term> large;
  Term* c = small;
  // Up to 15 arguments fit beside the head; a 16th moves the list to the vector.
  if (args.size() + 1 > std::size(small)) {
    large.resize(args.size() + 1);
    c = large.data();
  }
  c[0] = head;
  std::copy(args.begin(), args.end(), c + 1);
  return make(k, {}, std::span<const Term>(c, args.size() + 1));
}

}  // namespace velor
