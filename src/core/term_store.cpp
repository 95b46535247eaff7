#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#include "core/failure.h"
#include "core/term.h"

namespace velor {

const char* kind_name(Kind k) {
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
  uint64_t h = 0x9e3779b97f4a7c15ull ^ (n * 0xff51afd7ed558ccdull);
  uint64_t last;
  if (n >= 8) {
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

// Slot positions come from 32-bit hashes: a larger index would not be used.
constexpr uint64_t kMaxSlots = uint64_t{1} << 32;

}  // namespace

TermStore::TermStore() {
  name_slots_.assign(256, kEmptySlot);
  name_tags_.assign(256, 0);
  slots_.assign(1024, kEmptySlot);
  intern_name({});
}

TermStore::~TermStore() {
  for (uint32_t id = 0; id < name_count_; ++id) name_entry(id).~NameEntry();
}

void TermStore::reserve(size_t nodes) {
  // A hint: at most a few hundred megabytes of address space, and nothing
  // when even that is refused.
  constexpr size_t kMostNodes = size_t{1} << 24;
  try {
    nodes_.reserve(std::min(nodes, kMostNodes));
  } catch (const std::bad_alloc&) {
  }
}

namespace {

// The tag byte of a name slot: never 0 (a free slot), seven bits of the hash.
uint8_t name_tag(uint32_t h) { return static_cast<uint8_t>(0x80 | (h >> 25)); }

}  // namespace

uint32_t TermStore::intern_name(std::string_view s) {
  const uint32_t h = static_cast<uint32_t>(hash_text(s));
  const uint8_t tag = name_tag(h);
  const size_t mask = name_slots_.size() - 1;
  size_t i = h & mask;
  for (; name_tags_[i] != 0; i = (i + 1) & mask) {
    if (name_tags_[i] != tag) continue;
    const uint64_t slot = name_slots_[i];
    if (static_cast<uint32_t>(slot >> 32) != h) continue;
    const uint32_t id = static_cast<uint32_t>(slot);
    const std::string& t = name_text(id);
    if (t.size() == s.size() && (s.empty() || std::memcmp(t.data(), s.data(), s.size()) == 0)) {
      return id;
    }
  }
  // A new name, in the free slot i.
  const uint32_t id = name_count_;
  const uint32_t chunk = id >> kNameChunkBits;
  if (chunk == name_chunks_.size()) {
    std::unique_ptr<NameEntry, ChunkFree> storage(static_cast<NameEntry*>(
        ::operator new((size_t{1} << kNameChunkBits) * sizeof(NameEntry))));
    name_chunks_.push_back(std::move(storage));
  }
  new (&name_entry(id)) NameEntry{std::string(s)};
  name_tags_[i] = tag;
  name_slots_[i] = (static_cast<uint64_t>(h) << 32) | id;
  ++name_count_;
  if (size_t{name_count_} * 2 > name_slots_.size()) grow_names();
  return id;
}

void TermStore::grow_names() {
  std::vector<uint64_t> bigger(name_slots_.size() * 2, kEmptySlot);
  std::vector<uint8_t> tags(bigger.size(), 0);
  const size_t mask = bigger.size() - 1;
  for (uint64_t slot : name_slots_) {
    if (slot == kEmptySlot) continue;
    const uint32_t h = static_cast<uint32_t>(slot >> 32);
    size_t i = h & mask;
    while (tags[i] != 0) i = (i + 1) & mask;
    bigger[i] = slot;
    tags[i] = name_tag(h);
  }
  name_slots_.swap(bigger);
  name_tags_.swap(tags);
}

uint32_t TermStore::hash_of(Kind k, uint32_t name, std::span<const Term> c) {
  uint64_t h = 0x9e3779b97f4a7c15ull ^ (static_cast<uint64_t>(k) << 32) ^ name;
  for (Term t : c) {
    h ^= t.id + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return static_cast<uint32_t>(h);
}

bool TermStore::same(const Node& n, Kind k, uint32_t name,
                     std::span<const Term> c) const {
  if (n.kind != k || n.name != name || n.count != c.size()) return false;
  return std::equal(c.begin(), c.end(), n.children);
}

void TermStore::grow(size_t slots) {
  std::vector<uint64_t> bigger(slots, kEmptySlot);
  const size_t mask = bigger.size() - 1;
  for (uint64_t slot : slots_) {
    if (slot == kEmptySlot) continue;
    size_t i = (slot >> 32) & mask;
    while (bigger[i] != kEmptySlot) i = (i + 1) & mask;
    bigger[i] = slot;
  }
  slots_.swap(bigger);
}

Term TermStore::make(Kind k, std::string_view name, std::span<const Term> c) {
  const uint32_t name_id = name.empty() ? 0 : intern_name(name);
  if (c.empty() && (k == Kind::Const || k == Kind::Var)) {
    NameEntry& e = name_entry(name_id);
    uint32_t& atom = k == Kind::Const ? e.const_atom : e.var_atom;
    if (atom == UINT32_MAX) atom = add_node(k, name_id, c).id;
    return Term{atom};
  }
  const uint32_t bit = 1u << static_cast<unsigned>(k);
  for (Term x : c) {
    if (!(node(x).parent_kinds & bit)) return add_node(k, name_id, c);
  }
  const uint32_t h = hash_of(k, name_id, c);
  if (Term t = find_indexed(k, name_id, c, h); t.valid()) return t;
  if (unindexed_from_ < nodes_.size()) {
    index_new_nodes();
    if (Term t = find_indexed(k, name_id, c, h); t.valid()) return t;
  }
  return add_node(k, name_id, c);
}

Term TermStore::find_indexed(Kind k, uint32_t name, std::span<const Term> c,
                             uint32_t h) const {
  const size_t mask = slots_.size() - 1;
  for (size_t i = h & mask; slots_[i] != kEmptySlot; i = (i + 1) & mask) {
    const uint64_t slot = slots_[i];
    if (static_cast<uint32_t>(slot >> 32) != h) continue;
    const Term t{static_cast<uint32_t>(slot)};
    if (same(node(t), k, name, c)) return t;
  }
  return Term{};
}

void TermStore::place(uint64_t slot) {
  const size_t mask = slots_.size() - 1;
  size_t i = (slot >> 32) & mask;
  while (slots_[i] != kEmptySlot) i = (i + 1) & mask;
  slots_[i] = slot;
}

void TermStore::index_new_nodes() {
  // A few entries go in one by one; many go in by regions of the index, so
  // that each part of it is visited once rather than at random.
  constexpr size_t kSorted = 4096;
  constexpr unsigned kRegionBits = 14;
  auto slot_of_node = [this](size_t id) {
    const Node& n = nodes_[id];
    if (n.count == 0 && (n.kind == Kind::Const || n.kind == Kind::Var)) return kEmptySlot;
    const uint32_t h = hash_of(n.kind, n.name, {n.children, n.count});
    return (static_cast<uint64_t>(h) << 32) | id;
  };
  const size_t from = unindexed_from_;
  unindexed_from_ = nodes_.size();
  if (nodes_.size() - from < kSorted) {
    for (size_t id = from; id < nodes_.size(); ++id) {
      const uint64_t slot = slot_of_node(id);
      if (slot == kEmptySlot) continue;
      if (10 * ++indexed_ > 7 * slots_.size() && slots_.size() < kMaxSlots) {
        grow(2 * slots_.size());
      }
      place(slot);
    }
    return;
  }
  std::vector<uint64_t> fresh;
  fresh.reserve(nodes_.size() - from);
  for (size_t id = from; id < nodes_.size(); ++id) {
    if (const uint64_t slot = slot_of_node(id); slot != kEmptySlot) fresh.push_back(slot);
  }
  indexed_ += fresh.size();
  size_t slots = slots_.size();
  while (10 * indexed_ > 7 * slots && slots < kMaxSlots) slots *= 2;
  if (slots > slots_.size()) grow(slots);
  const unsigned index_bits = static_cast<unsigned>(std::countr_zero(slots_.size()));
  if (index_bits <= kRegionBits) {
    for (uint64_t slot : fresh) place(slot);
    return;
  }
  const unsigned shift = 32 + index_bits - kRegionBits;
  const uint64_t regions_mask = (uint64_t{1} << kRegionBits) - 1;
  std::vector<uint32_t> start((size_t{1} << kRegionBits) + 1, 0);
  for (uint64_t slot : fresh) ++start[((slot >> shift) & regions_mask) + 1];
  for (size_t r = 1; r < start.size(); ++r) start[r] += start[r - 1];
  std::vector<uint64_t> ordered(fresh.size());
  for (uint64_t slot : fresh) ordered[start[(slot >> shift) & regions_mask]++] = slot;
  for (uint64_t slot : ordered) place(slot);
}

Term TermStore::add_node(Kind k, uint32_t name, std::span<const Term> c) {
  if (nodes_.size() >= UINT32_MAX - 1) {
    throw std::length_error("Error function TermStore::make: too many terms");
  }
  uint32_t depth = 0;
  for (Term t : c) depth = std::max<uint32_t>(depth, node(t).depth);
  if (depth >= kMaxTermDepth) throw Failure(FailureKind::NestingTooDeep);
  const uint32_t bit = 1u << static_cast<unsigned>(k);
  for (Term t : c) node_at(t.id).parent_kinds |= bit;
  const uint32_t id = static_cast<uint32_t>(nodes_.size());
  nodes_.push_back(Node{store_children(c), name, static_cast<uint32_t>(c.size()), 0,
                        static_cast<uint16_t>(depth + 1), k});
  return Term{id};
}

const Term* TermStore::store_children(std::span<const Term> c) {
  if (c.empty()) return nullptr;
  if (block_cap_ - block_used_ < c.size()) {
    const size_t cap = std::max(c.size(), next_block_);
    std::unique_ptr<Term, BlockFree> block(static_cast<Term*>(::operator new(cap * sizeof(Term))));
    blocks_.push_back(std::move(block));
    block_used_ = 0;
    block_cap_ = cap;
    next_block_ = std::min<size_t>(2 * next_block_, size_t{1} << 16);
  }
  Term* dst = blocks_.back().get() + block_used_;
  std::uninitialized_copy(c.begin(), c.end(), dst);
  block_used_ += c.size();
  return dst;
}

Term TermStore::headed(Kind k, Term head, std::span<const Term> args) {
  // [head, args...] without a heap allocation for the usual sizes.
  Term small[16];
  std::vector<Term> large;
  Term* c = small;
  if (args.size() + 1 > std::size(small)) {
    large.resize(args.size() + 1);
    c = large.data();
  }
  c[0] = head;
  std::copy(args.begin(), args.end(), c + 1);
  return make(k, {}, std::span<const Term>(c, args.size() + 1));
}

}  // namespace velor
