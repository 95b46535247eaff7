#include "translator/step_normalisation.h"

#include <utility>

#include "core/failure.h"
#include "core/utilities.h"
#include "core/term_items.h"

namespace velor {

namespace {

// The Pair's items without the last one ([] for zero or one item); in proof
// mode the items of type bool are dropped as well. `bool_type` is the
// constant bool, looked up on the first call.
Term shorten(RunContext& ctx, Term pair, Mode mode, Term& bool_type) {
  auto items = ctx.terms.children(pair);
  TermItems kept(items.empty() ? 0 : items.size() - 1);
  if (!bool_type.valid()) bool_type = ctx.terms.cst("bool");
  size_t n = 0;
  for (size_t i = 0; i + 1 < items.size(); ++i) {
    if (mode == Mode::Proof && ctx.type_table.type_of(items[i]) == bool_type) continue;
    kept[n++] = items[i];
  }
  return ctx.terms.pair(kept.span().first(n));
}

// remove_in_state; `owned`, when given, is `rules` itself, whose received
// and sent terms, exists clauses and secrets are moved instead of copied.
NormalisedSpec normalise_steps(RunContext& ctx, const std::vector<StepRule>& rules,
                               std::vector<StepRule>* owned,
                               const std::vector<InitialState>& inits, Mode mode) {
  const InitialState& first = get_first(inits);
  Term bool_type;
  // modify_steps on one side: the first state fact, shortened.
  auto modify_side = [&](const WFact& f) {
    return std::vector<WFact>{WFact{f.number, shorten(ctx, f.term, mode, bool_type)}};
  };
  NormalisedSpec out;
  out.rules.reserve(rules.size());
  for (size_t i = 0; i < rules.size(); ++i) {
    const StepRule& r = rules[i];
    const WFact& l = get_first(r.left.states);
    const WFact& rt = get_first(r.right.states);
    if (ctx.terms.kind(l.term) != Kind::Pair || ctx.terms.kind(rt.term) != Kind::Pair) {
      throw failure("Error function modify_steps");
    }
    StepRule n;
    n.left.states = modify_side(l);
    n.right.states = modify_side(rt);
    if (owned) {
      StepRule& o = (*owned)[i];
      n.left.received = std::move(o.left.received);
      n.left.exists = std::move(o.left.exists);
      n.right.sent = std::move(o.right.sent);
      n.right.secrets = std::move(o.right.secrets);
    } else {
      n.left.received = r.left.received;
      n.left.exists = r.left.exists;
      n.right.sent = r.right.sent;
      n.right.secrets = r.right.secrets;
    }
    out.rules.push_back(std::move(n));
  }
  InitialState init;
  init.iknows = first.iknows;
  init.secrets = first.secrets;
  init.states.reserve(first.states.size());
  for (const WFact& f : first.states) {
    if (ctx.terms.kind(f.term) != Kind::Pair) {
      throw failure("Error function modify_initial_state: bad type ");
    }
    init.states.push_back(WFact{f.number, shorten(ctx, f.term, mode, bool_type)});
  }
  out.inits.push_back(std::move(init));
  return out;
}

}  // namespace

NormalisedSpec remove_in_state(RunContext& ctx, const std::vector<StepRule>& rules,
                               const std::vector<InitialState>& inits, Mode mode) {
  return normalise_steps(ctx, rules, nullptr, inits, mode);
}

NormalisedSpec remove_in_state(RunContext& ctx, std::vector<StepRule>&& rules,
                               const std::vector<InitialState>& inits, Mode mode) {
  return normalise_steps(ctx, rules, &rules, inits, mode);
}

}  // namespace velor
