// The verdicts of a completed automaton, decided in one place for every
// caller: whether the model runs, the model's limits, the concrete search
// for a run that reveals each secret, and the verdict of each secret.
#ifndef VELOR_CHECK_SECRET_VERDICTS_H_
#define VELOR_CHECK_SECRET_VERDICTS_H_

#include <optional>
#include <string>
#include <vector>

#include "check/attack_search.h"
#include "check/completion.h"
#include "check/executability.h"
#include "check/model_limits.h"
#include "check/properties.h"
#include "check/report.h"
#include "check/timbuk.h"
#include "check/value_names.h"

namespace velor::check {

// The concrete search is not run on an initial automaton with more
// transitions than this (the secrets it would look at are "not proved",
// naming this bound, unless the completion proves them).
inline constexpr size_t kSearchedTransitions = 100000;

struct Decision {
  Executability executability;
  ModelLimits limits;
  // One per property item, in order: the concrete search's result.
  std::vector<AttackResult> attacks;
  std::vector<SecretResult> secrets;
  // The processor time of the concrete search (0 when none ran).
  double search_seconds = 0;
};

// A fresh value that two sessions between the same agents both make in a
// run: the translation's fresh values stand for one value per agent tuple,
// so the model gives those sessions one value where the protocol gives two.
struct SharedFreshValue {
  std::string value;                  // as the trace prints it, "Nb(b,a)"
  std::vector<std::string> sessions;  // the role instances that make it, in the run's order
};

// The first fresh value of `trace` that two role instances make: each sends
// it in a message of the rule that creates it (a protocol rule of `rules`
// whose right-hand side holds the value's symbol and whose left-hand side
// does not). The printed value names the symbol's arguments, so two
// instances that send the same text made it for the same agents.
std::optional<SharedFreshValue> shared_fresh_value(const TimbukFile& f, const std::vector<RuleInfo>& rules,
                                                   const ValueNames& names, const std::vector<TraceEvent>& trace);

// Decides every secret of `f` once `c` has run to `outcome`. `rules`
// describes f's rewrite rules; `names` gives fresh values their variable's
// name in the traces; `specialised` are the message variables the
// translation specialised (a limit of the model, said with the verdicts).
// The search runs on every secret, proved or not: a secret it reveals is
// an attack whatever the completion says.
Decision decide(const TimbukFile& f, Completion& c, Outcome outcome, const std::vector<RuleInfo>& rules,
                const ValueNames& names, const SearchBounds& bounds,
                std::vector<SpecialisedVariables> specialised = {});

}  // namespace velor::check

#endif  // VELOR_CHECK_SECRET_VERDICTS_H_
