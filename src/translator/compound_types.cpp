/*
 * Builds, for each variable of a compound type, a term of that shape whose leaves are fresh
 * variables. compound_type_substitutions picks the variables and the recursive
 * transform_a_compound_type_variable builds their terms, ending at constants. Leaf names draw on
 * one counter in ctx.translation, so the visiting order decides the names and must not change.
 */
#include "translator/compound_types.h"

#include <string>

#include "core/failure.h"

namespace velor {

namespace {

[[noreturn]] void bad_type() {
  throw failure("Error in function transform_a_compound_type_variable");
}

std::vector<Term> transform_items(RunContext& ctx, std::span<const Term> items) {
  std::vector<Term> out(items.size());
  // Visits backwards but stores by index, so only the numbering is reversed: for (agent, text)
  // with the counter at 4, the result is (Xagent5, Xtext4).
  for (size_t i = items.size(); i-- > 0;) {
    out[i] = transform_a_compound_type_variable(ctx, items[i]);
  }
  return out;
}

}  // namespace

Term transform_a_compound_type_variable(RunContext& ctx, Term type) {
  TermStore& s = ctx.terms;
  if (s.kind(type) == Kind::Const) {
    const long n = ctx.translation.compound_type_counter++;
    Term v = s.var("X" + s.name(type) + std::to_string(n));
    ctx.type_table.add(type, v);
    return v;
  }
  // Nested parts must be constants or wrapped in CompoundType themselves; a bare Pair inside a
  // Pair fails here.
  if (s.kind(type) != Kind::CompoundType) bad_type();
  Term u = s.inner(type);
  const Kind k = s.kind(u);
  switch (k) {
    case Kind::Pair:
      return s.pair(transform_items(ctx, s.children(u)));
    case Kind::App:
      return s.app(s.name(u), transform_items(ctx, s.children(u)));
    case Kind::Crypt:
    case Kind::Scrypt:
    case Kind::Apply: {
      // Two separate statements, since C++ leaves the evaluation order of call arguments open and
      // the numbering would then vary.
      Term b = transform_a_compound_type_variable(ctx, s.second(u));
      Term a = transform_a_compound_type_variable(ctx, s.first(u));
      return s.binary(k, a, b);
    }
    case Kind::Inv:
      return s.inv(transform_a_compound_type_variable(ctx, s.inner(u)));
    default:
      bad_type();
  }
}

Subst compound_type_substitutions(RunContext& ctx, const std::vector<TypeEntry>& entries) {
  // Work from the last entry to the first, keep each entry's bindings apart,
  // then list them in entry order.
  std::vector<Subst> per_entry(entries.size());
  size_t total = 0;
  for (size_t e = entries.size(); e-- > 0;) {
    const TypeEntry& entry = entries[e];
    if (ctx.terms.kind(entry.type) != Kind::CompoundType) continue;
    for (Term v : entry.members) {
      // One call per variable, so two variables of the same type share no leaves.
      per_entry[e].emplace_back(v, transform_a_compound_type_variable(ctx, entry.type));
    }
    total += per_entry[e].size();
  }
  Subst out;
  out.reserve(total);
  for (Subst& part : per_entry) out.insert(out.end(), part.begin(), part.end());
  return out;
}

}  // namespace velor
