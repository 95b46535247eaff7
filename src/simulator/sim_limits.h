// The bounds of the session simulation. A protocol whose honest sessions
// keep firing rules (for instance rules that fire in a cycle with growing
// messages) would otherwise never end the simulation; reaching a bound ends
// the run with Sim.SimulationLimit.
#ifndef VELOR_SIMULATOR_SIM_LIMITS_H_
#define VELOR_SIMULATOR_SIM_LIMITS_H_

#include <cstddef>
#include <cstdint>

namespace velor {

// Most session_step calls nested on one path of the simulation.
inline constexpr long kMaxNestedSessions = 10'000;

// Most session_step calls in one simulation.
inline constexpr long kMaxSessionCalls = 1'000'000;

// Most terms one simulation may add to the term store, checked with the two
// counts above. Each session step builds the instances of one rule, whose
// size only the input bounds: a million steps of a large rule would
// otherwise fill the memory.
inline constexpr long kMaxSimulationTerms = 4'000'000;

// Most nodes of a state or message a session step builds, counted as a tree
// (a subterm as often as it occurs). Terms share their subterms, so a rule
// that sends pair(X,X) of what it received doubles the tree at each step
// while the store grows by one term; every later stage walks the messages as
// trees, and prints them.
inline constexpr uint64_t kMaxMessageNodes = uint64_t{1} << 24;

// Most matching one simulation may do, counted in steps: a pair of terms
// opened by a fit test, a node of a rule's terms instantiated, an element
// of the knowledge or states of a step entered. The count follows the
// simulation's work (tens of millions of steps a second) and does not
// depend on the machine, so a run that reaches it ends the same way, in
// seconds, everywhere. Checked with the counts above and after every rule a
// step examines. The largest honest sessions met in practice stay below a
// hundredth of it.
inline constexpr uint64_t kMaxMatchingSteps = uint64_t{100'000'000};

// Most nodes, counted as trees, of the states and messages of the execution
// taken for translation: the left and right state and message of every
// fired rule. That execution becomes the rewrite rules, the approximation
// function and the intruder rules, which hold its terms as trees (about 65
// bytes of memory and 150 ns of processor time a node, for messages that
// double at every step as for states of hundreds of arguments); this bound
// keeps them, and the printed text, near 1 GiB. The simulation itself holds
// its terms shared, and is bounded by the limits above.
inline constexpr uint64_t kMaxSessionNodes = uint64_t{1} << 24;

// Most bytes of unbound-variable diagnostics one run writes; the later ones
// are left out (a long exploration could repeat them millions of times).
inline constexpr size_t kMaxDiagnosticBytes = size_t{1} << 20;

}  // namespace velor

#endif  // VELOR_SIMULATOR_SIM_LIMITS_H_
