// Terms of the specification language, interned in a per-run store.
//
// A term is a small handle (an index into the store). The store hash-conses
// every node: building a node whose kind, name and children equal those of an
// existing node returns the existing handle. Hence:
//
// Invariants:
//   1. Two terms are structurally equal exactly when their handles are equal.
//   2. Nodes are immutable; children always have smaller ids than parents.
//   3. The store lives as long as the run context that owns it.
//   4. Children arrays never move: a span returned by children() or args()
//      stays valid while new terms are built.
#ifndef VELOR_CORE_TERM_H_
#define VELOR_CORE_TERM_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/hash_table.h"

namespace velor {

// The 28 alternatives of a term, in their fixed numbering.
enum class Kind : uint8_t {
  Const,             // name
  Var,               // name
  Fresh,             // name
  Pair,              // items
  Crypt,             // key, body
  Scrypt,            // key, body
  Inv,               // key
  Xor,               // items
  Exp,               // items
  Apply,             // function, argument
  Abstraction,       // head, args...
  AgentAbstraction,  // head, argument
  ListAbstraction,   // head, args...
  Protect,           // t
  Agt,
  Msg,
  Nonce,
  Sk,
  Pk,
  Nat,
  Func,
  Text,
  StateFact,   // head, args...
  Iknows,      // t
  NormRule,    // lhs, rhs
  Transition,  // lhs, rhs
  CompoundType,  // type
  App,           // name, args...
};

inline constexpr int kKindCount = 28;

// The deepest term a run may build (nodes on the longest root-to-leaf path).
// Parsed terms stop at 2,000 levels; generated terms (wrappers, messages
// composed by the honest session) may go deeper, up to this bound. Every
// traversal of a term may therefore recurse this deep.
inline constexpr uint32_t kMaxTermDepth = 10'000;

// Name of an alternative, for messages and debugging ("Const", "Pair", ...).
const char* kind_name(Kind k);

// True for the alternatives whose payload is a name (Const, Var, Fresh).
inline bool is_atom(Kind k) {
  return k == Kind::Const || k == Kind::Var || k == Kind::Fresh;
}
// True for Pair, Xor and Exp (a sequence of items).
inline bool is_sequence(Kind k) {
  return k == Kind::Pair || k == Kind::Xor || k == Kind::Exp;
}
// True for Crypt, Scrypt and Apply (two fields).
inline bool is_binary_op(Kind k) {
  return k == Kind::Crypt || k == Kind::Scrypt || k == Kind::Apply;
}
// True for the constructors of compound messages: the sequences, the binary
// operators and Inv.
inline bool is_message_constructor(Kind k) {
  return is_sequence(k) || is_binary_op(k) || k == Kind::Inv;
}
// True for the wrappers a value of a simple type gets: Agt, Msg, Nonce, Sk,
// Pk, Nat, Func and Text (one field each).
inline bool is_typed_wrapper(Kind k) {
  return k == Kind::Agt || k == Kind::Msg || k == Kind::Nonce || k == Kind::Sk ||
         k == Kind::Pk || k == Kind::Nat || k == Kind::Func || k == Kind::Text;
}
// True for the wrappers of nonces and keys: Nonce, Sk and Pk (a fresh value
// of type text, symmetric_key or public_key).
inline bool is_key_or_nonce(Kind k) {
  return k == Kind::Nonce || k == Kind::Sk || k == Kind::Pk;
}
// True for the one-field alternatives Inv, Protect, the typed wrappers,
// Iknows and CompoundType.
inline bool is_unary(Kind k) {
  return k == Kind::Inv || k == Kind::Protect || is_typed_wrapper(k) || k == Kind::Iknows ||
         k == Kind::CompoundType;
}
// True for the abstractions: Abstraction, AgentAbstraction and
// ListAbstraction.
inline bool is_abstraction(Kind k) {
  return k == Kind::Abstraction || k == Kind::AgentAbstraction || k == Kind::ListAbstraction;
}
// True for the alternatives whose first child is a head term: the
// abstractions and StateFact.
inline bool has_head(Kind k) { return is_abstraction(k) || k == Kind::StateFact; }

// A handle on an interned term. Default-constructed handles are invalid.
struct Term {
  uint32_t id = UINT32_MAX;
  constexpr bool valid() const { return id != UINT32_MAX; }
  friend constexpr bool operator==(Term a, Term b) { return a.id == b.id; }
  friend constexpr auto operator<=>(Term a, Term b) { return a.id <=> b.id; }
};

struct TermHash {
  size_t operator()(Term t) const noexcept {
    return std::hash<uint32_t>()(t.id * 2654435761u);
  }
};

class TermStore {
 public:
  TermStore();
  ~TermStore();
  TermStore(const TermStore&) = delete;
  TermStore& operator=(const TermStore&) = delete;

  // Generic constructor. `name` is used by Const, Var, Fresh and App and must
  // be empty for every other kind. REQUIRES: the child count fits the kind.
  // Throws Failure(NestingTooDeep) when the term would be deeper than
  // kMaxTermDepth.
  Term make(Kind k, std::string_view name, std::span<const Term> children);

  // Atoms.
  Term cst(std::string_view name) { return make(Kind::Const, name, {}); }
  Term var(std::string_view name) { return make(Kind::Var, name, {}); }
  Term fresh(std::string_view name) { return make(Kind::Fresh, name, {}); }
  // Sequences and operators.
  Term pair(std::span<const Term> items) { return make(Kind::Pair, {}, items); }
  Term pair(std::initializer_list<Term> items) {
    return make(Kind::Pair, {}, std::span<const Term>(items.begin(), items.size()));
  }
  Term seq(Kind k, std::span<const Term> items) { return make(k, {}, items); }
  Term binary(Kind k, Term a, Term b) {
    const Term c[2] = {a, b};
    return make(k, {}, c);
  }
  Term unary(Kind k, Term a) { return make(k, {}, std::span<const Term>(&a, 1)); }
  Term crypt(Term k, Term b) { return binary(Kind::Crypt, k, b); }
  Term scrypt(Term k, Term b) { return binary(Kind::Scrypt, k, b); }
  Term apply(Term f, Term x) { return binary(Kind::Apply, f, x); }
  Term inv(Term k) { return unary(Kind::Inv, k); }
  Term iknows(Term t) { return unary(Kind::Iknows, t); }
  Term norm_rule(Term l, Term r) { return binary(Kind::NormRule, l, r); }
  Term transition(Term l, Term r) { return binary(Kind::Transition, l, r); }
  // Head-carrying alternatives: children are [head, args...].
  Term headed(Kind k, Term head, std::span<const Term> args);
  Term abstraction(Term head, std::span<const Term> args) {
    return headed(Kind::Abstraction, head, args);
  }
  Term list_abstraction(Term head, std::span<const Term> args) {
    return headed(Kind::ListAbstraction, head, args);
  }
  Term state_fact(Term head, std::span<const Term> args) {
    return headed(Kind::StateFact, head, args);
  }
  Term agent_abstraction(Term head, Term arg) {
    return binary(Kind::AgentAbstraction, head, arg);
  }
  Term app(std::string_view name, std::span<const Term> args) {
    return make(Kind::App, name, args);
  }

  // Accessors.
  Kind kind(Term t) const { return node(t).kind(); }
  const std::string& name(Term t) const { return name_text(node(t).name); }
  // All children, in order (for headed kinds the head comes first).
  std::span<const Term> children(Term t) const {
    const Node& n = node(t);
    return {children_at(n.children), n.count()};
  }
  // Head of Abstraction, AgentAbstraction, ListAbstraction, StateFact.
  Term head(Term t) const { return children(t)[0]; }
  // Arguments: the children after the head for headed kinds; every child
  // otherwise (Pair/Xor/Exp items, App arguments).
  std::span<const Term> args(Term t) const {
    auto c = children(t);
    return has_head(kind(t)) ? c.subspan(1) : c;
  }
  Term first(Term t) const { return children(t)[0]; }
  Term second(Term t) const { return children(t)[1]; }
  Term inner(Term t) const { return children(t)[0]; }
  // Number of nodes on the longest root-to-leaf path (an atom has depth 1).
  uint32_t depth(Term t) const { return node(t).depth(); }

  size_t size() const { return nodes_.size(); }

  // Prepares the index that finds existing terms for about `more` terms
  // besides those built so far (up to 2^24 in all), so that it is not
  // rebuilt on the way there. Only for counts known to be reached: unlike
  // the node array, the index is written whole when it is made.
  void reserve_index(size_t more);

  // Gives back the memory of the indexes that find existing terms and
  // names (when they are large), for a run that has built the terms it
  // needs: a term built later rebuilds them first (once), so every term is
  // found as before. Returns whether it gave any back.
  bool release_index();

  // Prepares the store for about `nodes` terms in all (up to 2^24), so that
  // the node array does not have to move on the way there; its untouched
  // part costs address space only. Optional: the store grows on demand.
  void reserve(size_t nodes);
  // The same for about `names` names in all, so that the names' index does
  // not have to grow on the way there.
  void reserve_names(size_t names);

 private:
  // Sixteen bytes: a large automaton has millions of nodes.
  struct Node {
    uint32_t children;    // where its children are in blocks_ (see children_at)
    uint32_t name;        // name id (0 is the empty name)
    uint32_t count_kind;  // the number of children << 5 | the kind
    // The depth << 18 | the parent bits: bit parent_bit(k) is set once a
    // node of kind k has this node as a child. A term with a child lacking
    // the bit of its kind does not exist yet (kinds that share a bit only
    // make that test weaker).
    uint32_t depth_parents;

    Kind kind() const { return static_cast<Kind>(count_kind & 31); }
    uint32_t count() const { return count_kind >> 5; }
    uint32_t depth() const { return depth_parents >> 18; }
  };
  static constexpr uint32_t kMostChildren = (uint32_t{1} << 27) - 1;
  static_assert(kMaxTermDepth < (1u << 14) && kKindCount <= 32);
  static uint32_t parent_bit(Kind k);

  // A children array is where a block starts plus an offset below 2^16:
  // blocks hold at most 2^16 terms, except a block made for one longer
  // array, which then starts it.
  static constexpr unsigned kBlockBits = 16;
  const Term* children_at(uint32_t ref) const {
    return blocks_[ref >> kBlockBits].get() + (ref & ((1u << kBlockBits) - 1));
  }
  // A name and the Const and Var atoms of that name (UINT32_MAX = none yet).
  // These atoms are found here only and stay out of the node index.
  struct NameEntry {
    std::string text;
    uint32_t const_atom = UINT32_MAX;
    uint32_t var_atom = UINT32_MAX;
  };
  static constexpr uint32_t kNameChunkBits = 12;
  // The node index's room when it is new: enough for a small specification.
  static constexpr size_t kInitialIndexSize = 700;

  const Node& node(Term t) const { return nodes_[t.id]; }
  Node& node_at(uint32_t id) { return nodes_[id]; }
  const NameEntry& name_entry(uint32_t id) const {
    return name_chunks_[id >> kNameChunkBits].get()[id & ((1u << kNameChunkBits) - 1)];
  }
  NameEntry& name_entry(uint32_t id) {
    return name_chunks_[id >> kNameChunkBits].get()[id & ((1u << kNameChunkBits) - 1)];
  }
  const std::string& name_text(uint32_t id) const { return name_entry(id).text; }

  uint32_t intern_name(std::string_view s);
  void index_names();
  static uint32_t hash_of(Kind k, uint32_t name, std::span<const Term> c);
  bool same(const Node& n, Kind k, uint32_t name, std::span<const Term> c) const;
  Term add_node(Kind k, uint32_t name, std::span<const Term> c);
  uint32_t store_children(std::span<const Term> c);
  void add_block(size_t at_least);
  // The slot where a lookup of the node in the index stops: its entry, or
  // the free slot where its entry belongs.
  size_t probe_indexed(Kind k, uint32_t name, std::span<const Term> c, uint32_t h) const;
  void index_new_nodes();

  // The nodes, by id: one flat array, as nodes are read far more often than
  // they are added. Children arrays and names live in blocks that never move.
  std::vector<Node> nodes_;
  // A block's storage is taken uninitialised: only the part written to is
  // ever touched. Blocks start small and double up to a fixed size, so that
  // a small specification takes little of this memory and a large one few
  // blocks. The first is made with the store, so that a term without
  // children has a place too.
  struct BlockFree {
    void operator()(Term* p) const noexcept { ::operator delete(p); }
  };
  std::vector<std::unique_ptr<Term, BlockFree>> blocks_;
  size_t block_used_ = 0, block_cap_ = 0, next_block_ = 1024;
  // The entries of a chunk are constructed one by one as names are added
  // (the first name_count_ of all exist), so that a chunk's storage is only
  // touched as far as it is used.
  struct ChunkFree {
    void operator()(NameEntry* p) const noexcept { ::operator delete(p); }
  };
  std::vector<std::unique_ptr<NameEntry, ChunkFree>> name_chunks_;
  uint32_t name_count_ = 0;

  // The indexes of nodes and names. An entry holds the 32-bit hash of its
  // node or name in the high half and the id in the low half, so a probe
  // only reads a node or name whose hash matches. Both are at most 70% full:
  // a probe compares hashes in the entries themselves, so a longer run of
  // taken slots costs little, while a table twice the size costs its pages
  // (a long types section is mostly new names).
  //
  // The node index is brought up to date lazily: a new term that cannot
  // exist yet (see parent_kinds) is only appended, and the nodes appended
  // since the last update enter the index together before the next lookup
  // of a term that may exist; that term, when new, takes the free slot where
  // its lookup stopped.
  using NodeSlot = HashedItemTraits<70>;
  using NameSlot = HashedItemTraits<70>;
  OpenTable<NodeSlot> node_index_;  // node ids, atoms excepted
  size_t unindexed_from_ = 0;       // nodes from this id on are not indexed
  OpenTable<NameSlot> name_index_;  // name ids; no slots: to be rebuilt
};

}  // namespace velor

#endif  // VELOR_CORE_TERM_H_
