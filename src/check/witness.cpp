/*
 * Traces transitions and tuples back to the completion steps behind them, and prints terms and
 * transitions. Tuples are expanded into the transitions of their proofs; each transition's origin
 * then leads to a step or to the transition it was copied from, and a step leads on to what its
 * match used. The walks keep explicit stacks, so deep proofs do not use up the call stack.
 */
#include "check/witness.h"

#include <algorithm>
#include <unordered_set>

namespace velor::check {

// Appends without clearing out, so witness_steps can pass its own worklist; a transition shared by
// several tuples may appear twice.
void tuple_transitions(Intersections& x, TupleId t, std::vector<TransitionId>* out) {
  std::vector<TupleId> todo{t};
  std::unordered_set<TupleId> seen{t};
  while (!todo.empty()) {
    TupleId u = todo.back();
    todo.pop_back();
    for (TransitionId tr : x.proof_transitions(u)) out->push_back(tr);
    for (TupleId c : x.proof_children(u)) {
      if (seen.insert(c).second) todo.push_back(c);
    }
  }
}

std::vector<int32_t> witness_steps(Completion& c, const std::vector<TransitionId>& seed,
                                   const std::vector<TupleId>& tuples) {
  const Automaton& a = c.automaton();
  std::vector<TransitionId> todo = seed;
  for (TupleId t : tuples) tuple_transitions(c.intersections(), t, &todo);
  std::unordered_set<TransitionId> seen;
  std::unordered_set<int32_t> steps;
  auto add_step = [&](int32_t s) {
    if (!steps.insert(s).second) return;
    const Step& st = c.steps()[static_cast<size_t>(s)];
    todo.insert(todo.end(), st.match.begin(), st.match.end());
    for (TupleId t : st.constraints) tuple_transitions(c.intersections(), t, &todo);
  };
  while (!todo.empty()) {
    const TransitionId t = todo.back();
    todo.pop_back();
    if (!seen.insert(t).second) continue;
    const Origin& o = a[t].origin;
    if (o.kind == Origin::Kind::Step) {
      add_step(o.index);
    } else if (o.kind == Origin::Kind::Copy) {
      todo.push_back(o.index);
      // A negative epsilon adds no step; the source transition is still followed.
      if (o.epsilon >= 0) add_step(a.epsilons()[static_cast<size_t>(o.epsilon)].step);
    }
  }
  std::vector<int32_t> out(steps.begin(), steps.end());
  // The hash set has no useful order, so sorting gives the ascending result.
  std::sort(out.begin(), out.end());
  return out;
}

std::string tuple_term(const TimbukFile& f, Completion& c, TupleId t, size_t max_bytes) {
  Intersections& x = c.intersections();
  const Automaton& a = c.automaton();
  std::string out;
  // Explicit stack of (tuple, next child).
  std::vector<std::pair<TupleId, size_t>> stack{{t, 0}};
  while (!stack.empty()) {
    // Tested once per round, so the text can exceed max_bytes by the last piece added.
    if (out.size() > max_bytes) return out + "...";
    auto& [u, k] = stack.back();
    const std::vector<TransitionId>& proof = x.proof_transitions(u);
    if (proof.empty()) {
      out += "?";
      stack.pop_back();
      continue;
    }
    const Transition& tr = a[proof[0]];
    const std::vector<TupleId>& kids = x.proof_children(u);
    if (k == 0) {
      out += f.symbols[static_cast<size_t>(tr.symbol)];
      if (!kids.empty()) out += "(";
    }
    if (k < kids.size()) {
      if (k > 0) out += ",";
      TupleId child = kids[k];
      // Advances before the push, which may reallocate the stack and invalidate u and k. For
      // f(a,b), k = 0 writes "f(", k = 1 writes "," and k = 2 writes ")".
      ++k;
      stack.push_back({child, 0});
      continue;
    }
    if (!kids.empty()) out += ")";
    stack.pop_back();
  }
  return out;
}

std::string transition_text(const TimbukFile& f, const Automaton& a, TransitionId t) {
  const Transition& tr = a[t];
  std::string s = f.symbols[static_cast<size_t>(tr.symbol)];
  if (tr.arity > 0) {
    s += "(";
    for (uint32_t k = 0; k < tr.arity; ++k) {
      if (k) s += ",";
      s += a.state_name(a.args(t)[k]);
    }
    s += ")";
  }
  return s + " -> " + a.state_name(tr.target);
}

}  // namespace velor::check
