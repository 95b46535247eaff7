#include "check/ground_membership.h"

#include <algorithm>

namespace velor::check {

std::vector<State> ground_states(const Automaton& a, const PlainTerm& t) {
  std::vector<State> out;
  const uint32_t arity = static_cast<uint32_t>(t.args.size());
  if (arity == 0) {
    a.targets(t.symbol, nullptr, 0, &out);
  } else {
    std::vector<std::vector<State>> below;
    below.reserve(arity);
    for (const PlainTerm& s : t.args) {
      below.push_back(ground_states(a, s));
      if (below.back().empty()) return out;
    }
    for (State q : below[0]) {
      for (TransitionId tr : a.by_argument(t.symbol, 0, q)) {
        const State* args = a.args(tr);
        bool all = a[tr].arity == arity;
        for (uint32_t k = 1; k < arity && all; ++k) {
          all = std::binary_search(below[k].begin(), below[k].end(), args[k]);
        }
        if (all) out.push_back(a[tr].target);
      }
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

bool recognises(const Automaton& a, const PlainTerm& t, State q) {
  const std::vector<State> s = ground_states(a, t);
  return std::binary_search(s.begin(), s.end(), q);
}

}  // namespace velor::check
