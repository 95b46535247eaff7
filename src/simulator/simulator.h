// The session simulator: fires the session rules of one honest session from
// a start knowledge, each rule receiving exactly the message that the rule
// fired just before it sent, and lists every run it finds.
//
// A simulator step looks for the runnable rules (those whose left state fits
// a current state and whose left message fits the knowledge) and runs one
// session step (session_step) per runnable rule, from the last runnable rule
// to the first; its result lists the executions of the first runnable rule
// first. A session step instantiates its rule, makes the rule's sent message
// the whole knowledge, replaces the states the rule's left state fits by its
// right state, and simulates the next step; each execution found there gets
// the fired rule in front.
//
// Failures. Below the first step a session step turns a failure of the
// deeper simulation into [the empty execution]: any failure in normal mode,
// only RuleNotInstantiable, SessionStuck and SessionLoops in proof mode.
// A failure while instantiating a rule ends the whole step in which it was
// runnable. A simulator step entered below the first with the knowledge,
// states and excluded symbol of a step still on its path raises
// SessionLoops. The limits of sim_limits.h are never absorbed:
// Sim.SimulationLimit (too many nested or total session steps, terms or
// nodes of one term) and Sim.MatchingLimit (too much matching). The size of
// an execution (Sim.SessionTooLarge) is checked when it is taken for
// translation (ExecutionTree::execution).
//
// Rules with the same left state and left message (copies of one rule) are
// examined once per step for all of them while no type answer changes in
// between: their tests would give the same results, and their type-table
// registrations would repeat the first ones, which changes no type answer.
#ifndef VELOR_SIMULATOR_SIMULATOR_H_
#define VELOR_SIMULATOR_SIMULATOR_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/model.h"
#include "core/run_context.h"
#include "core/term.h"
#include "simulator/sim_limits.h"
#include "simulator/sim_matching.h"

namespace velor {

struct SimLimits {
  // Most session_step calls nested on one path. Default: 10,000.
  long max_depth = kMaxNestedSessions;
  // Most session_step calls in one simulation. Default: 1,000,000.
  long max_calls = kMaxSessionCalls;
  // Most terms the simulation adds to the term store. Default: 4,000,000.
  long max_terms = kMaxSimulationTerms;
  // Most tree nodes of a built state or message. Default: 2^24.
  uint64_t max_nodes = kMaxMessageNodes;
  // Most matching steps in one simulation. Default: 100,000,000.
  uint64_t max_matching = kMaxMatchingSteps;
  // Most tree nodes of the states and messages of the fired rules of the
  // execution taken for translation. Default: 2^24.
  uint64_t max_session_nodes = kMaxSessionNodes;
};

// The runnable rules of one step, in rule order: the bindings of the left
// state, the bindings of the left message and the rule's index.
struct RunnableRules {
  std::vector<Subst> state_substs;
  std::vector<Subst> message_substs;
  std::vector<size_t> rules;
};

// find_rules_runnable: examines the rules from the last to the first; for
// each, s1 = find_a_term_unifiable(left state, states), then
// s2 = find_a_term_unifiable(left message, knowledge) (so their type-table
// registrations happen for every rule); the rule is runnable when its state
// symbol differs from `excluded` and s1 and s2 are not empty.
RunnableRules find_rules_runnable(RunContext& ctx, const std::vector<SessionRule>& rules,
                                  const std::vector<Term>& knowledge,
                                  const std::vector<Term>& states, Term excluded);

// The executions of one simulation, sharing their beginnings: a node is one
// fired rule, and the executions that go through it continue with one of its
// branches. A branch is a node or kEnd, the end of an execution; a node has
// at least one branch. The executions are the paths from a root branch to a
// kEnd, in depth-first order of the branches, which is the simulator's
// order. So a simulation of N session steps keeps O(N) nodes however many
// executions share them.
struct ExecutionTree {
  static constexpr uint32_t kEnd = UINT32_MAX;
  struct Node {
    SessionRule fired;  // the rule as it fired
    Term sent;          // the message it sent
    size_t rule;        // its index in the session rules
    uint32_t first;     // its branches: branches[first, first + count)
    uint32_t count;
    // Tree nodes of the left and right states and messages of this fired
    // rule and of every one before it on its path.
    uint64_t path_nodes;
  };
  std::vector<Node> nodes;
  std::vector<uint32_t> branches;
  std::vector<uint32_t> roots;  // the branches of the first step
  // The most path_nodes of an execution taken for translation.
  uint64_t max_session_nodes = kMaxSessionNodes;

  // Calls visit(path) with the nodes of each execution, first fired first,
  // in the simulator's order, until visit returns false.
  template <class Visit>
  void for_each_execution(Visit&& visit) const;

  // The execution made of the nodes of `path` (fired and plain rules in
  // firing order, sent messages last fired first), to be translated; `rules`
  // are the session rules the simulation ran. Raises Sim.SessionTooLarge
  // when its states and messages hold more than max_session_nodes nodes as
  // trees: the rewrite rules, the approximation function and the intruder
  // rules built from it would not fit the memory.
  Execution execution(const std::vector<uint32_t>& path,
                      const std::vector<SessionRule>& rules) const;
  // The same without the size check, and every execution so (for
  // inspection: the simulation holds them all as shared terms).
  Execution any_execution(const std::vector<uint32_t>& path,
                          const std::vector<SessionRule>& rules) const;
  std::vector<Execution> all(const std::vector<SessionRule>& rules) const;
};

template <class Visit>
void ExecutionTree::for_each_execution(Visit&& visit) const {
  struct Cursor {
    size_t at, end;  // in `roots` for the bottom cursor, else in `branches`
  };
  std::vector<Cursor> stack{{0, roots.size()}};
  std::vector<uint32_t> path;  // one node per cursor above the bottom one
  while (!stack.empty()) {
    Cursor& c = stack.back();
    if (c.at == c.end) {
      stack.pop_back();
      if (!path.empty()) path.pop_back();
      continue;
    }
    const uint32_t b = stack.size() == 1 ? roots[c.at] : branches[c.at];
    ++c.at;
    if (b == kEnd) {
      if (!visit(static_cast<const std::vector<uint32_t>&>(path))) return;
      continue;
    }
    path.push_back(b);
    stack.push_back({nodes[b].first, size_t{nodes[b].first} + nodes[b].count});
  }
}

// simulate_sessions: the simulation of run_simulator, as a tree.
ExecutionTree simulate_sessions(RunContext& ctx, const std::vector<SessionRule>& rules,
                                const std::vector<Term>& knowledge,
                                const std::vector<Term>& states, Mode mode,
                                const SimLimits& limits = {});

// run_simulator, in either mode: `states` are the left state terms of
// the initial session rules in order; `knowledge` the start knowledge
// ([iknows(start)]). The first step excludes the state symbol
// kFirstStepExcludedState; deeper steps exclude the state symbol of the rule
// fired last in normal mode and kOpenState in proof mode. Returns the
// executions in the simulator's order, fired and plain rules in firing
// order, sent messages last fired first.
// The failures of the first step reach the caller: SessionStuck
// when no rule can fire and the knowledge lacks iknows(nil),
// RuleNotInstantiable when a rule runnable there cannot be instantiated;
// so does SimulationLimit from any depth.
std::vector<Execution> run_simulator(RunContext& ctx, const std::vector<SessionRule>& rules,
                                     const std::vector<Term>& knowledge,
                                     const std::vector<Term>& states, Mode mode,
                                     const SimLimits& limits = {});

}  // namespace velor

#endif  // VELOR_SIMULATOR_SIMULATOR_H_
