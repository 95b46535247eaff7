// Deciding the secrets of a completed automaton, and the witness of each
// secret the intruder may know: the completion steps that brought an
// instance of it into the intruder's knowledge.
#ifndef VELOR_CHECK_PROPERTIES_H_
#define VELOR_CHECK_PROPERTIES_H_

#include <string>
#include <vector>

#include "check/completion.h"
#include "check/timbuk.h"

namespace velor::check {

enum class Verdict {
  Proved,        // no instance with honest members is known to the intruder
  NotProved,     // some instance is (a real attack or a false alarm)
  Inconclusive,  // the completion stopped at a limit and found none yet
  Vacuous,       // the intruder is among those allowed to know it
  Unreached,     // no instance is known, but the step that creates the
                 // secret never fires in the completion: nothing was shown
};

const char* verdict_name(Verdict v);

struct SecretResult {
  size_t item = 0;        // index into TimbukFile::properties
  int rule = 0;           // the rewrite rule it belongs to
  std::string label, term;
  std::vector<std::string> members;
  Verdict verdict = Verdict::Proved;
  // NotProved: the ground instance the intruder's state recognises, the
  // completion steps of its witness (ascending) and the transitions of its
  // run from the instance's root down.
  std::string instance;
  std::vector<int32_t> witness;
  std::vector<TransitionId> run;
  size_t instances_found = 0;
};

// The state that holds the intruder's knowledge: "qnet".
inline constexpr const char* kIntruderState = "qnet";

// The honest agents: the constants below agt(...) in the initial automaton,
// the intruder i excepted.
std::vector<std::string> honest_agents(const TimbukFile& f, const Completion& c);

// Decides every item of the PropertiesDeclaration. `complete` says whether
// the completion reached its fixpoint. A secret whose rule never fired is
// Unreached rather than Proved.
std::vector<SecretResult> decide_secrets(const TimbukFile& f, Completion& c, bool complete);

}  // namespace velor::check

#endif  // VELOR_CHECK_PROPERTIES_H_
