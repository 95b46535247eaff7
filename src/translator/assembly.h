// Rewriting-system assembly: step rules become session rules (one state term
// and one message term per side), session rules are folded into final rules
// (the message becomes the state term's last argument), and the fixed rules
// of the intruder.
#ifndef VELOR_TRANSLATOR_ASSEMBLY_H_
#define VELOR_TRANSLATOR_ASSEMBLY_H_

#include <vector>

#include "core/model.h"
#include "core/run_context.h"
#include "translator/term_normalisation.h"

namespace velor {

// update_states: [(number, pair(s1, s2', ..., sn'))] for the first fact
// (number, pair(s1, ..., sn)), the arguments normalised first to last (as
// everything below, with `known` deciding the keys) and the state symbol kept; the other facts are dropped. Fails with "Error: Empty
// State" on no fact; a fact that is no non-empty Pair is an internal error.
std::vector<WFact> update_states(RunContext& ctx, const std::vector<WFact>& facts,
                                 const InitialKnowledge& known);

// update_secret: the four components normalised, in the order members (first
// to last), set, label, term.
Secret update_secret(RunContext& ctx, const Secret& s, const InitialKnowledge& known);

// For each step rule ((Ls, Lm, Lc), (Rs, Rm, Rsec)), one after the other:
// the state facts (left, right) and the secret facts are normalised, then
// pair(Lm) when Lm is not empty, then pair(Rm) always; ("iknows", 1) and
// (left state symbol, number of state items) are registered, and ("nil", 0)
// with the constant nil when a side exchanges nothing. The session rule
//   ((p1(p2..pk), iknows(pm) | iknows(nil), Lc), (q1(q2..ql), iknows(qm) | iknows(nil), sec))
// is put in front of the session rules, which thus end, front to back, in
// reverse order of `rules`. Besides the session rules, the folded rules
//   ((p1(p2..pk, fl), Lc), (q1(q2..ql, fr), sec))
// in rule order, an empty side giving iknows(msg(nil)).
struct AssembledRules {
  std::vector<SessionRule> session_rules;
  std::vector<FinalRule> folded;
};
AssembledRules update_and_transform_trs(RunContext& ctx, const std::vector<StepRule>& rules,
                                        const InitialKnowledge& known);

// The session rules alone, without building the folded rules (which the
// pipeline does not use); it fails where update_and_transform_trs fails.
std::vector<SessionRule> assemble_session_rules(RunContext& ctx,
                                                const std::vector<StepRule>& rules,
                                                const InitialKnowledge& known);

// transform_for_timbuk: ((h(a1..an), lm, lc), (g(b1..bm), rm, rsec)) becomes
// ((h(a1..an, lm), lc), (g(b1..bm, rm), rsec)). A state that is no StateFact
// is an internal error.
std::vector<FinalRule> transform_for_timbuk(RunContext& ctx,
                                            const std::vector<SessionRule>& rules);

// pair(x, y) -> x, pair(x, y) -> y, iknows(x) -> x, with variables x and y.
std::vector<FinalRule> projection_rules(RunContext& ctx);

// exp(exp(z, y), x) -> exp(exp(z, x), y), with variables x, y and z.
FinalRule exponent_commutation_rule(RunContext& ctx);

}  // namespace velor

#endif  // VELOR_TRANSLATOR_ASSEMBLY_H_
