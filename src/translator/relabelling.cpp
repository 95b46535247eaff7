/*
 * Renames the variables of each rule by appending the name of the rule's role.
 * relabel_the_entire_trs reads that name from the left state and hands it down as the suffix
 * through the state, condition and secret helpers, which all end in the recursive relabel_term.
 * New terms go into the shared term store and renamed variables into the shared type table, so
 * type lookups also work on the new names. The input rules stay untouched, and one new rule comes
 * back for each of them, in the same order.
 */
#include "translator/relabelling.h"

#include <string>

#include "core/failure.h"
#include "core/utilities.h"

namespace velor {

namespace {

// Relabelling adds to the term store and the type table, so running from the back fixes the order
// of those additions, while out keeps the order of items: for [X, Y], Y is handled first and still
// lands at index 1. An empty span skips the loop.
std::vector<Term> relabel_items(RunContext& ctx, std::string_view suffix,
                                std::span<const Term> items) {
  std::vector<Term> out(items.size());
  for (size_t i = items.size(); i-- > 0;) out[i] = relabel_term(ctx, suffix, items[i]);
  return out;
}

// relabel_variables_in_state: the first fact relabelled, the others dropped.
std::vector<WFact> relabel_state(RunContext& ctx, std::string_view suffix,
                                 const std::vector<WFact>& facts) {
  // Has to come before front(), which is undefined on an empty vector.
  if (facts.empty()) throw failure("Error: Empty State");
  return {WFact{facts.front().number, relabel_term(ctx, suffix, facts.front().term)}};
}

// A sequence of terms relabelled as one Pair: last to first.
std::vector<Term> relabel_terms(RunContext& ctx, std::string_view suffix,
                                const std::vector<Term>& ts) {
  return relabel_items(ctx, suffix, ts);
}

}  // namespace

Term relabel_term(RunContext& ctx, std::string_view suffix, Term t) {
  TermStore& s = ctx.terms;
  const Kind k = s.kind(t);
  switch (k) {
    case Kind::Var: {
      std::string name = s.name(t);
      name += suffix;
      Term v = s.var(name);
      // The type is read from the old variable, since v may have no entry yet. With suffix B, X of
      // type nat gives XB of type nat.
      ctx.type_table.add(ctx.type_table.type_of(t), v);
      return v;
    }
    case Kind::Const:
      if (ctx.options.two_agents_only && s.name(t) != "i" &&
          ctx.type_table.type_of(t) == s.cst("agent")) {
        return s.cst("a");
      }
      return t;
    case Kind::Pair:
    case Kind::Xor:
    case Kind::Exp:
      return s.seq(k, relabel_items(ctx, suffix, s.children(t)));
    case Kind::App:
      return s.app(s.name(t), relabel_items(ctx, suffix, s.children(t)));
    case Kind::Crypt:
    case Kind::Scrypt:
    case Kind::Apply: {
      // Two statements fix the order; as arguments of binary() the calls could run in either
      // order.
      Term b = relabel_term(ctx, suffix, s.second(t));
      Term a = relabel_term(ctx, suffix, s.first(t));
      return s.binary(k, a, b);
    }
    case Kind::Inv:
      return s.inv(relabel_term(ctx, suffix, s.inner(t)));
    case Kind::Abstraction:
      return s.abstraction(s.head(t), relabel_items(ctx, suffix, s.args(t)));
    default:  // Fresh, the other headed terms, the wrappers, Iknows,
              // NormRule, Transition, CompoundType
      return t;
  }
}

Condition relabel_condition(RunContext& ctx, std::string_view suffix, const Condition& c) {
  if (c.kind != CondKind::Equal && c.kind != CondKind::NotEqual &&
      c.kind != CondKind::AbstractedBy) {
    throw failure("Error in function relabel_variables_in_conditionIF");
  }
  // Copying first carries over the kind, so only the two terms need replacing.
  Condition out = c;
  out.b = relabel_term(ctx, suffix, c.b);
  out.a = relabel_term(ctx, suffix, c.a);
  return out;
}

Secret relabel_secret(RunContext& ctx, std::string_view suffix, const Secret& sec) {
  Secret out;
  out.members.reserve(sec.members.size());
  for (Term m : sec.members) out.members.push_back(relabel_term(ctx, suffix, m));
  out.set = relabel_term(ctx, suffix, sec.set);
  out.term = relabel_term(ctx, suffix, sec.term);
  out.label = sec.label;
  return out;
}

std::vector<StepRule> relabel_the_entire_trs(RunContext& ctx, const std::vector<StepRule>& rules) {
  std::vector<StepRule> out;
  out.reserve(rules.size());
  for (const StepRule& r : rules) {
    Term role = get_the_name_role(ctx.terms, r.left.states);
    if (ctx.terms.kind(role) != Kind::Const) {
      throw failure("Error in function relabel_the_entire_trs: the role name is not a constant");
    }
    // A string of its own, so that the views passed down do not depend on the term store, which
    // grows during relabelling. Both sides of the rule share it, so a variable common to both
    // stays common.
    const std::string suffix = ctx.terms.name(role);
    StepRule n;
    n.left.states = relabel_state(ctx, suffix, r.left.states);
    n.right.states = relabel_state(ctx, suffix, r.right.states);
    n.left.received = relabel_terms(ctx, suffix, r.left.received);
    n.right.sent = relabel_terms(ctx, suffix, r.right.sent);
    n.left.exists.reserve(r.left.exists.size());
    for (const Condition& c : r.left.exists) {
      n.left.exists.push_back(relabel_condition(ctx, suffix, c));
    }
    n.right.secrets.reserve(r.right.secrets.size());
    for (const Secret& sec : r.right.secrets) {
      n.right.secrets.push_back(relabel_secret(ctx, suffix, sec));
    }
    out.push_back(std::move(n));
  }
  return out;
}

}  // namespace velor
