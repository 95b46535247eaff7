// The human-readable account of how a run ends.
#ifndef VELOR_EXPLAIN_EXPLANATION_H_
#define VELOR_EXPLAIN_EXPLANATION_H_

#include <string>

#include "explain/observed_run.h"

namespace velor {

// The explanation of `run`, one of:
//   a syntax error: "FILE:LINE:COLUMN: syntax error: unexpected TOKEN", the
//     source line with a caret under the token, what the grammar expected
//     there and what encloses it;
//   a refusal of the grammar: the construct, its position and source line,
//     the step, initial state or section it is in, and what velor does;
//   an initial state fact that no rule can start from: the fact as written
//     and the rules whose state symbols are closest to its own;
//   a session that cannot fire every rule: the longest execution found, as
//     step names, and the rules never fired with the message each waits for;
//   the simulator's failures and limits and every other failure, with the
//     facts that led to them;
//   a success: roles, rules, sessions, agents, the honest execution chosen,
//     the secrets and who may know them, and the size of each output part.
// Every explanation ends with the line "velor: " and what velor reports.
// Takes the run by reference because rendering may intern the atoms it
// names (iknows(nil)) in the run's store.
std::string explain(ObservedRun& run);

}  // namespace velor

#endif  // VELOR_EXPLAIN_EXPLANATION_H_
