#include "check/ground_membership.h"

#include <algorithm>

namespace velor::check {

namespace {

// The states of `t` from those of its arguments, `below[k]` ascending.
std::vector<State> node_states(const Automaton& a, const PlainTerm& t,
                               const std::vector<std::vector<State>>& below) {
  std::vector<State> out;
  const uint32_t arity = static_cast<uint32_t>(t.args.size());
  if (arity == 0) {
    a.targets(t.symbol, nullptr, 0, &out);
  } else {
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

}  // namespace

std::vector<State> ground_states(const Automaton& a, const PlainTerm& t) {
  // Bottom-up with an explicit stack: a subterm's frame gathers the states
  // of its arguments in turn. A subterm in no state puts the whole term in
  // none.
  struct Frame {
    const PlainTerm* t;
    std::vector<std::vector<State>> below;
  };
  std::vector<Frame> stack;
  stack.push_back({&t, {}});
  for (;;) {
    Frame& top = stack.back();
    if (top.below.size() < top.t->args.size()) {
      if (top.below.empty()) top.below.reserve(top.t->args.size());
      const PlainTerm* next = &top.t->args[top.below.size()];
      stack.push_back({next, {}});
      continue;
    }
    std::vector<State> out = node_states(a, *top.t, top.below);
    stack.pop_back();
    if (stack.empty() || out.empty()) return out;
    stack.back().below.push_back(std::move(out));
  }
}

bool recognises(const Automaton& a, const PlainTerm& t, State q) {
  const std::vector<State> s = ground_states(a, t);
  return std::binary_search(s.begin(), s.end(), q);
}

}  // namespace velor::check
