/*
 * Turns the right-hand sides of the rewrite rules into normalisation rules over new variables, in
 * two passes. The first rebuilds each term with variables in place of its typed values; the second
 * works bottom-up, giving an operator node a rule whose right side then stands for that node in
 * its parent. Both draw numbers from one counter in the run context, so the order of the walks
 * decides the names, and the second gathers its rules in pending_rules until the caller moves them
 * out.
 */
#include "automata/approximation.h"

#include <string>

#include "core/failure.h"
#include "core/sentinel_names.h"

namespace velor {

namespace {

// A new variable x<n>: takes the next counter value and declares the name.
Term new_variable(RunContext& ctx) {
  std::string name = "x" + std::to_string(ctx.approximation.fresh_variable_counter++);
  ctx.approximation.variable_names.push_front_unique(name);
  return ctx.terms.var(name);
}

// Walking from the back gives the last item the lowest number while out keeps item order: with the
// counter at 4, two nonces become x5, x4.
std::vector<Term> simplify_items(RunContext& ctx, std::span<const Term> items) {
  std::vector<Term> out(items.size());
  for (size_t k = items.size(); k-- > 0;) out[k] = simplify_term(ctx, items[k]);
  return out;
}

std::vector<Term> normalize_items(RunContext& ctx, std::span<const Term> items) {
  std::vector<Term> out(items.size());
  for (size_t k = items.size(); k-- > 0;) out[k] = normalize_one_term(ctx, items[k]);
  return out;
}

// Appends lhs->rhs to the pending rules and returns rhs.
Term pending(RunContext& ctx, Term lhs, Term rhs) {
  ctx.approximation.pending_rules.push_back(ctx.terms.norm_rule(lhs, rhs));
  return rhs;
}

}  // namespace

Term simplify_term(RunContext& ctx, Term t) {
  TermStore& s = ctx.terms;
  const Kind k = s.kind(t);
  if (is_abstraction(k)) throw Failure(FailureKind::AbstractionNotProtected);
  if (is_sequence(k)) return s.seq(k, simplify_items(ctx, s.children(t)));
  if (is_binary_op(k)) {
    // Separate statements fix the order; as two arguments of one call they could be evaluated
    // either way, and the numbering would vary.
    Term b = simplify_term(ctx, s.second(t));
    Term a = simplify_term(ctx, s.first(t));
    return s.binary(k, a, b);
  }
  switch (k) {
    case Kind::Const:
      throw Failure(FailureKind::ConstantNotProtected);
    case Kind::Var:
    case Kind::Fresh:
    case Kind::NormRule:
    case Kind::Transition:
    case Kind::CompoundType:
    case Kind::App:
      return t;
    case Kind::Inv:
    case Kind::Iknows:
      return s.unary(k, simplify_term(ctx, s.inner(t)));
    case Kind::Protect:
      // The content is dropped unvisited, so a constant under protect does not throw.
      return s.unary(k, new_variable(ctx));
    case Kind::StateFact:
      return s.state_fact(s.head(t), simplify_items(ctx, s.args(t)));
    default:  // the typed wrappers
      return new_variable(ctx);
  }
}

Term normalize_one_term(RunContext& ctx, Term t) {
  TermStore& s = ctx.terms;
  const Kind k = s.kind(t);
  if (is_abstraction(k)) throw Failure(FailureKind::AbstractionNotProtected);
  if (is_sequence(k)) {
    // Items come first, so their rules precede the one that uses their tops.
    Term lhs = s.seq(k, normalize_items(ctx, s.children(t)));
    return pending(ctx, lhs, new_variable(ctx));
  }
  if (is_binary_op(k)) {
    Term a = normalize_one_term(ctx, s.first(t));
    Term b = normalize_one_term(ctx, s.second(t));
    return pending(ctx, s.binary(k, a, b), new_variable(ctx));
  }
  switch (k) {
    case Kind::Const:
      throw Failure(FailureKind::ConstantNotProtected);
    case Kind::Var:
    case Kind::Fresh:
    case Kind::Agt:
    case Kind::NormRule:
    case Kind::Transition:
    case Kind::CompoundType:
    case Kind::App:
      return t;
    case Kind::StateFact: {
      Term lhs = s.state_fact(s.head(t), normalize_items(ctx, s.args(t)));
      // The number is spent without making a variable: at 7 here, the next one made is x8.
      ++ctx.approximation.fresh_variable_counter;
      ctx.approximation.variable_names.push_front_unique(kOpenState);
      return pending(ctx, lhs, s.cst(kOpenState));
    }
    case Kind::Iknows: {
      Term lhs = s.iknows(normalize_one_term(ctx, s.inner(t)));
      new_variable(ctx);
      return pending(ctx, lhs, s.cst("qnet"));
    }
    default: {  // inv, protect, msg, nonce, sk, pk, nat, func, text
      Term lhs = s.unary(k, normalize_one_term(ctx, s.inner(t)));
      return pending(ctx, lhs, new_variable(ctx));
    }
  }
}

ApproximationFunction build_the_approximation_function(RunContext& ctx,
                                                       const std::vector<FinalRule>& rules) {
  // The right terms, simplified from the last rule to the first.
  std::vector<Term> terms(rules.size());
  // A separate loop, so the variables of this pass are numbered below those of normalisation.
  for (size_t k = rules.size(); k-- > 0;) terms[k] = simplify_term(ctx, rules[k].right);

  ApproximationFunction result;
  result.rules.reserve(terms.size());
  for (Term t : terms) {
    Term top = normalize_one_term(ctx, t);
    // A moved-from vector has unspecified contents, hence the clear before the next rule.
    result.rules.push_back({t, top, std::move(ctx.approximation.pending_rules)});
    ctx.approximation.pending_rules.clear();
  }
  result.variables = ctx.approximation.variable_names.items();
  result.final_states = {ctx.terms.cst("qnet"), ctx.terms.cst("qstate")};
  return result;
}

}  // namespace velor
