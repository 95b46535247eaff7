/*
 * Collects message-typed variables by a depth-first walk that appends to one shared output vector,
 * for a single term or for the terms and labels of secrets. The check runs this over the rules,
 * but its result does not depend on what is found.
 */
#include "output/file_checking.h"

namespace velor {

namespace {

void collect(const RunContext& ctx, Term t, std::vector<Term>& out) {
  const TermStore& s = ctx.terms;
  switch (s.kind(t)) {
    case Kind::Var:
      // Types are terms of the same store, so comparing with the context's message atom is enough.
      if (ctx.type_table.type_of(t) == ctx.message) out.push_back(t);
      return;
    case Kind::Pair:
    case Kind::Xor:
    case Kind::Exp:
    case Kind::Crypt:
    case Kind::Scrypt:
    case Kind::Apply:
    case Kind::Inv:
      for (Term c : s.children(t)) collect(ctx, c, out);
      return;
    // Stops at other kinds, so a variable below Sk or StateFact, for instance, is not collected.
    default:
      return;
  }
}

}  // namespace

std::vector<Term> message_variables_of(const RunContext& ctx, Term t) {
  std::vector<Term> out;
  collect(ctx, t, out);
  return out;
}

std::vector<Term> message_variables_of_secrets(const RunContext& ctx,
                                               const std::vector<Secret>& secrets) {
  std::vector<Term> out;
  for (const Secret& secret : secrets) {
    collect(ctx, secret.term, out);
    collect(ctx, secret.label, out);
  }
  return out;
}

bool check_non_left_linearity(RunContext& ctx, const std::vector<FinalRule>& rules) {
  // The message variables of the secrets are computed, but no rewriting
  // system is refused on their account.
  for (const FinalRule& rule : rules) {
    if (ctx.terms.kind(rule.left) != Kind::StateFact) continue;
    std::vector<Term> variables = message_variables_of_secrets(ctx, rule.secrets);
    (void)variables;
  }
  return true;
}

}  // namespace velor
