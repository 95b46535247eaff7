/*
 * Recovers where rules came from by comparing them by value, since the origin is worked out from
 * the trace afterwards. Origins are found for the prepared rules first, then carried over to the
 * session rules by position, and finally turned into names. The rule index and the symbol helpers
 * are separate lookups on session rules.
 */
#include "driver/step_names.h"

#include "translator/silent_steps.h"

namespace velor {

std::vector<RuleOrigin> prepared_origins(const TermStore& s, const PipelineTrace& trace) {
  const std::vector<StepRule>& from = trace.normalised;
  std::vector<RuleOrigin> origins;
  origins.reserve(trace.prepared.size());
  size_t i = 0;
  for (const StepRule& rule : trace.prepared) {
    RuleOrigin o;
    // The index i only moves forward: normalised rules passed over here count as dropped. Once it
    // reaches the end, the remaining prepared rules keep npos.
    while (i < from.size() && !(from[i].left.states == rule.left.states &&
                                from[i].left.received == rule.left.received)) {
      ++i;
    }
    if (i < from.size()) {
      o.step = i;
      if (!(from[i].right == rule.right) && !from[i].right.states.empty()) {
        // The match is described by its contents, not by a position, so the loop below looks for
        // the first rule with an empty received part and the same fields.
        SuperMatch m = find_super(s, from[i].right.states, from);
        for (size_t c = 0; c < from.size(); ++c) {
          const StepRule& cand = from[c];
          if (cand.left.received.empty() && cand.right.states == m.states &&
              cand.right.sent == m.sent && cand.right.secrets == m.secrets &&
              cand.left.exists == m.exists) {
            o.merged = c;
            break;
          }
        }
      }
      // The matched rule is used up, so a second prepared rule with the same left side is matched
      // with a later one.
      ++i;
    }
    origins.push_back(o);
  }
  return origins;
}

std::vector<RuleOrigin> session_origins(const TermStore& s, const PipelineTrace& trace) {
  std::vector<RuleOrigin> prepared = prepared_origins(s, trace);
  std::vector<RuleOrigin> out(trace.session_rules.size());
  if (prepared.size() != out.size()) return out;  // not traceable
  // With three rules, prepared rule 0 goes to position 2 and rule 2 to position 0.
  for (size_t j = 0; j < prepared.size(); ++j) out[out.size() - 1 - j] = prepared[j];
  return out;
}

std::string origin_name(const SourceInfo& source, const RuleOrigin& o, size_t fallback) {
  // npos is the largest size_t, so an unknown step lands here too. The fallback counts from 0: 0
  // gives "rule 1".
  if (o.step >= source.steps.size()) return "rule " + std::to_string(fallback + 1);
  std::string name = source.steps[o.step].name;
  if (o.merged < source.steps.size() && o.merged != o.step) {
    name += "+" + source.steps[o.merged].name;
  }
  return name;
}

RuleIndex::RuleIndex(const std::vector<SessionRule>& rules) : rules_(rules) {
  for (size_t k = 0; k < rules.size(); ++k) by_state_.emplace(rules[k].lstate, k);
}

size_t RuleIndex::find(const SessionRule& rule) const {
  size_t best = RuleOrigin::npos;
  auto [from, to] = by_state_.equal_range(rule.lstate);
  for (auto it = from; it != to; ++it) {
    // Entries with equal keys come in no promised order, so the smallest position is kept to find
    // the first equal rule.
    if (it->second < best && rules_[it->second] == rule) best = it->second;
  }
  return best;
}

std::string role_of_symbol(const std::string& symbol) {
  const std::string prefix = "state_";
  // The symbol must be longer than the prefix, so a bare "state_" comes back unchanged instead of
  // as an empty role.
  if (symbol.size() > prefix.size() && symbol.compare(0, prefix.size(), prefix) == 0) {
    return symbol.substr(prefix.size());
  }
  return symbol;
}

std::string state_symbol(const TermStore& s, const SessionRule& rule) {
  if (!rule.lstate.valid() || s.kind(rule.lstate) != Kind::StateFact) return {};
  Term h = s.head(rule.lstate);
  return is_atom(s.kind(h)) ? s.name(h) : std::string();
}

}  // namespace velor
