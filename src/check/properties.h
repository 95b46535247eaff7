// Deciding the secrets of a completed automaton: one verdict per secret
// item, from the instances of the secret under the matches of its rule
// found afresh in the final automaton, the concrete search's outcome, the
// model's executability and its limits; and the witness of each secret the
// over-approximation lets the intruder know (the completion steps that
// brought an instance of it into the intruder's knowledge).
#ifndef VELOR_CHECK_PROPERTIES_H_
#define VELOR_CHECK_PROPERTIES_H_

#include <string>
#include <vector>

#include "check/completion.h"
#include "check/executability.h"
#include "check/model_limits.h"
#include "check/timbuk.h"

namespace velor::check {

enum class Verdict {
  Proved,       // no counted instance meets the intruder's knowledge
  Attack,       // a concrete run, replayed, reveals a counted instance
  NotProved,    // the over-approximation reaches it, or a limit stopped
                // the check; SecretResult::reason says which
  DoesNotRun,   // some protocol rule never fires: nothing is shown
};

const char* verdict_name(Verdict v);

// What the concrete search found for secret item `item`: a run that
// reveals it (`trace`: the run's lines, already formatted), or none, with
// the bound that stopped the search ("" when it went through every
// configuration within its bounds).
struct AttackOutcome {
  size_t item = 0;
  bool found = false;
  std::string bound_hit;
  std::vector<std::string> trace;
  // The run uses one fresh value in two sessions between the same agents
  // (the translation's fresh values stand for one value per agent tuple):
  // the value as printed and the sessions that make it.
  bool shares_fresh_value = false;
  std::string shared_value = {};
  std::vector<std::string> shared_sessions = {};
};

struct SecretResult {
  size_t item = 0;        // index into TimbukFile::properties
  int rule = 0;           // the rewrite rule it belongs to
  std::string label, term;
  std::vector<std::string> members;
  Verdict verdict = Verdict::Proved;
  // Proved: no instance counts (the intruder is among those allowed to
  // know it, or every session that creates it includes the intruder).
  bool vacuous = false;
  // The verdict's reason, for a reader: why it is vacuous, not proved, or
  // why the model does not run.
  std::string reason;
  // Attack: the lines of the run, already formatted, and whether the
  // shared fresh values warning goes with it.
  std::vector<std::string> trace;
  bool shares_fresh_value = false;
  std::string shared_value = {};
  std::vector<std::string> shared_sessions = {};
  // When the over-approximation lets the intruder know an instance: that
  // instance, the completion steps of its witness (ascending) and the
  // transitions of its run from the instance's root down.
  std::string instance;
  std::vector<int32_t> witness;
  std::vector<TransitionId> run;
  size_t instances_found = 0;   // instances met by the intruder's knowledge
  size_t instances_counted = 0;  // instances whose members may all be honest
  // The widened variables (indexes into Completion::widened()) whose union
  // states lie below the states the verdict rests on: those of the counted
  // instances for a proof, those of the witness's instance otherwise.
  std::vector<size_t> relied_widening;
};

// The state that holds the intruder's knowledge: "qnet".
inline constexpr const char* kIntruderState = "qnet";

// The honest agents: the constants below agt(...) in the initial automaton,
// the intruder i excepted.
std::vector<std::string> honest_agents(const TimbukFile& f, const Completion& c);

// What the verdicts depend on besides the automaton.
struct VerdictInputs {
  bool complete = false;      // the completion reached its fixpoint
  Outcome outcome = Outcome::Fixpoint;
  const Executability* executability = nullptr;
  const ModelLimits* limits = nullptr;
  // The step names of the rules, for reasons ("" when unknown).
  std::vector<std::string> rule_names;
};

// Decides every item of the PropertiesDeclaration, in this order: an
// attack found is an attack; a completion stopped at a limit proves
// nothing; a model that does not run proves nothing; otherwise the
// instances decide, and a proof that leans on an encryption no intruder
// rule opens is not a proof.
std::vector<SecretResult> decide_secrets(const TimbukFile& f, Completion& c, const VerdictInputs& in,
                                         const std::vector<AttackOutcome>& attacks);

}  // namespace velor::check

#endif  // VELOR_CHECK_PROPERTIES_H_
