// The audit of a completed automaton: every critical pair is joined.
//
// It shares nothing with the search that built the automaton but the
// automaton itself: matches come from the plain enumerator, and the right-
// hand side is evaluated bottom-up into the set of states each subterm
// reaches. A variable of the right-hand side stands for a term that every
// state of its occurrences recognises, so it reaches each of those states
// and whatever they reach by epsilon transitions.
#include <algorithm>
#include <vector>

#include "check/completion.h"
#include "check/match_enumeration.h"

namespace velor::check {

namespace {

// The states each node of `r` reaches, with variable slot s standing for
// the states of `occurrences[s]` and their epsilon closures; sorted.
std::vector<std::vector<State>> reach_sets(const Automaton& a, const FlatTerm& r,
                                           const std::vector<std::vector<State>>& occurrences) {
  std::vector<std::vector<State>> reach(r.nodes.size());
  for (size_t n = r.nodes.size(); n-- > 0;) {
    const FlatTerm::Node& node = r.nodes[n];
    std::vector<State>& out = reach[n];
    if (node.kind == NodeKind::Variable) {
      const size_t s = static_cast<size_t>(node.slot);
      if (s < occurrences.size()) {
        for (State q : occurrences[s]) {
          for (State p : a.epsilon_closure(q)) out.push_back(p);
        }
      }
    } else if (node.kind == NodeKind::State) {
      out = a.epsilon_closure(node.name);
    } else if (node.kids.empty()) {
      a.targets(node.name, nullptr, 0, &out);
    } else {
      const std::vector<State>& first = reach[static_cast<size_t>(node.kids[0])];
      for (State s : first) {
        for (TransitionId t : a.by_argument(node.name, 0, s)) {
          const State* args = a.args(t);
          bool fits = true;
          for (size_t j = 1; j < node.kids.size() && fits; ++j) {
            const std::vector<State>& in = reach[static_cast<size_t>(node.kids[j])];
            fits = std::binary_search(in.begin(), in.end(), args[j]);
          }
          if (fits) out.push_back(a[t].target);
        }
      }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  }
  return reach;
}

}  // namespace

JoinAudit Completion::audit_joins(size_t budget, size_t keep) {
  JoinAudit audit;
  for (size_t k = 0; k < rules_.size(); ++k) {
    const RulePlan& p = rules_[k];
    EnumerationOptions options;
    options.budget = budget;
    const EnumerationResult r = enumerate_matches(a_, x_, p.lhs, [&](const Match& m) {
      const std::vector<std::vector<State>> reach = reach_sets(a_, p.rhs, m.occurrences);
      auto has = [&](size_t n, State q) { return std::binary_search(reach[n].begin(), reach[n].end(), q); };
      int32_t failed = has(0, m.root) ? -2 : -1;
      const bool use_norm = p.norm >= 0 && (!p.pattern_target.is_state || p.pattern_target.id == m.root);
      for (size_t n = 1; failed == -2 && use_norm && n < p.rhs.nodes.size(); ++n) {
        if (p.fixed[n] >= 0 && !has(n, p.fixed[n])) failed = static_cast<int32_t>(n);
      }
      if (failed != -2 && audit.unjoined.size() < keep) {
        audit.unjoined.push_back(UnjoinedPair{static_cast<int32_t>(k), m.root, m.occurrences, failed});
      }
      return true;
    }, options);
    audit.matches += r.matches;
    audit.complete = audit.complete && r.end == EnumerationEnd::Complete;
  }
  return audit;
}

}  // namespace velor::check
