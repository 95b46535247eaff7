// Walking the honest session again, as the simulator does, to see how far it
// gets and where it builds a term deeper than the term store allows.
#ifndef VELOR_EXPLAIN_SESSION_REPLAY_H_
#define VELOR_EXPLAIN_SESSION_REPLAY_H_

#include <cstddef>
#include <string>
#include <vector>

#include "core/failure.h"
#include "core/model.h"
#include "core/run_context.h"

namespace velor {

struct TooDeepStep {
  bool found = false;
  size_t depth = 0;  // 1-based position of the step in the session
  size_t rule = 0;   // index into the session rules
};

struct SessionReplay {
  TooDeepStep too_deep;
  // The deepest chain of rules the walk fired, complete or not, as an
  // execution (fired and plain rules in firing order, sent messages newest
  // first).
  Execution deepest;
};

// Replays the simulation of the honest session in the simulator's order
// (the same runnable rules, the last runnable one first, each rule
// receiving what the one before it sent), without its absorbing of
// failures: a branch whose deeper steps fail is still walked, so the
// deepest chain is the farthest the session gets. Stops at the first
// instantiation that raises Parsertypes.NestingTooDeep, or after
// `max_steps` instantiations or as many new terms as the simulator may
// build. Writes nothing on the run's streams.
// REQUIRES: trace.assembled.
SessionReplay replay_session(RunContext& ctx, const PipelineTrace& trace, bool prouve,
                             size_t max_steps = 100'000);

// A rule runnable where an execution stops, and what instantiating it
// raised.
struct BlockedRule {
  size_t rule = 0;  // index into the session rules
  FailureKind kind = FailureKind::Generic;
  std::string unbound;  // the variable the simulator could not bind, if any
};

// The rules runnable after the execution `e` (its states, its last message
// as the knowledge, its last role excluded in normal mode) whose
// instantiation fails, the failure of each. Writes nothing on the run's
// streams. REQUIRES: trace.assembled and e fired at least one rule.
std::vector<BlockedRule> blocked_rules(RunContext& ctx, const PipelineTrace& trace,
                                       const Execution& e, bool prouve);

}  // namespace velor

#endif  // VELOR_EXPLAIN_SESSION_REPLAY_H_
