// What an in-process translation tells the checker beyond its output text:
// the specification's step behind each protocol rule, the message
// variables the translation specialised, and, for velor-explain, whether
// the translated model runs.
#ifndef VELOR_CHECK_TRANSLATED_RUN_H_
#define VELOR_CHECK_TRANSLATED_RUN_H_

#include <string>
#include <vector>

#include "check/completion.h"
#include "check/model_limits.h"
#include "check/report.h"
#include "check/timbuk.h"
#include "driver/observed_run.h"

namespace velor::check {

// The rule descriptions of an in-process translation: the protocol's rules
// come first in the rewrite system, one per rule of the honest execution
// the translation chose, in firing order; the intruder's follow.
std::vector<RuleInfo> rules_from_run(const TimbukFile& f, const ObservedRun& run);

// The protocol rules whose received message the translation read in the
// honest execution's shape where the step has a variable of type message,
// with those variables (as the specification names them).
std::vector<SpecialisedVariables> specialised_variables(const TimbukFile& f, const ObservedRun& run);

// Whether the model of a successful translation runs, decided as
// velor-check decides it (the completion to its fixpoint, then every
// protocol rule's left-hand side matched afresh).
struct RunExecutability {
  bool checked = false;  // false: the completion stopped at a limit, or the run failed
  bool runs = true;
  std::vector<std::string> lines;  // the account when it does not run
  std::string json;  // the account as velor-check's "executability" member
  Outcome outcome = Outcome::Fixpoint;
};
RunExecutability executability_of_run(const ObservedRun& run, const Limits& limits);

}  // namespace velor::check

#endif  // VELOR_CHECK_TRANSLATED_RUN_H_
