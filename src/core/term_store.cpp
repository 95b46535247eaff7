#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#include "core/failure.h"
#include "core/hash_mix.h"
#include "core/term.h"

namespace velor {

// The order of the strings must follow the enumerators of Kind, because the enum value is the
// array index; a kind added without its string here yields a null pointer or the wrong name.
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

TermStore::TermStore() : node_index_(kInitialIndexSize), name_index_(128) {
  intern_name({});
  add_block(0);
}

uint32_t TermStore::parent_bit(Kind k) {
  // The kinds that are often parents have a bit each; the rarer ones share
  // the last.
  static constexpr uint8_t kBits[kKindCount] = {
      17, 17, 17,  // Const, Var, Fresh: never parents
      0,           // Pair
      1,  2,  3,   // Crypt, Scrypt, Inv
      17, 17, 17,  // Xor, Exp, Apply
      4,  5,  17,  // Abstraction, AgentAbstraction, ListAbstraction
      17, 6,  17,  // Protect, Agt, Msg
      7,  8,  9,   // Nonce, Sk, Pk
      10, 17, 11,  // Nat, Func, Text
      12, 13, 14,  // StateFact, Iknows, NormRule
      15, 17, 16,  // Transition, CompoundType, App
  };
  return 1u << kBits[static_cast<int>(k)];
}

TermStore::~TermStore() {
  // Entries are built by placement new in raw chunks, so their destructors must be run by hand,
  // and only for the first name_count_ slots; the rest of the last chunk was never constructed.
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

void TermStore::reserve_names(size_t names) {
  constexpr size_t kMostNames = size_t{1} << 24;
  // A released index is made again first: room alone would hide the names
  // interned before.
  if (name_index_.slot_count() == 0) index_names();
  name_index_.reserve(std::min(names, kMostNames));
}

void TermStore::reserve_index(size_t more) {
  constexpr size_t kMostTerms = size_t{1} << 24;
  // The nodes not indexed yet count whole: atoms among them would only make
  // the estimate a little high.
  const size_t terms = node_index_.size() + (nodes_.size() - unindexed_from_) + more;
  node_index_.reserve(std::min(terms, kMostTerms));
}

bool TermStore::release_index() {
  // A small index is kept: making it again would cost more than it holds.
  constexpr size_t kKept = size_t{1} << 14;
  bool released = false;
  if (node_index_.slot_count() > kKept) {
    node_index_ = OpenTable<NodeSlot>(kInitialIndexSize);
    unindexed_from_ = 0;
    released = true;
  }
  if (name_index_.slot_count() > kKept) {
    name_index_ = OpenTable<NameSlot>();
    released = true;
  }
  return released;
}

void TermStore::index_names() {
  name_index_.reserve(name_count_);
  for (uint32_t id = 0; id < name_count_; ++id) {
    name_index_.insert_new(NameSlot::make(static_cast<uint32_t>(hash_text(name_text(id))), id));
  }
}

uint32_t TermStore::intern_name(std::string_view s) {
  if (name_index_.slot_count() == 0) index_names();
  const uint32_t h = static_cast<uint32_t>(hash_text(s));
  const size_t at = name_index_.probe(h, [&](NameSlot::Entry e) {
    if (NameSlot::hash_of(e) != h) return false;
    const std::string& t = name_text(NameSlot::item_of(e));
    return t.size() == s.size() && (s.empty() || std::memcmp(t.data(), s.data(), s.size()) == 0);
  });
  if (!name_index_.is_free(at)) return NameSlot::item_of(name_index_.at(at));
  const uint32_t id = name_count_;
  const uint32_t chunk = id >> kNameChunkBits;
  if (chunk == name_chunks_.size()) {
    std::unique_ptr<NameEntry, ChunkFree> storage(static_cast<NameEntry*>(
        ::operator new((size_t{1} << kNameChunkBits) * sizeof(NameEntry))));
    name_chunks_.push_back(std::move(storage));
  }
  new (&name_entry(id)) NameEntry{std::string(s)};
  ++name_count_;
  name_index_.fill(at, NameSlot::make(h, id));
  return id;
}

uint32_t TermStore::hash_of(Kind k, uint32_t name, std::span<const Term> c) {
  // Kind goes in the upper 32 bits and name in the lower, so the two don't overlap. The result is
  // cut to 32 bits and may collide; same() decides equality.
  uint64_t h = kHashSeed ^ (static_cast<uint64_t>(k) << 32) ^ name;
  for (Term t : c) h = hash_combine(h, t.id);
  return static_cast<uint32_t>(hash_mix(h));
}

bool TermStore::same(const Node& n, Kind k, uint32_t name,
                     std::span<const Term> c) const {
  if (n.kind() != k || n.name != name || n.count() != c.size()) return false;
  return std::equal(c.begin(), c.end(), children_at(n.children));
}

Term TermStore::make(Kind k, std::string_view name, std::span<const Term> c) {
  const uint32_t name_id = name.empty() ? 0 : intern_name(name);
  if (c.empty() && (k == Kind::Const || k == Kind::Var)) {
    NameEntry& e = name_entry(name_id);
    uint32_t& atom = k == Kind::Const ? e.const_atom : e.var_atom;
    if (atom == UINT32_MAX) atom = add_node(k, name_id, c).id;
    return Term{atom};
  }
  const uint32_t bit = parent_bit(k);
  for (Term x : c) {
    if (!(node(x).depth_parents & bit)) return add_node(k, name_id, c);
  }
  const uint32_t h = hash_of(k, name_id, c);
  // The nodes appended since the last lookup enter the index first, so that
  // one probe tells whether the term exists; when it does not, the slot
  // where the probe stopped is where its entry goes.
  if (unindexed_from_ < nodes_.size()) index_new_nodes();
  const size_t slot = probe_indexed(k, name_id, c, h);
  if (!node_index_.is_free(slot)) return Term{NodeSlot::item_of(node_index_.at(slot))};
  const Term t = add_node(k, name_id, c);
  unindexed_from_ = nodes_.size();
  node_index_.fill(slot, NodeSlot::make(h, t.id));
  return t;
}

size_t TermStore::probe_indexed(Kind k, uint32_t name, std::span<const Term> c,
                                uint32_t h) const {
  return node_index_.probe(h, [&](NodeSlot::Entry e) {
    return NodeSlot::hash_of(e) == h && same(nodes_[NodeSlot::item_of(e)], k, name, c);
  });
}

void TermStore::index_new_nodes() {
  // A few entries go in one by one; many go in as a batch, which the table
  // places by regions.
  constexpr size_t kBatch = 4096;
  const size_t from = unindexed_from_;
  unindexed_from_ = nodes_.size();
  std::vector<NodeSlot::Entry> fresh;
  if (nodes_.size() - from >= kBatch) fresh.reserve(nodes_.size() - from);
  for (size_t id = from; id < nodes_.size(); ++id) {
    const Node& n = nodes_[id];
    const Kind k = n.kind();
    if (n.count() == 0 && (k == Kind::Const || k == Kind::Var)) continue;
    const NodeSlot::Entry e = NodeSlot::make(
        hash_of(k, n.name, {children_at(n.children), n.count()}), static_cast<uint32_t>(id));
    if (nodes_.size() - from < kBatch) {
      node_index_.insert_new(e);
    } else {
      fresh.push_back(e);
    }
  }
  if (!fresh.empty()) node_index_.insert_batch(fresh);
}

Term TermStore::add_node(Kind k, uint32_t name, std::span<const Term> c) {
  if (nodes_.size() >= UINT32_MAX - 1) {
    throw std::length_error("Error function TermStore::make: too many terms");
  }
  if (c.size() > kMostChildren) {
    throw std::length_error("Error function TermStore::make: too many children");
  }
  uint32_t depth = 0;
  for (Term t : c) depth = std::max<uint32_t>(depth, node(t).depth());
  if (depth >= kMaxTermDepth) throw Failure(FailureKind::NestingTooDeep);
  const uint32_t bit = parent_bit(k);
  for (Term t : c) node_at(t.id).depth_parents |= bit;
  const uint32_t id = static_cast<uint32_t>(nodes_.size());
  nodes_.push_back(Node{store_children(c), name,
                        static_cast<uint32_t>(c.size()) << 5 | static_cast<uint32_t>(k),
                        (depth + 1) << 18});
  return Term{id};
}

void TermStore::add_block(size_t at_least) {
  if (blocks_.size() >= (size_t{1} << (32 - kBlockBits))) {
    throw std::length_error("Error function TermStore::make: too many terms");
  }
  const size_t cap = std::max(at_least, next_block_);
  std::unique_ptr<Term, BlockFree> block(static_cast<Term*>(::operator new(cap * sizeof(Term))));
  blocks_.push_back(std::move(block));
  block_used_ = 0;
  block_cap_ = cap;
  next_block_ = std::min<size_t>(2 * next_block_, size_t{1} << kBlockBits);
}

uint32_t TermStore::store_children(std::span<const Term> c) {
  // No children: the start of the first block, which is never read.
  if (c.empty()) return 0;
  if (block_cap_ - block_used_ < c.size()) add_block(c.size());
  const uint32_t ref =
      static_cast<uint32_t>(((blocks_.size() - 1) << kBlockBits) | block_used_);
  std::uninitialized_copy(c.begin(), c.end(), blocks_.back().get() + block_used_);
  block_used_ += c.size();
  return ref;
}

Term TermStore::headed(Kind k, Term head, std::span<const Term> args) {
  // [head, args...] without a heap allocation for the usual sizes.
  Term small[16];
  std::vector<Term> large;
  Term* c = small;
  // 15 arguments and the head just fill the local array; 16 go to the vector. Either may die on
  // return, because add_node copies the children.
  if (args.size() + 1 > std::size(small)) {
    large.resize(args.size() + 1);
    c = large.data();
  }
  c[0] = head;
  std::copy(args.begin(), args.end(), c + 1);
  return make(k, {}, std::span<const Term>(c, args.size() + 1));
}

}  // namespace velor
