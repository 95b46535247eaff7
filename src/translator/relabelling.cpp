/*
 * Rebuilds step rules so that their variables carry the name of their role. For each rule,
 * relabel_the_entire_trs reads the role from the left state, makes one Relabeller with that name
 * as suffix, and passes states, messages, conditions and secrets through it in a fixed order. The
 * Relabeller walks each term, creates the renamed variables in the shared term store and copies
 * their types in the type table. The input rules are left unchanged.
 */
#include "translator/relabelling.h"

#include <array>
#include <string>
#include <utility>

#include "core/failure.h"
#include "core/utilities.h"
#include "core/term_items.h"

namespace velor {

namespace {

// One relabelling pass with one suffix. The relabelled name of a variable
// depends on the name and the suffix only, so the last few variables met
// keep theirs; the type table still gets every occurrence.
class Relabeller {
 public:
  Relabeller(RunContext& ctx, std::string_view suffix) : ctx_(ctx), suffix_(suffix) {}

  Term term(Term t) {
    TermStore& s = ctx_.terms;
    const Kind k = s.kind(t);
    // The items last to first (the second field first).
    if (is_message_constructor(k) || k == Kind::App) return children(t, 0);
    switch (k) {
      case Kind::Var: {
        Term v = renamed(t);
        // The new name needs its own entry, since a term without one counts as type message. X of
        // type agent with suffix Alice thus gives XAlice, also of type agent.
        ctx_.type_table.add(ctx_.type_table.type_of(t), v);
        return v;
      }
      case Kind::Const:
        // With the option set, agent constants a, b and i come out as a, a and i; constants of
        // other types are untouched.
        if (ctx_.options.two_agents_only && s.name(t) != "i" &&
            ctx_.type_table.type_of(t) == s.cst("agent")) {
          return s.cst("a");
        }
        return t;
      case Kind::Abstraction:
        // Child 0 is the head and keeps its name: Na(A, B) with suffix Alice becomes Na(AAlice,
        // BAlice), B being renamed first.
        return children(t, 1);
      default:  // Fresh, the other headed terms, the wrappers, Iknows,
                // NormRule, Transition, CompoundType
        return t;
    }
  }

  // Works from the last item to the first but stores by index, so the result keeps the input
  // order.
  std::vector<Term> items(std::span<const Term> in) {
    std::vector<Term> out(in.size());
    for (size_t i = in.size(); i-- > 0;) out[i] = term(in[i]);
    return out;
  }

 private:
  static constexpr size_t kKept = 32;

  // Keeps the first kKept distinct variables. Once the array is full, further ones are rebuilt at
  // each occurrence, which gives the same name and costs only time.
  Term renamed(Term t) {
    for (size_t i = 0; i < kept_count_; ++i) {
      if (kept_[i].first == t) return kept_[i].second;
    }
    TermStore& s = ctx_.terms;
    std::string name = s.name(t);
    name += suffix_;
    const Term v = s.var(name);
    if (kept_count_ < kKept) kept_[kept_count_++] = {t, v};
    return v;
  }

  // t with its children from `from` on relabelled, last to first; t itself
  // when none changed.
  Term children(Term t, size_t from) {
    return rebuild_children_from(ctx_.terms, t, from, [this](Term x) { return term(x); });
  }

  RunContext& ctx_;
  // A view, not a copy: the suffix text must outlive the Relabeller.
  std::string_view suffix_;
  std::array<std::pair<Term, Term>, kKept> kept_;
  size_t kept_count_ = 0;
};

// The first fact relabelled, the others dropped.
std::vector<WFact> relabel_state(Relabeller& r, const std::vector<WFact>& facts) {
  if (facts.empty()) throw failure("Error: Empty State");
  return {WFact{facts.front().number, r.term(facts.front().term)}};
}

Condition relabel_condition(Relabeller& r, const Condition& c) {
  if (c.kind != CondKind::Equal && c.kind != CondKind::NotEqual &&
      c.kind != CondKind::AbstractedBy) {
    throw failure("Error in function relabel_variables_in_conditionIF");
  }
  // The copy carries the kind over; only the two terms are then replaced, b first to match the
  // last-to-first order used inside terms.
  Condition out = c;
  out.b = r.term(c.b);
  out.a = r.term(c.a);
  return out;
}

// Walks the members forwards, unlike items().
Secret relabel_secret(Relabeller& r, const Secret& sec) {
  Secret out;
  out.members.reserve(sec.members.size());
  for (Term m : sec.members) out.members.push_back(r.term(m));
  out.set = r.term(sec.set);
  out.term = r.term(sec.term);
  out.label = sec.label;
  return out;
}

}  // namespace

// Each call starts with an empty cache, yet separate calls with the same suffix agree, because a
// new name depends only on the old name and the suffix.
Term relabel_term(RunContext& ctx, std::string_view suffix, Term t) {
  return Relabeller(ctx, suffix).term(t);
}

Condition relabel_condition(RunContext& ctx, std::string_view suffix, const Condition& c) {
  Relabeller r(ctx, suffix);
  return relabel_condition(r, c);
}

Secret relabel_secret(RunContext& ctx, std::string_view suffix, const Secret& sec) {
  Relabeller r(ctx, suffix);
  return relabel_secret(r, sec);
}

std::vector<StepRule> relabel_the_entire_trs(RunContext& ctx, const std::vector<StepRule>& rules) {
  std::vector<StepRule> out;
  out.reserve(rules.size());
  for (const StepRule& r : rules) {
    Term role = get_the_name_role(ctx.terms, r.left.states);
    if (ctx.terms.kind(role) != Kind::Const) {
      throw failure("Error in function relabel_the_entire_trs: the role name is not a constant");
    }
    // Made anew for each rule, since kept names belong to one suffix. X becomes XAlice in a rule
    // of Alice and XBob in one of Bob; a shared cache would return XAlice for both.
    Relabeller relabel(ctx, ctx.terms.name(role));
    // Starts empty, so a field added to StepRule is lost unless it is also filled in here.
    StepRule n;
    n.left.states = relabel_state(relabel, r.left.states);
    n.right.states = relabel_state(relabel, r.right.states);
    n.left.received = relabel.items(r.left.received);
    n.right.sent = relabel.items(r.right.sent);
    n.left.exists.reserve(r.left.exists.size());
    for (const Condition& c : r.left.exists) {
      n.left.exists.push_back(relabel_condition(relabel, c));
    }
    n.right.secrets.reserve(r.right.secrets.size());
    for (const Secret& sec : r.right.secrets) {
      n.right.secrets.push_back(relabel_secret(relabel, sec));
    }
    out.push_back(std::move(n));
  }
  return out;
}

}  // namespace velor
