// The account of how a run ends, for a person (text) and for scripts (the
// fields the JSON form carries).
#ifndef VELOR_EXPLAIN_EXPLANATION_H_
#define VELOR_EXPLAIN_EXPLANATION_H_

#include <string>
#include <utility>
#include <vector>

#include "driver/observed_run.h"

namespace velor {

// One fired step of an execution, as the user wrote it.
struct AccountStep {
  std::string step, role;
  int line = 0;
  std::string receives, sends;  // the iknows arguments; "" for none
  std::string creates;          // the fresh values of its exists clause
};

struct Account {
  std::string file_label;  // the file as given, "<stdin>" for standard input
  bool translated = false;
  std::string outcome;                 // "translated", "syntax error", "refused", "failed"
  std::string failure;                 // the failure's name; "" on success
  std::string cause;                   // the headline's reason, one line
  int line = 0, column = 0;            // where the cause is, when it has a place
  std::string source_line;             // that line, control bytes escaped
  std::vector<std::string> causes;     // the lines that explain the cause
  std::vector<AccountStep> execution;  // the execution shown, in firing order
  bool partial = false;                // the execution is cut short
  std::string stops;                   // where a partial execution stops
  // A success whose model does not run (some protocol rule never fires in
  // the completed automaton), and the account of the first such rule.
  bool model_runs = true;
  std::vector<std::string> model_account;
  // velor-check's JSON account of it (its "executability" member), for a
  // translation that succeeded; "" otherwise.
  std::string model_json;
  std::vector<std::string> secrets;
  std::vector<std::pair<std::string, size_t>> sizes;  // output part -> bytes
  std::string verdict;                                // what velor reports, after "velor: "
  double seconds = 0;                                 // processor time of the run and its account
  std::string text;                                   // the whole account
};

struct AccountSettings {
  // Print long listings whole. Default: false (the first kListed items,
  // then "... and N more").
  bool full = false;
};

inline constexpr size_t kListed = 20;

// The account of `run`, one of:
//   a syntax error: "FILE:LINE:COLUMN: syntax error: unexpected TOKEN", the
//     source line with a caret under the token, what the grammar expected
//     there and what encloses it; CR LF line ends are named as the cause;
//   a refusal of the grammar: the construct, its position and source line,
//     the step, initial state or section it is in, and what to do;
//   an initial state fact that no rule can start from: the fact as written,
//     the steps whose state facts are closest, their argument counts, and a
//     fact name one letter from a known one;
//   a session that cannot fire every rule: the longest execution found with
//     what each step received and sent as written, where it stops, the steps
//     that wait and, for the closest, where the sent and awaited terms first
//     differ; roles no initial fact instantiates;
//   a generated term deeper than the term limit: the step that builds it;
//   the simulator's failures, variables in the initial state, declared
//   abstractions that stay bare, ill-formed output and every other failure,
//     with where they come from and what to do;
//   a success: roles, rules, sessions, agents, the honest execution, the
//     secrets and who may know them, and the size of each output part.
// Every account ends with the line "velor: " and what velor reports.
// Takes the run by reference because rendering may intern the atoms it
// names (iknows(nil)) in the run's store.
Account explain_account(ObservedRun& run, const AccountSettings& settings = {});

// The text of explain_account.
std::string explain(ObservedRun& run);

}  // namespace velor

#endif  // VELOR_EXPLAIN_EXPLANATION_H_
