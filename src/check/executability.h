// Whether the model runs: every protocol rule (a rewrite rule whose
// left-hand side is a state fact) must fire in the completed automaton,
// that is, its left-hand side must have some match there, found afresh.
// For the first rule that never fires, an account computed from the
// automaton alone: where its left-hand side stops matching, what reaches
// that place instead, and a remedy when the cause is a known one.
#ifndef VELOR_CHECK_EXECUTABILITY_H_
#define VELOR_CHECK_EXECUTABILITY_H_

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "check/completion.h"
#include "check/timbuk.h"

namespace velor::check {

// Where the left-hand side of a rule that never fires stops matching.
struct DeadRuleAccount {
  size_t rule = 0;
  // The place: a state fact's argument (1-based; 0 when no state fact of
  // the role is reachable at all) or a part of the received message.
  bool in_message = false;
  size_t argument = 0;
  // No single place: each part has matches, but none joins them all.
  bool whole_only = false;
  std::string state;  // the state fact's symbol, "state_Bob"
  // The subterm of the rule there and the state argument or received
  // message it is part of, in the specification's names (the translation's
  // type wrappers dropped, variables without their role suffix).
  std::string part, whole;
  // Up to three of the smallest terms the automaton gives at that place
  // that fit the left-hand side above it.
  std::vector<std::string> instead;
  // "" when the cause is not a known one; "%s" stands for the name of
  // rule `sender` (the one that sends what the rule awaits).
  std::string remedy;
  size_t sender = 0;
};

struct Executability {
  bool checked = false;             // false when the completion stopped at a limit
  std::vector<size_t> never_fired;  // protocol rules, in the order of the rules
  std::optional<DeadRuleAccount> first;
  bool runs() const { return !checked || never_fired.empty(); }
};

// Decides which protocol rules (`protocol[k]` set) fire in the completed
// automaton of `c`, and explains the first that does not. With
// `complete` false nothing is decided (the automaton is not a fixpoint).
Executability check_executability(const TimbukFile& f, Completion& c, const std::vector<char>& protocol,
                                  bool complete);

// The lines that explain a rule that never fires, indented by two spaces:
// the place, what reaches it instead, the remedy. `rule_names` names the
// rules (by index; "rule N" for those it lacks).
std::vector<std::string> dead_rule_lines(const DeadRuleAccount& d, const std::vector<std::string>& rule_names);

// The remedy with the sender's name put in ("" when there is none).
std::string dead_rule_remedy(const DeadRuleAccount& d, const std::vector<std::string>& rule_names);

}  // namespace velor::check

#endif  // VELOR_CHECK_EXECUTABILITY_H_
