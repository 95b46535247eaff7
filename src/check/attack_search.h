// The concrete attack search: a bounded breadth-first search over ground
// configurations of the file's own model (the ground state of every role
// instance and the intruder's knowledge), looking for a run after which a
// counted instance of a secret is derivable by the intruder. A run found is
// replayed by the separate ground rewriter before it is reported, so an
// attack is never a false alarm of the approximation.
#ifndef VELOR_CHECK_ATTACK_SEARCH_H_
#define VELOR_CHECK_ATTACK_SEARCH_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "check/ground_rewriter.h"
#include "check/report.h"
#include "check/timbuk.h"
#include "check/trace_event.h"
#include "check/value_names.h"

namespace velor::check {

// The search's bounds. The defaults find every attack of the project's table
// of leaking specifications and Lowe's attack on the public-key exchange (the
// longest of those runs fires 4 rules and visits under 300 configurations),
// and let every rule fire on most generated protocols of up to 5 roles and 15
// steps (fewer candidates let the breadth-first search go deeper within the
// configurations; more let it try more of the intruder's equal values).
// 5,000 configurations keep the textbook protocols of examples/ within a
// second each; when a bound stops the search before every rule has fired,
// one honest-style run is still followed.
struct SearchBounds {
  size_t firings_per_instance = 4;     // protocol rules one role instance fires
  size_t candidates_per_variable = 4;  // values tried for a free pattern variable, smallest first
  size_t configurations = 5000;        // configurations visited in all
  // Asked before each configuration is expanded; false stops the search
  // (the run's clock and memory). Unset: never stops.
  std::function<bool()> keep_going;
};

struct AttackResult {
  size_t item = 0;  // index into the file's properties
  bool found = false;
  std::vector<TraceEvent> trace;
  std::string instance;   // the revealed secret's term, as printed
  std::string bound_hit;  // the bound that cut the search; empty when exhausted
  std::vector<std::string> warnings;
};

// A ground term the search reached and the state of the initial automaton's
// file that the completed automaton must give it: the intruder's knowledge
// must be in qnet, a role's state fact in the state its initial transition
// goes to.
struct ReachedTerm {
  PlainTerm term;
  int32_t state = 0;
  bool knowledge = false;  // intruder knowledge (else a role's state fact)
};

struct SearchOutcome {
  std::vector<AttackResult> results;  // one per property item, in order
  std::vector<ReachedTerm> reached;   // each term once
  size_t configurations = 0;          // configurations visited
  // Per rewrite rule, whether some visited configuration fired it.
  std::vector<char> fired;
};

// Searches every property item of `f`. `rules` describes f's rewrite rules
// (which are protocol steps, their names and places).
SearchOutcome search_model(const TimbukFile& f, const std::vector<RuleInfo>& rules,
                           const ValueNames& names, const SearchBounds& bounds);

std::vector<AttackResult> search_attacks(const TimbukFile& f, const std::vector<RuleInfo>& rules,
                                         const ValueNames& names, const SearchBounds& bounds);

}  // namespace velor::check

#endif  // VELOR_CHECK_ATTACK_SEARCH_H_
