/*
 * Replaces variables by their bound terms, in single terms and in the rule parts built from them.
 * A SubstIndex made from the binding list is handed down unchanged: apply_rule passes it to the
 * helpers for states, term lists, conditions and secrets, and each of these ends in apply_term,
 * which recurses through the children. New nodes are made in the caller's TermStore, and inputs
 * stay as they were except under apply_rules_in_place.
 */
#include "translator/substitution.h"

#include "core/failure.h"
#include "core/term_items.h"

namespace velor {

// With [(x,a),(x,b)] the index holds one entry and find(x) gives a, so the order of the pairs in s
// matters.
SubstIndex::SubstIndex(const Subst& s) {
  first_.reserve(s.size());
  for (const auto& [v, t] : s) first_.emplace(v, t);  // emplace keeps the first
}

namespace {

std::vector<Term> apply_items(TermStore& st, const SubstIndex& s,
                              std::span<const Term> items) {
  std::vector<Term> out;
  out.reserve(items.size());
  for (Term x : items) out.push_back(apply_term(st, s, x));
  return out;
}

}  // namespace

Term apply_term(TermStore& st, const SubstIndex& s, Term t) {
  const Kind k = st.kind(t);
  // The children substituted in order; the term itself when none changed.
  auto rebuilt = [&](size_t from, auto&& make) {
    const auto c = st.children(t);
    TermItems out(c.size());
    // The kept children must be copied too, because the whole of out is compared with c and passed
    // to make.
    for (size_t i = 0; i < from; ++i) out[i] = c[i];
    for (size_t i = from; i < c.size(); ++i) out[i] = apply_term(st, s, c[i]);
    return out.same_as(c) ? t : make(out.span());
  };
  if (is_message_constructor(k)) {
    return rebuilt(0, [&](std::span<const Term> c) { return st.seq(k, c); });
  }
  switch (k) {
    case Kind::Var: {
      // The bound term is returned without another visit: under {x->y, y->a}, x becomes y and not
      // a.
      Term b = s.find(t);
      return b.valid() ? b : t;
    }
    // Of the wrappers only Agt and Nonce are looked into.
    case Kind::Protect:
    case Kind::Agt:
    case Kind::Nonce:
    case Kind::Iknows:
    case Kind::Abstraction:  // the head too
      return rebuilt(0, [&](std::span<const Term> c) { return st.seq(k, c); });
    case Kind::AgentAbstraction:
    case Kind::ListAbstraction:
    case Kind::StateFact:
      // The head is kept.
      return rebuilt(1, [&](std::span<const Term> c) { return st.seq(k, c); });
    case Kind::App:
      // The function name is not among the children, so it is read from the old node.
      return rebuilt(0, [&](std::span<const Term> c) { return st.app(st.name(t), c); });
    default:
      return t;
  }
}

Term apply_term(TermStore& store, const Subst& s, Term t) {
  // Builds an index on each call; to substitute in many terms, build one SubstIndex and use the
  // other overload.
  return apply_term(store, SubstIndex(s), t);
}

std::vector<Term> apply_terms(TermStore& st, const SubstIndex& s,
                              const std::vector<Term>& ts) {
  // Wrapping as one Pair and unwrapping gives the element-wise result.
  return apply_items(st, s, ts);
}

std::vector<WFact> apply_state(TermStore& st, const SubstIndex& s,
                               const std::vector<WFact>& facts) {
  // Must precede the calls to front(), which needs a non-empty vector.
  if (facts.empty()) throw failure("Error: Empty State");
  return {WFact{facts.front().number, apply_term(st, s, facts.front().term)}};
}

Secret apply_secret(TermStore& st, const SubstIndex& s, const Secret& sec) {
  Secret out;
  out.term = apply_term(st, s, sec.term);
  out.label = sec.label;
  out.set = apply_term(st, s, sec.set);
  out.members = apply_items(st, s, sec.members);
  return out;
}

Condition apply_condition(TermStore& st, const SubstIndex& s,
                          const Condition& c) {
  if (c.kind != CondKind::Equal && c.kind != CondKind::AbstractedBy) {
    throw failure("Error in function apply_modifications_on_conditions_v2");
  }
  // The copy carries over kind, so only the two terms need replacing.
  Condition out = c;
  out.a = apply_term(st, s, c.a);
  out.b = apply_term(st, s, c.b);
  return out;
}

StepRule apply_rule(TermStore& st, const SubstIndex& s, const StepRule& r) {
  StepRule out;
  // Starts from a default StepRule, so a field reaches the result only if it is assigned below.
  // Both states are handled before the conditions, so an empty state is reported ahead of a bad
  // condition kind.
  out.left.states = apply_state(st, s, r.left.states);
  out.right.states = apply_state(st, s, r.right.states);
  out.left.received = apply_terms(st, s, r.left.received);
  out.right.sent = apply_terms(st, s, r.right.sent);
  for (const Condition& c : r.left.exists) {
    out.left.exists.push_back(apply_condition(st, s, c));
  }
  for (const Secret& sec : r.right.secrets) {
    out.right.secrets.push_back(apply_secret(st, s, sec));
  }
  return out;
}

void apply_rules_in_place(TermStore& st, const Subst& s, std::vector<StepRule>& rules) {
  if (!s.empty()) {
    SubstIndex idx(s);
    // The assignment happens only after apply_rule returns, so a rule that throws keeps its old
    // content.
    for (StepRule& r : rules) r = apply_rule(st, idx, r);
    return;
  }
  // Every term stays as it is: what is left of the application is its checks
  // and each side keeping its first state fact only.
  for (StepRule& r : rules) {
    // Checks left, right, then conditions, the same order as apply_rule, so both branches report
    // the same first failure.
    for (std::vector<WFact>* states : {&r.left.states, &r.right.states}) {
      if (states->empty()) throw failure("Error: Empty State");
      // Relies on the check above, since begin() + 1 needs an element. With three facts two go;
      // with one the range is empty.
      states->erase(states->begin() + 1, states->end());
    }
    for (const Condition& c : r.left.exists) {
      if (c.kind != CondKind::Equal && c.kind != CondKind::AbstractedBy) {
        throw failure("Error in function apply_modifications_on_conditions_v2");
      }
    }
  }
}

std::vector<StepRule> apply_rules(TermStore& st, const Subst& s,
                                  const std::vector<StepRule>& rules) {
  SubstIndex idx(s);
  std::vector<StepRule> out;
  out.reserve(rules.size());
  for (const StepRule& r : rules) out.push_back(apply_rule(st, idx, r));
  return out;
}

}  // namespace velor
