// Tracing the session rules back to the steps of the specification.
#ifndef VELOR_DRIVER_STEP_NAMES_H_
#define VELOR_DRIVER_STEP_NAMES_H_

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/model.h"
#include "core/term.h"

namespace velor {

// Where a rule comes from: the step (index into SourceInfo::steps, or npos),
// and the silent step merged into it, if any.
struct RuleOrigin {
  static constexpr size_t npos = static_cast<size_t>(-1);
  size_t step = npos;
  size_t merged = npos;
};

// The origin of every rule of `trace.prepared`, in order. Silent-step merging
// keeps the left side of each rule it keeps, so the prepared rules are
// matched, in order, with the normalised rules (one per step) of equal left
// side; a kept rule whose right side changed took over the right side of the
// silent continuation find_super picks for it.
std::vector<RuleOrigin> prepared_origins(const TermStore& s, const PipelineTrace& trace);

// The origin of every session rule: the pipeline puts the session rule of
// prepared rule j at position n-1-j.
std::vector<RuleOrigin> session_origins(const TermStore& s, const PipelineTrace& trace);

// "step_1", "step_1+step_2" for a merged pair, "rule N" when unknown.
std::string origin_name(const SourceInfo& source, const RuleOrigin& o, size_t fallback);

// Finds rules in a sequence of session rules by value, through an index on
// their left state.
class RuleIndex {
 public:
  // REQUIRES: `rules` outlives the index and does not change.
  explicit RuleIndex(const std::vector<SessionRule>& rules);
  // The position of the first rule equal to `rule`, or RuleOrigin::npos.
  size_t find(const SessionRule& rule) const;

 private:
  const std::vector<SessionRule>& rules_;
  std::unordered_multimap<Term, size_t, TermHash> by_state_;
};

// The role a state symbol stands for: "state_Alice" gives "Alice".
std::string role_of_symbol(const std::string& symbol);

// The state symbol of a session rule (the head of its left state), or "".
std::string state_symbol(const TermStore& s, const SessionRule& rule);

}  // namespace velor

#endif  // VELOR_DRIVER_STEP_NAMES_H_
