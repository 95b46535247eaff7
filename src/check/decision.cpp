/*
 * Turns a finished completion into a decision. It first checks which protocol rules can fire and
 * collects the model's limits, then searches for concrete attacks. Those results, the completion
 * outcome and the rule names go to the secrecy verdicts, so that call has to come last.
 */
#include "check/decision.h"

#include <chrono>
#include <string>
#include <utility>

#include "check/attack_trace.h"

namespace velor::check {

Decision decide(const TimbukFile& f, Completion& c, Outcome outcome, const std::vector<RuleInfo>& rules,
                const ValueNames& names, const SearchBounds& bounds,
                std::vector<SpecialisedVariables> specialised) {
  Decision d;
  const bool fixpoint = outcome == Outcome::Fixpoint;
  std::vector<char> protocol(f.rules.size(), 0);
  // Rules without a matching entry keep flag 0 and count as non-protocol: with 5 rules and 3
  // infos, rules 3 and 4 stay 0.
  for (size_t k = 0; k < rules.size() && k < protocol.size(); ++k) protocol[k] = rules[k].protocol;
  d.executability = check_executability(f, c, protocol, fixpoint);
  d.limits = find_model_limits(f, protocol);
  // Must follow the assignment above, which replaces the whole of d.limits.
  d.limits.specialised = std::move(specialised);

  const auto t0 = std::chrono::steady_clock::now();
  if (f.transitions.size() <= kSearchedTransitions) {
    d.attacks = search_attacks(f, rules, names, bounds);
  } else {
    // The search unfolds the initial automaton's states into ground terms;
    // past this size that alone outgrows the run's memory.
    for (size_t p = 0; p < f.properties.size(); ++p) {
      // One result per property, so each still reaches the verdicts with the reason no search ran.
      AttackResult r;
      r.item = p;
      r.bound_hit = "the initial automaton's size (" + std::to_string(f.transitions.size()) +
                    " transitions; the search unfolds at most " + std::to_string(kSearchedTransitions) + ")";
      d.attacks.push_back(std::move(r));
    }
  }
  d.search_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::vector<AttackOutcome> outcomes;
  outcomes.reserve(d.attacks.size());
  for (const AttackResult& a : d.attacks) {
    AttackOutcome o;
    o.item = a.item;
    o.found = a.found;
    o.bound_hit = a.bound_hit;
    if (a.found) o.trace = format_trace(a);
    outcomes.push_back(std::move(o));
  }

  VerdictInputs in;
  in.complete = fixpoint;
  in.outcome = outcome;
  // These pointers refer into d, so both members must be filled before decide_secrets runs.
  in.executability = &d.executability;
  in.limits = &d.limits;
  for (const RuleInfo& r : rules) in.rule_names.push_back(r.name);
  d.secrets = decide_secrets(f, c, in, outcomes);
  return d;
}

}  // namespace velor::check
