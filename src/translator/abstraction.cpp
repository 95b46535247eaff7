#include "translator/abstraction.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/failure.h"
#include "translator/substitution.h"
#include "translator/term_normalisation.h"

namespace velor {

namespace {

// The variables that applying a substitution to t would look up: those met
// by descending the way apply_term descends.
void searched_variables(const TermStore& s, Term t, std::unordered_set<Term, TermHash>& seen,
                        std::vector<Term>& vars) {
  if (!seen.insert(t).second) return;
  const Kind k = s.kind(t);
  if (is_message_constructor(k)) {
    for (Term c : s.children(t)) searched_variables(s, c, seen, vars);
    return;
  }
  switch (k) {
    case Kind::Var:
      vars.push_back(t);
      return;
    // Of the wrappers only Agt and Nonce are looked into.
    case Kind::Protect:
    case Kind::Agt:
    case Kind::Nonce:
    case Kind::Iknows:
    case Kind::Abstraction:
    case Kind::App:
      for (Term c : s.children(t)) searched_variables(s, c, seen, vars);
      return;
    case Kind::AgentAbstraction:
    case Kind::ListAbstraction:
    case Kind::StateFact:
      for (Term c : s.args(t)) searched_variables(s, c, seen, vars);
      return;
    default:
      return;
  }
}

// The substitutions of the rules processed so far, composed: applying it
// once equals applying each rule's substitution in turn, because a bound term
// is inserted without substituting inside it. Composing m after it applies m
// to every value (only the values holding a variable of m's domain change;
// `holders_` finds them) and adds m's bindings of the variables that are not
// bound yet.
class Composition {
 public:
  const SubstIndex& index() const { return sigma_; }

  // Composes m after the present substitution.
  void then(TermStore& s, const Subst& m) {
    if (m.empty()) return;
    const SubstIndex step(m);
    std::vector<Term> changed;
    std::unordered_set<Term, TermHash> marked;
    for (const auto& [v, t] : m) {
      if (s.kind(v) != Kind::Var) continue;
      auto it = holders_.find(v);
      if (it == holders_.end()) continue;
      for (Term key : it->second) {
        if (marked.insert(key).second) changed.push_back(key);
      }
      holders_.erase(it);
    }
    for (Term key : changed) {
      Term value = apply_term(s, step, sigma_.find(key));
      sigma_.set(key, value);
      note_holder(s, key, value);
    }
    for (const auto& [v, t] : m) {
      if (s.kind(v) != Kind::Var || sigma_.find(v).valid()) continue;
      sigma_.add(v, t);
      note_holder(s, v, t);
    }
  }

 private:
  void note_holder(const TermStore& s, Term key, Term value) {
    std::unordered_set<Term, TermHash> seen;
    std::vector<Term> vars;
    searched_variables(s, value, seen, vars);
    for (Term v : vars) holders_[v].push_back(key);
  }

  SubstIndex sigma_;
  // For a variable, the keys whose value holds it where it would be
  // substituted (possibly stale: a key is listed again after each change).
  std::unordered_map<Term, std::vector<Term>, TermHash> holders_;
};

// The default abstraction of a plain exists clause over x.
Term default_abstraction(RunContext& ctx, Term x, const std::vector<WFact>& states) {
  TermStore& s = ctx.terms;
  const long k = ctx.translation.abstraction_counter;
  const std::vector<Term> d = construct_a_default_abstraction(ctx, states);
  const std::string suffix = std::to_string(d.size()) + std::to_string(k);
  if (!ctx.options.coarser_abstractions) ++ctx.translation.abstraction_counter;
  const Term ty = ctx.type_table.type_of(x);
  const char* prefix = "default";
  Kind wrapper = Kind::Abstraction;  // no wrapper
  if (ty == s.cst("public_key")) {
    prefix = "pdefault";
    wrapper = Kind::Pk;
  } else if (ty == s.cst("symmetric_key")) {
    prefix = "sdefault";
    wrapper = Kind::Sk;
  } else if (ty == s.cst("text")) {
    wrapper = Kind::Nonce;
  }
  const Term name = s.cst(prefix + suffix);
  const Term bare = s.abstraction(name, d);
  const Term term = wrapper == Kind::Abstraction ? bare : s.unary(wrapper, bare);
  // The abstractions are made before the initial state is matched: no
  // intruder knowledge is known yet.
  const Term normalised = normalise_term(ctx, term, InitialKnowledge{});
  TypeTable& table = ctx.type_table;
  switch (wrapper) {
    case Kind::Nonce:
      table.add(ty, bare);
      table.add(ty, term);
      break;
    case Kind::Sk:
      table.add(ty, term);
      table.add(ty, bare);
      break;
    case Kind::Pk:
      table.add(ty, bare);
      table.add(ty, term);
      break;
    default:
      table.add(ty, bare);
      break;
  }
  table.add(ty, normalised);
  table.add(ty, name);
  return term;
}

// The abstraction substitution of one rule: one pair per exists clause, the
// clauses taken first to last.
Subst abstraction_substitution(RunContext& ctx, const StepRule& r) {
  Subst m;
  m.reserve(r.left.exists.size());
  for (const Condition& c : r.left.exists) {
    if (c.kind == CondKind::AbstractedBy) {
      ctx.type_table.add(ctx.type_table.type_of(c.a), c.b);
      m.emplace_back(c.a, c.b);
    } else if (c.kind == CondKind::Equal) {
      m.emplace_back(c.a, default_abstraction(ctx, c.a, r.left.states));
    } else {
      throw failure("Error in function propagate_function_symbols");
    }
  }
  return m;
}

// The shape checks that substituting into a rule makes ("Error: Empty
// State" for a side without state fact, the condition check of every exists
// clause).
void check_substitutable(TermStore& s, const StepRule& r) {
  const SubstIndex none;
  apply_state(s, none, r.left.states);
  apply_state(s, none, r.right.states);
  for (const Condition& c : r.left.exists) apply_condition(s, none, c);
}

}  // namespace

std::vector<Term> extract_agents_plus_nat(RunContext& ctx, size_t limit,
                                          std::span<const Term> terms) {
  TermStore& s = ctx.terms;
  const Term agent = s.cst("agent"), nat = s.cst("nat");
  const bool nats = !ctx.options.coarser_abstractions;
  std::vector<Term> out;
  for (Term t : terms) {
    if (out.size() >= limit) break;
    const Term ty = ctx.type_table.type_of(t);
    if (ty == agent || (nats && ty == nat && s.kind(t) == Kind::Const)) out.push_back(t);
  }
  return out;
}

std::vector<Term> construct_a_default_abstraction(RunContext& ctx,
                                                  const std::vector<WFact>& states) {
  if (states.empty() || ctx.terms.kind(states.front().term) != Kind::Pair) {
    throw Failure(FailureKind::NoAbstractionDefined);
  }
  const size_t limit = ctx.options.coarser_abstractions ? 3 : 2000;
  return extract_agents_plus_nat(ctx, limit, ctx.terms.children(states.front().term));
}

std::vector<StepRule> propagate_function_symbols(RunContext& ctx,
                                                    const std::vector<StepRule>& rules) {
  TermStore& s = ctx.terms;
  std::vector<StepRule> out;
  out.reserve(rules.size());
  Composition earlier;
  for (size_t j = 0; j < rules.size(); ++j) {
    // Rule 0 is taken as it is; the others carry the substitutions of the
    // rules before them.
    StepRule r = j == 0 ? rules[0] : apply_rule(s, earlier.index(), rules[j]);
    const Subst m = abstraction_substitution(ctx, r);
    if (m.empty()) {
      // Nothing to substitute: the right side keeps its first state fact.
      if (r.right.states.empty()) throw failure("Error: Empty State");
      r.right.states.erase(r.right.states.begin() + 1, r.right.states.end());
    } else {
      const SubstIndex own(m);
      r.right.states = apply_state(s, own, r.right.states);
      r.right.sent = apply_terms(s, own, r.right.sent);
      for (Secret& sec : r.right.secrets) sec = apply_secret(s, own, sec);
    }
    // Substituting rule 0's bindings into the rules after it checks all of
    // them before any later rule is processed.
    if (j == 0) {
      for (size_t i = 1; i < rules.size(); ++i) check_substitutable(s, rules[i]);
    }
    earlier.then(s, m);
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace velor
