#include "translator/term_normalisation.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/render.h"
#include "core/term_items.h"
#include "translator/fixed_symbols.h"

namespace velor {

namespace {

void sig(RunContext& ctx, std::string name, int arity) {
  ctx.translation.operator_signature.push_front_unique({std::move(name), arity});
}

// Declares the constant c (its name, arity 0), once for each signature.
void declare_constant(RunContext& ctx, Term c) {
  std::vector<bool>& known = ctx.translation.operator_signature.constants_declared;
  if (c.id < known.size() && known[c.id]) return;
  sig(ctx, ctx.terms.name(c), 0);
  if (c.id >= known.size()) known.resize(std::max<size_t>(2 * known.size(), c.id + 1));
  known[c.id] = true;
}

// True when the first initial state's intruder knowledge holds iknows(x),
// that is the one-item Pair([x]).
bool intruder_knows(RunContext& ctx, const InitialKnowledge& known, Term x) {
  return known.holds(ctx.terms.pair({x}));
}

// The constant named by the letter form of x's name: x itself unless the
// name is made of digits.
Term letter_constant(RunContext& ctx, Term x) {
  const std::string& name = ctx.terms.name(x);
  // The empty name needs its own test, because find_first_not_of returns npos for it just as for a
  // name of digits. A name such as "a1" is kept, while "12" goes through letter_form.
  if (name.empty() || name.find_first_not_of("0123456789") != name.npos) return x;
  return ctx.terms.cst(letter_form(name));
}

// True when t is the constant named `name`.
bool is_constant(const TermStore& s, Term t, std::string_view name) {
  return s.kind(t) == Kind::Const && s.name(t) == name;
}

// The representative need not occur in the specification, so it is registered and given its type
// here.
Term representative(RunContext& ctx, const char* name, const char* type) {
  Term r = ctx.terms.cst(name);
  register_constant(ctx, r);
  ctx.type_table.add(ctx.terms.cst(type), r);
  return r;
}

Term normalise_constant(RunContext& ctx, Term x, const InitialKnowledge& known) {
  TermStore& s = ctx.terms;
  Term ty = ctx.type_table.type_of(x);
  const bool two = ctx.options.two_agents_only;
  if (is_constant(s, ty, "agent")) {
    if (s.name(x) != "i" && two) return representative(ctx, "a", "agent");
    Term y = letter_constant(ctx, x);
    register_constant(ctx, y);
    return y;
  }
  if (is_constant(s, ty, "public_key")) {
    if (two) {
      const bool intruders = intruder_knows(ctx, known, s.inv(x));
      return representative(ctx, intruders ? "ki" : "ka", "public_key");
    }
    Term y = letter_constant(ctx, x);
    register_constant(ctx, y);
    return y;
  }
  if (is_constant(s, ty, "symmetric_key")) {
    if (s.name(x) != "dummy_sk" && two) {
      const bool intruders = intruder_knows(ctx, known, x);
      return representative(ctx, intruders ? "kii" : "kaa", "symmetric_key");
    }
    Term y = letter_constant(ctx, x);
    register_constant(ctx, y);
    return y;
  }
  Term y = letter_constant(ctx, x);
  ctx.translation.initial_terms.push_front_unique(y);
  ctx.type_table.add(ty, y);
  declare_constant(ctx, y);
  ctx.translation.used_constants.push_front_unique(y);
  return y;
}

// t with its children from `from` on normalised, last to first (the ones
// before kept); t itself when they come out unchanged.
Term normalise_children(RunContext& ctx, Term t, size_t from, const InitialKnowledge& known) {
  return rebuild_children_from(ctx.terms, t, from,
                               [&ctx, &known](Term x) { return normalise_term(ctx, x, known); });
}

// The normalised pair of three or more items: the items last to first,
// nested from the right into binary pairs: pair(t1,pair(t2,...pair(tn-1,tn))).
Term normalise_nested(RunContext& ctx, std::span<const Term> items,
                      const InitialKnowledge& known) {
  TermStore& s = ctx.terms;
  TermItems out(items.size());
  for (size_t i = items.size(); i-- > 0;) out[i] = normalise_term(ctx, items[i], known);
  Term nested = s.pair({out[items.size() - 2], out[items.size() - 1]});
  for (size_t i = items.size() - 2; i-- > 0;) nested = s.pair({out[i], nested});
  return nested;
}

}  // namespace

Term normalise_sequence(RunContext& ctx, std::span<const Term> items,
                        const InitialKnowledge& known) {
  if (items.size() == 1) return normalise_term(ctx, items[0], known);
  if (items.size() <= 2) return normalise_term(ctx, ctx.terms.pair(items), known);
  declare_symbol(ctx, FixedSymbol::kPair);
  return normalise_nested(ctx, items, known);
}

void register_constant(RunContext& ctx, Term c) {
  ctx.translation.initial_terms.push_front_unique(c);
  declare_constant(ctx, c);
  ctx.translation.used_constants.push_front_unique(c);
}

bool InitialKnowledge::holds(Term t) const {
  if (!indexed_) {
    index_.insert(iknows_.begin(), iknows_.end());
    indexed_ = true;
  }
  return index_.count(t) != 0;
}

Term normalise_term(RunContext& ctx, Term t, const InitialKnowledge& known) {
  TermStore& s = ctx.terms;
  const Kind k = s.kind(t);
  if (is_binary_op(k)) {
    FixedSymbol symbol = FixedSymbol::kCrypt;
    if (k == Kind::Crypt) ctx.translation.crypt_used = true;
    if (k == Kind::Scrypt) ctx.translation.scrypt_used = true, symbol = FixedSymbol::kScrypt;
    if (k == Kind::Apply) ctx.translation.apply_used = true, symbol = FixedSymbol::kApply;
    declare_symbol(ctx, symbol);
    return normalise_children(ctx, t, 0, known);  // the second, then the first
  }
  if (is_abstraction(k)) {
    Term head = s.head(t);
    auto args = s.args(t);
    sig(ctx, str_term(s, head),
        k == Kind::AgentAbstraction ? 1 : static_cast<int>(args.size()));
    Term r = normalise_children(ctx, t, 1, known);
    ctx.translation.initial_terms.push_front_unique(r);
    return r;
  }
  switch (k) {
    case Kind::Const:
      return normalise_constant(ctx, t, known);
    case Kind::Var:
      ctx.translation.used_variables.push_front_unique(t);
      return t;
    case Kind::Pair: {
      auto items = s.children(t);
      if (items.size() == 1) return normalise_term(ctx, items[0], known);
      declare_symbol(ctx, FixedSymbol::kPair);
      if (items.size() <= 2) return normalise_children(ctx, t, 0, known);
      return normalise_nested(ctx, items, known);
    }
    case Kind::Xor:
    case Kind::Exp: {
      if (k == Kind::Exp) ctx.translation.exp_used = true;
      declare_symbol(ctx, k == Kind::Xor ? FixedSymbol::kXor : FixedSymbol::kExp);
      return normalise_children(ctx, t, 0, known);
    }
    case Kind::Inv:
      return normalise_children(ctx, t, 0, known);
    case Kind::Protect:
    case Kind::Agt:
    case Kind::Nonce:
    case Kind::Sk:
    case Kind::Pk: {
      declare_symbol(ctx, k == Kind::Protect ? FixedSymbol::kProtect
                          : k == Kind::Agt   ? FixedSymbol::kAgt
                          : k == Kind::Nonce ? FixedSymbol::kNonce
                          : k == Kind::Sk    ? FixedSymbol::kSk
                                             : FixedSymbol::kPk);
      Term r = normalise_children(ctx, t, 0, known);
      if (is_key_or_nonce(k)) ctx.translation.initial_terms.push_front_unique(r);
      return r;
    }
    case Kind::App: {
      // A function symbol of the specification is declared with the number
      // of arguments it is applied to; its name is kept as written.
      auto args = s.children(t);
      sig(ctx, s.name(t), static_cast<int>(args.size()));
      return normalise_children(ctx, t, 0, known);
    }
    default:  // Fresh, Msg, Nat, Func, Text, StateFact, Iknows, NormRule,
              // Transition, CompoundType: unchanged, not traversed
      return t;
  }
}

}  // namespace velor
