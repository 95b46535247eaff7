// The completion of the initial automaton by the rewrite rules, with the
// approximation's normalisation rules: critical pairs are found by
// incremental matching (each new transition examines only the matches that
// use it), joined by normalising the right-hand side into the left-hand
// side's state, until nothing changes or a limit is reached.
#ifndef VELOR_CHECK_COMPLETION_H_
#define VELOR_CHECK_COMPLETION_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "check/automaton.h"
#include "check/int_keys.h"
#include "check/intersection.h"
#include "check/matching.h"
#include "check/timbuk.h"

namespace velor::check {

// The default widening threshold: well above what the protocols of ordinary
// size reach (none of the examples widens anything with a threshold of 13
// or more), far below the products of fresh-value states of a protocol with
// many agents.
constexpr size_t kWidenAfter = 32;

struct Limits {
  // Completion steps (critical pairs that added something). Default: 1,000,000.
  size_t max_steps = 1000000;
  // Transitions of the automaton. Default: 2,000,000 (about 600 MB).
  size_t max_transitions = 2000000;
  // Wall-clock seconds. Default: 600.
  double timeout_seconds = 600;
  // Resident memory of the process, in bytes. Default: 960 MiB, so that a
  // run, looking at it every few thousand matches, stays within 1 GiB.
  size_t max_memory_bytes = size_t{960} << 20;
  // Widening: a variable of a rewrite rule bound to more than this many
  // distinct states in the rule's critical pairs is from then on bound to
  // one union state in the rule's right-hand side. 0: never.
  size_t widen_after = kWidenAfter;
};

enum class Outcome { Fixpoint, StepLimit, TransitionLimit, Timeout, MemoryLimit };

// The resident memory of this process now and at its peak, in bytes (0
// when the system does not say).
size_t resident_bytes();
size_t peak_resident_bytes();

const char* outcome_name(Outcome o);

// One completion step: rule `rule` matched with `sigma` (a state per
// variable slot of its left-hand side) at state `target`, through the
// transitions `match` (one per symbol node of the left-hand side); the
// step added transitions [first, end) and the epsilon transitions listed.
struct Step {
  int32_t rule = 0;
  State target = 0;
  std::vector<State> sigma;
  std::vector<TransitionId> match;
  std::vector<TupleId> constraints;  // non-empty intersections it relied on
  TransitionId first = 0, end = 0;
  std::vector<int32_t> epsilons;
};

// A widened variable: variable slot `slot` of rule `rule`, its union state,
// and the step that widened it.
struct Widened {
  int32_t rule = 0, slot = 0;
  State state = 0;
  int32_t step = 0;
};

// A critical pair the completed automaton leaves unjoined: a match of
// rule `rule`'s left-hand side into `root` (a state per occurrence of each
// variable slot) whose right-hand side does not reach `root`, or whose
// subterm at rhs node `node` does not reach the state its body transition
// names (node -1: the root).
struct UnjoinedPair {
  int32_t rule = 0;
  State root = 0;
  std::vector<std::vector<State>> occurrences;
  int32_t node = -1;
};

// The check that every critical pair is joined, made afresh on the
// completed automaton with the plain enumerator of matches.
struct JoinAudit {
  bool complete = true;  // false: a budget cut some enumeration short
  size_t matches = 0;
  std::vector<UnjoinedPair> unjoined;  // the first few
};

struct Progress {
  size_t steps = 0, states = 0, transitions = 0;
  double seconds = 0;
};

class Completion {
 public:
  // REQUIRES: `f` is well formed (read_timbuk checked it) and outlives this.
  Completion(const TimbukFile& f, Limits limits);
  Completion(const Completion&) = delete;
  Completion& operator=(const Completion&) = delete;

  // Completes to the fixpoint or the first limit. `progress`, when set, is
  // called about every `progress_every` seconds.
  Outcome run(const std::function<void(const Progress&)>& progress = {},
              double progress_every = 1.0);

  const Automaton& automaton() const { return a_; }
  Automaton& automaton() { return a_; }
  Intersections& intersections() { return x_; }
  const std::vector<Step>& steps() const { return steps_; }
  const FlatTerm& lhs(size_t rule) const { return rules_[rule].lhs; }
  // The widened variables, in the order widened.
  const std::vector<Widened>& widened() const { return widened_; }
  // The widened variables (indexes into widened()) whose union states some
  // run into q passes through: the widening a term of q may rely on.
  std::vector<size_t> relied_widening(State q) const;
  // Whether q is a union state of widened variables.
  bool is_union_state(State q) const { return union_place_.count(q) > 0; }
  // The session context a state made for a body variable was made for
  // (the states of the matched state fact's agent arguments, -1 for the
  // marker of a state not of the initial automaton); empty for other states.
  const std::vector<State>& state_context(State q) const;
  size_t initial_transitions() const { return initial_; }
  size_t matches_examined() const { return examined_; }
  // Epsilon transitions added for the states a wildcard stood for.
  size_t wildcard_links() const { return wildcard_links_; }
  // Enumerates every match of every rule in the automaton as it is now
  // (every transition at every node, no widening or other shortcut) and
  // checks that each one's right-hand side, its variables in the states of
  // their occurrences, reaches the match's root through the transitions
  // (epsilon transitions included), and that each subterm whose body
  // transition names a state reaches that state. At a fixpoint nothing may
  // be left unjoined. `budget`: choices per rule (see EnumerationOptions).
  JoinAudit audit_joins(size_t budget = SIZE_MAX, size_t keep = 8);
  static constexpr size_t kDebugAuditBudget = size_t{1} << 20;
  const FlatTerm& rhs(size_t rule) const { return rules_[rule].rhs; }
  // How many times rule k matched (joined or already joined by the automaton).
  size_t rule_matches(size_t k) const { return rule_matches_[k]; }
  double seconds() const;

 private:
  struct RulePlan {
    FlatTerm lhs, rhs;
    int32_t norm = -1;                          // normalisation rule, or -1
    std::vector<char> covered;                  // rhs node under the pattern's symbols
    std::unordered_map<int32_t, int32_t> pattern_node;  // pattern variable -> rhs node
    BodyName pattern_target;
    // Per rhs node: the body transition whose term is the subterm there
    // (found from the places of the pattern's variables, so two equal
    // subterms are told apart), or -1; and the state that body transition
    // names outright as its target (qnet for a message sent), or -1.
    std::vector<int32_t> node_body;
    std::vector<State> fixed;
    // The arguments of the left-hand side's root (a state fact) that are
    // agt(...): their states are the session context of a match.
    std::vector<uint32_t> agent_args;
    std::vector<int32_t> context_of_root;  // see context_of
    // Per variable slot: the place of its first occurrence (the symbol
    // above it and which argument it is; -1 at the root).
    std::vector<std::pair<int32_t, uint32_t>> place;
    // Per variable slot: whether widening it can merge anything (it occurs
    // in a right-hand side that is not a lone variable), the distinct
    // states it was bound to in critical pairs until widened, its union
    // state once widened (else -1).
    std::vector<char> widenable;
    std::vector<std::unordered_set<State>> bound;
    std::vector<State> union_state;
    // Per variable slot: whether it occurs once in the left-hand side, below
    // a symbol (once widened, it is matched as a wildcard).
    std::vector<char> linear;
    size_t pairs = 0;  // critical pairs since the rule last widened a slot
    // Per node with a wildcard child: the groups of transitions (target and
    // arguments but the wildcards) some match used there, each with the
    // first such match (index into `matched`). Emptied when a slot widens.
    // (Keyed by node, target and arguments, the wildcards' as -1; a group's
    // number is its match's index.)
    IntKeys groups;
    std::vector<Step> matched;
  };
  // An epsilon transition q -> U a wildcard of a search stands for, with the
  // precise match that binds its variable to q.
  struct Pending {
    int32_t slot = 0;
    State q = 0;
    Step step;
  };
  // A search cut short by an empty intersection: rule, node and the
  // transition it was anchored at.
  struct Anchor {
    int32_t rule, node;
    TransitionId transition;
  };

  void plan(size_t k);
  void place_body(RulePlan& p, const NormalisationRule& r);
  // Finds the matches of the anchor and joins them.
  bool examine(const Anchor& at, Outcome* why);
  void collect_links(const Anchor& at, const Match& m, int32_t slot);
  // Makes `step` the match through transition tr at `node` (a wildcard's
  // parent) of rule k that `used` (a transition per node, -1 at leaves) is
  // elsewhere: its wildcards there take tr's arguments.
  void through(int32_t k, int32_t node, TransitionId tr, const std::vector<TransitionId>& used, Step* step) const;
  // The key of transition t's group at node p of rule k: its target and
  // its arguments at the children that are not wildcards.
  // (Written into one buffer, valid until the next call.)
  const std::vector<int32_t>& group_key(int32_t k, int32_t p, TransitionId t);
  // Remembers, for each node of m with a wildcard child, the group of the
  // transition m uses there.
  // (Only for a search anchored at that node.)
  void remember_groups(const Anchor& at, const Match& m);
  // An anchor at a node with wildcard children whose group some match used
  // already: the same match with the anchor in its place is one, so the
  // anchor adds nothing but the epsilon transitions of the wildcards'
  // states. Returns whether it was such an anchor (and queues those links).
  bool known_group(const Anchor& at);
  // Whether some wildcard of m stands for states of another session context
  // than the state it takes in m (so of another union state).
  bool other_unions(const Match& m, const std::vector<State>& sigma) const;
  void join(int32_t k, const std::vector<int32_t>& found, size_t at);
  // Adds the epsilon transition of `p`, as a step of its own.
  void link(Pending& p);
  // The substitution the right-hand side of rule k is normalised with:
  // widened slots take their union state; `links` gets the epsilon
  // transitions (state, union state) still missing for that.
  void widen_sigma(int32_t k, const std::vector<State>& sigma, std::vector<State>* rhs_sigma,
                   std::vector<std::pair<int32_t, State>>* links);
  // Whether state q, bound to widened slot s of rule k, is known to reach
  // its union state.
  bool linked(int32_t k, int32_t s, State q);
  // Whether q is recorded as reaching the union state of widened slot s of
  // rule k (what linked() has found so far; nothing is made or looked up
  // in the automaton).
  bool known_linked(int32_t k, int32_t s, State q) const;
  // Widens slot s of rule k at step `step`.
  void widen(int32_t k, int32_t s, int32_t step);
  // The union state widened slot s of rule k takes for state q (made at
  // its first use), or -1 when s is not widened.
  State union_for(int32_t k, int32_t s, State q);
  // The union state of a place and a session context.
  State union_of(std::pair<int32_t, uint32_t> place, int32_t context);
  // The session context of a match of rule k whose root transition is
  // `root`: the number of the tuple of the states at its agent arguments,
  // each state not of the initial automaton replaced by one marker.
  int32_t context_of(int32_t k, TransitionId root);
  int32_t context_of_tuple(const RulePlan& p, TransitionId root);
  bool recognises(const RulePlan& p, const std::vector<State>& sigma, State q);
  void normalise(int32_t k, int32_t context, const std::vector<State>& sigma, State q, int32_t step);
  State fresh_for_position(int32_t rule, int32_t node);
  State fresh_for_variable(int32_t norm, int32_t var, int32_t context);
  State new_state(const std::string& wanted);
  bool limit_reached(Outcome* why);
  // A rule number, a state, a session context and a list of states, as the
  // key of a critical pair.
  static void put_key(int32_t rule, State q, int32_t context, const std::vector<State>& states,
                      std::vector<int32_t>* k);
  // Whether the step or transition limit leaves no room for another step.
  bool full() const;
  // Whether a step that adds at most `adds` transitions fits the limits;
  // when it would not, the completion is marked stopped at the limit.
  bool room_for(size_t adds);
  // The transitions an epsilon transition q -> u copies directly (those
  // into q that u lacks).
  size_t copies(State q, State u) const;
  bool over_ = false;
  // Searches again from the anchors whose cutting intersection is no longer
  // empty; returns whether any search ran.
  bool retry_blocked(Outcome* why, bool* stopped);

  const TimbukFile& f_;
  Limits limits_;
  Automaton a_;
  Intersections x_;
  std::vector<RulePlan> rules_;
  std::vector<std::vector<std::pair<int32_t, int32_t>>> by_symbol_;  // (rule, lhs node)
  std::vector<Step> steps_;
  std::unordered_map<TupleId, std::vector<Anchor>> blocked_;
  // Per tuple, its list in blocked_ (the map's entries do not move), or null.
  std::vector<std::vector<Anchor>*> blocked_at_;
  // Per tuple, the number of the last search it cut (searches numbered
  // from 1).
  std::vector<uint64_t> cut_by_;
  uint64_t search_ = 0;
  IntKeys joined_;  // (rule, root, session context, right-hand side states)
  std::vector<int32_t> join_key_;
  Anchor current_{0, 0, 0};
  std::map<std::pair<int32_t, int32_t>, State> position_states_;
  // Three numbers as one key of a hash table.
  struct Key3 {
    int32_t a, b, c;
    bool operator==(const Key3& o) const { return a == o.a && b == o.b && c == o.c; }
  };
  struct Key3Hash {
    size_t operator()(const Key3& k) const {
      uint64_t h = (static_cast<uint64_t>(static_cast<uint32_t>(k.a)) << 32) ^ static_cast<uint32_t>(k.b);
      h = (h ^ (h >> 31)) * 0x9e3779b97f4a7c15ULL ^ static_cast<uint32_t>(k.c);
      h ^= h >> 29;
      return static_cast<size_t>(h * 0xbf58476d1ce4e5b9ULL);
    }
  };
  // (normalisation rule, variable, session context) -> state.
  std::unordered_map<Key3, State, Key3Hash> variable_states_;
  // The session contexts, numbered (0: the empty tuple), and their index
  // by hash.
  std::vector<std::vector<State>> contexts_;
  std::unordered_map<uint64_t, std::vector<int32_t>> context_index_;
  std::vector<State> context_scratch_;
  std::unordered_set<std::string> state_names_;
  std::vector<Widened> widened_;
  // (symbol, argument, session context) -> union state; and per union
  // state its place.
  std::unordered_map<Key3, State, Key3Hash> union_of_place_;
  std::unordered_map<State, std::pair<int32_t, uint32_t>> union_place_;
  std::unordered_map<State, std::unordered_set<State>> linked_;  // union state -> states known to reach it
  size_t initial_ = 0;
  size_t initial_states_ = 0;
  // Per state, the session context it was made for (0: none; states past
  // the end have none), and how many states have one.
  std::vector<int32_t> context_of_state_;
  size_t contexted_ = 0;
  int32_t context_of_state(State q) const {
    return static_cast<size_t>(q) < context_of_state_.size() ? context_of_state_[static_cast<size_t>(q)] : 0;
  }
  void set_context_of_state(State q, int32_t context) {
    if (context == 0) return;
    if (context_of_state_.size() <= static_cast<size_t>(q)) context_of_state_.resize(static_cast<size_t>(q) + 1, 0);
    context_of_state_[static_cast<size_t>(q)] = context;
    ++contexted_;
  }
  size_t examined_ = 0;
  size_t wildcard_links_ = 0;
  std::vector<size_t> rule_matches_;
  // Per rule, its left-hand side's matcher, made at its first search; and
  // what examine reuses from search to search.
  std::vector<std::unique_ptr<Matcher>> matchers_;
  std::vector<char> wild_;
  std::vector<uint64_t> last_span_;
  std::vector<Pending> pending_;
  std::unordered_set<uint64_t> pending_keys_;
  std::vector<int32_t> group_key_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace velor::check

#endif  // VELOR_CHECK_COMPLETION_H_
