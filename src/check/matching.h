// Matching a term with variables against the automaton: every way the term,
// its variables replaced by states, reaches a state. Matching anchored at a
// transition finds only the matches that use it at a given node, which is
// what a new transition can create.
#ifndef VELOR_CHECK_MATCHING_H_
#define VELOR_CHECK_MATCHING_H_

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "check/automaton.h"
#include "check/int_keys.h"
#include "check/intersection.h"
#include "check/timbuk.h"

namespace velor::check {

// A term laid out in preorder (node 0 is the root; a node's children come
// after it), its variables numbered by slot.
struct FlatTerm {
  struct Node {
    NodeKind kind = NodeKind::Symbol;
    int32_t name = 0;
    int32_t parent = -1;
    uint32_t index = 0;  // which argument of the parent
    std::vector<int32_t> kids;
    int32_t slot = -1;   // variables: their slot
  };
  std::vector<Node> nodes;
  std::vector<int32_t> slot_variable;  // slot -> variable of the file
};

// Lays `t` out; variables already in `slots` keep their slot, others get
// the next one.
FlatTerm flatten(const TimbukFile& f, TermId t, std::unordered_map<int32_t, int32_t>* slots);

// The transitions a wildcard variable's parent node stands for in a match:
// `count` transitions from `members` on, alike but for the wildcard
// arguments, each giving the variable the state of its argument `arg`.
// `serial` tells spans apart (a new one per enumeration of a group).
struct WildSpan {
  const TransitionId* members = nullptr;
  size_t count = 0;
  uint32_t arg = 0;
  int32_t node = -1;  // the parent node
  uint64_t serial = 0;
};

// One way a FlatTerm reaches a state.
struct Match {
  State root = 0;
  std::vector<TransitionId> used;                // per node; -1 at variables
  std::vector<std::vector<State>> occurrences;   // per slot, the state at each occurrence
  // Per slot: for a wildcard, the states it stands for (count 0 otherwise).
  std::vector<WildSpan> wild;
};

// The tuples of the slots met in more than one state: the intersections the
// match relies on.
std::vector<TupleId> match_constraints(Intersections& x, const Match& m);

// Returns false to stop the enumeration.
using MatchSink = std::function<bool(const Match&)>;

// Called with a tuple found empty that cut a search short; returns nothing.
using BlockedSink = std::function<void(TupleId)>;

// A variable met at several places in different states needs a term all of
// them recognise: the matcher passes over a partial match as soon as the
// states of one variable have an empty intersection, and reports the tuple
// so that the search can be made again once it is no longer empty.
//
// Wildcards: a variable slot marked in `wild` must occur once in the term,
// below a symbol. At its parent node, transitions that differ only in the
// wildcard arguments (same symbol, target and other arguments) lead to the
// same matches but for the wildcard's state: the matcher descends into the
// first of each such group only, and the match carries the whole group in
// Match::wild, whose occurrences hold the first one's state.
class Matcher {
 public:
  // REQUIRES: `a`, `x`, `t` and `wild` outlive the matcher; the automaton
  // does not change while an enumeration runs.
  Matcher(const Automaton& a, Intersections& x, const FlatTerm& t, const BlockedSink* blocked = nullptr,
          const std::vector<char>* wild = nullptr);

  // Sets the blocked sink and the wildcards of the next enumerations (the
  // matcher can then serve many enumerations of one term).
  void reset(const BlockedSink* blocked, const std::vector<char>* wild);

  // Every match that uses transition `tr` at node `at`.
  void anchored(int32_t at, TransitionId tr, const MatchSink& sink);
  // From now on, matches that differ only below nodes whose variables are
  // all bound already (so in the states of later occurrences of a variable,
  // and in the transitions there) are not told apart: of those, only the
  // first is enumerated. The root and the first occurrence of each
  // variable still take every value they can. (Not for a term of more
  // than 64 variables: then every match is enumerated.)
  void first_of_each_binding();
  bool first_only() const { return cut_; }
  // With first_of_each_binding: only the variables of `slots` (a bit per
  // slot) tell the next enumerations' matches apart; once they are bound,
  // one way of matching the rest will do. Initially every variable.
  void distinguish(uint64_t slots) { distinguish_ = slots & all_; }
  // From now on (until reset), the first occurrence of slot `slot` is
  // never bound to a state q for which `skip(q)` holds: the matches that
  // bind it so are not enumerated, and the others are enumerated as
  // before, in the same order. A null `skip`: none is skipped.
  void skip_states(int32_t slot, const std::function<bool(State)>* skip) {
    skip_slot_ = slot;
    skip_ = skip;
  }
  // Every match whose root reaches state q.
  void at_state(State q, const MatchSink& sink);
  // From now on, `poll` (when set) is called about every kPollEvery steps
  // of a search, found matches or not; when it returns false the
  // enumeration stops as if the sink had asked to.
  void set_poll(const std::function<bool()>* poll) { poll_ = poll; }
  static constexpr uint32_t kPollEvery = 1u << 14;

 private:
  struct Goal {
    int32_t node;
    State state;
    // The transitions that may match it (a symbol node; 0 at a leaf), or
    // kUnknownWidth until a choice needs it; and then their list.
    uint32_t width;
    const std::vector<TransitionId>* ways = nullptr;
  };
  static constexpr uint32_t kUnknownWidth = UINT32_MAX;
  bool solve();
  // A necessary condition for the part at `node` to reach q with the
  // variables bound now, looked `depth` levels down (a level of few
  // transitions only): false when no match can have it.
  bool may_meet(int32_t node, State q, int depth);
  static constexpr size_t kLookahead = 4;
  static constexpr int kLookDepth = 2;
  // With every variable below `node` bound: a superset of the states the
  // part at `node` can reach (a variable: the states at its place that
  // agree with its occurrences so far), sorted; false when it would be
  // large or long to find.
  bool may_reach(int32_t node, std::vector<State>* out);
  // With every variable below `node` bound: the transitions into q at
  // `node` whose arguments the parts below may reach, in the order added;
  // false when finding them would walk `most` transitions or more.
  bool candidates(int32_t node, State q, size_t most, std::vector<TransitionId>* out);
  static constexpr size_t kReachStates = 64;
  static constexpr size_t kReachWalk = 4096;
  // Looks for one match with what is bound now (nothing left tells matches
  // apart), unless one was found with the same root and states already.
  bool decide();
  IntKeys reported_;
  std::vector<State> key_;
  // Goes on up from the innermost node left to go up from.
  bool climb();
  // Whether going up from `node` in state q with what is bound and left to
  // meet now was done before in this enumeration (and notes it if not).
  // Then it is done: going up again would meet the same goals with the
  // same bindings, so each binding it would decide was decided already
  // (a match found, or none there), and it would report nothing new.
  bool went_up_before(int32_t node, State q);
  IntKeys ups_;
  std::vector<int32_t> up_key_;
  static constexpr uint32_t kNarrow = 1;
  // With every variable below `node` bound: whether the part of the term
  // at `node`, each variable in the state of its first occurrence,
  // reaches q (looked up bottom-up, while each node reaches few states);
  // if so, sets the transitions used there (listed in exact_used_).
  bool exact_subtree(int32_t node, State q);
  // Whether every variable below the goals left is bound.
  bool decided() const;
  void push(int32_t node, State q);
  void truncate(size_t mark);
  bool up(int32_t node, State q);
  // Whether `q` may join the states already met for `slot`.
  bool compatible(int32_t slot, State q);
  // Sorts `list` into `out` so that the transitions that differ only in the
  // wildcard arguments of node p (and argument `skip`, fixed by the caller)
  // are next to each other.
  void group(int32_t p, const std::vector<TransitionId>& list, uint32_t skip, std::vector<TransitionId>* out) const;
  bool alike(int32_t p, uint32_t skip, TransitionId l, TransitionId r) const;
  // Sets the wildcard spans of node p's wildcard children to [b, b + count).
  void open_span(int32_t p, const TransitionId* b, size_t count);

  const Automaton& a_;
  Intersections& x_;
  const BlockedSink* blocked_;
  std::vector<State> distinct_;
  const FlatTerm& t_;
  std::vector<Goal> goals_;
  // Anchored matching: the nodes (with their states) to go up from once
  // the goals below them are met, innermost last.
  std::vector<Goal> climbs_;
  std::vector<char> leaf_;  // per node: a variable or a state, not a symbol
  std::vector<char> wild_kids_;  // per node: whether a child is a wildcard
  std::vector<char> wild_node_;  // per node: whether it is a wildcard variable
  uint64_t serial_ = 0;
  // first_of_each_binding: per node, the slots of the variables below it
  // (or at it); the slots bound now; whether a search for one match is on,
  // and whether it found it.
  bool cut_ = false;
  std::vector<uint64_t> below_;
  uint64_t bound_ = 0, all_ = 0, distinguish_ = 0;
  // The variables bound now, whatever the mode (a bit per slot).
  uint64_t have_ = 0;
  // Per node, the end of its part of the term (preorder: [node, end));
  // for exact_subtree, per node, the states the part reaches with each
  // variable in its first state, each with a transition that gives it;
  // the nodes it set a transition at; scratch arguments and transitions.
  std::vector<int32_t> end_;
  std::vector<std::vector<std::pair<State, TransitionId>>> reach_;
  std::vector<int32_t> exact_used_;
  std::vector<State> exact_;
  std::vector<TransitionId> lefts_;
  static constexpr size_t kExactStates = 16;
  bool existing_ = false, done_ = false;
  TransitionId anchor_ = -1;
  size_t leaves_ = 0;       // goals at leaf nodes

  Match m_;
  const MatchSink* sink_ = nullptr;
  const std::function<bool()>* poll_ = nullptr;
  TupleId last_blocked_ = -1;  // the last tuple told to the blocked sink
  struct PairCache {
    uint64_t key = UINT64_MAX;
    TupleId tuple = -1;
  };
  static constexpr unsigned kPairCacheBits = 10;
  std::vector<PairCache> pair_cache_ = std::vector<PairCache>(size_t{1} << kPairCacheBits);
  int32_t skip_slot_ = -1;
  const std::function<bool(State)>* skip_ = nullptr;
  uint32_t ticks_ = 0;
};

}  // namespace velor::check

#endif  // VELOR_CHECK_MATCHING_H_
