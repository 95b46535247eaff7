/*
 * Puts the atoms of terms, secrets and session rules into typed wrappers and hides fresh values
 * created by other agents. protect_trs reads each rule's agent from its left state and sends the
 * rule's terms through protect_term, which passes terms of type message on to
 * protect_message_structures. Both run a Protector on one node, and its children come back through
 * the same entry point, so the recursion can change from term mode to message mode but not back.
 * Results are returned as new values, while wrapper symbols and hidden variables are recorded in
 * the shared RunContext.
 */
#include "translator/protection.h"

#include <string>
#include <string_view>

#include "core/failure.h"
#include "core/render.h"
#include "core/term_items.h"
#include "translator/fixed_symbols.h"

namespace velor {

namespace {

// The simple types protection distinguishes; everything else is Other.
enum class TypeClass { Agent, Nat, Function, Message, PublicKey, Set, SymmetricKey, Text, Other };

// Compound types and unlisted names both end as Other, which constant() and variable() reject but
// abstraction() treats as a nonce.
TypeClass classify(const TermStore& s, Term type) {
  if (s.kind(type) != Kind::Const) return TypeClass::Other;  // compound type
  const std::string& n = s.name(type);
  if (n == "agent") return TypeClass::Agent;
  if (n == "bool" || n == "nat" || n == "protocol_id") return TypeClass::Nat;
  if (n == "function" || n == "hash_func") return TypeClass::Function;
  if (n == "message") return TypeClass::Message;
  if (n == "public_key") return TypeClass::PublicKey;
  if (n == "set") return TypeClass::Set;
  if (n == "symmetric_key") return TypeClass::SymmetricKey;
  if (n == "text") return TypeClass::Text;
  return TypeClass::Other;
}

// The wrapper of an atom of a wrapped type. REQUIRES: c is not Other.
Kind wrapper_of(TypeClass c) {
  switch (c) {
    case TypeClass::Agent: return Kind::Agt;
    case TypeClass::Nat: return Kind::Nat;
    case TypeClass::Function: return Kind::Func;
    case TypeClass::Message: return Kind::Msg;
    case TypeClass::PublicKey: return Kind::Pk;
    case TypeClass::SymmetricKey: return Kind::Sk;
    // Other would also come out as Text here without an error, so callers must reject it first.
    // Set arrives only from term mode, because message mode refuses it.
    default: return Kind::Text;  // set, text
  }
}

// Must stay in step with wrapper_of: a kind added there without a case here would be declared as
// kText.
FixedSymbol wrapper_symbol(Kind k) {
  switch (k) {
    case Kind::Agt: return FixedSymbol::kAgt;
    case Kind::Nat: return FixedSymbol::kNat;
    case Kind::Func: return FixedSymbol::kFunc;
    case Kind::Msg: return FixedSymbol::kMsg;
    case Kind::Pk: return FixedSymbol::kPk;
    case Kind::Sk: return FixedSymbol::kSk;
    default: return FixedSymbol::kText;
  }
}

// One protection pass: protect_term (message_mode false) or
// protect_message_structures (message_mode true, which hides foreign fresh
// values).
struct Protector {
  RunContext& ctx;
  Term agent;
  // Hide whenever message_mode is set, because protect_message_structures passes nothing else.
  ForeignFresh foreign;
  bool message_mode;

  const char* operation() const {
    return message_mode ? "Error in function protect_message_structures"
                        : "Error in function protect_term";
  }

  // Children go through the entry point of the current operation, so that
  // protect_term makes its message test again at every node.
  Term child(Term t) const {
    return message_mode ? protect_message_structures(ctx, t, agent)
                        : protect_term(ctx, t, agent, foreign);
  }

  // t with its children from `from` on protected, last to first (the ones
  // before kept); t itself when none changed.
  Term children(Term t, size_t from) const {
    return rebuild_children_from(ctx.terms, t, from, [this](Term x) { return child(x); });
  }

  // The type is checked before declare_symbol, so a rejected constant leaves no symbol behind. For
  // example, a constant c of type protocol_id is classed as Nat, declares kNat and becomes nat(c).
  Term constant(Term t) const {
    TermStore& s = ctx.terms;
    Term type = ctx.type_table.type_of(t);
    TypeClass c = classify(s, type);
    if (message_mode) {
      if (c == TypeClass::Set || c == TypeClass::Other) throw failure(str_term(s, type));
    } else if (c == TypeClass::Other || c == TypeClass::Message) {
      throw failure(str_term(s, type) + " pour " + str_term(s, t));
    }
    Kind w = wrapper_of(c);
    declare_symbol(ctx, wrapper_symbol(w));
    return s.unary(w, t);
  }

  Term variable(Term t) const {
    TermStore& s = ctx.terms;
    Term type = ctx.type_table.type_of(t);
    TypeClass c = classify(s, type);
    if (message_mode) {
      if (c == TypeClass::Message) return t;
      // A set variable fails only in this mode; in term mode the same variable is wrapped as text.
      if (c == TypeClass::Set || c == TypeClass::Other) throw failure(operation());
      return s.unary(wrapper_of(c), t);
    }
    if (c == TypeClass::Other || c == TypeClass::Message) throw failure(str_term(s, type));
    Kind w = wrapper_of(c);
    declare_symbol(ctx, wrapper_symbol(w));
    return s.unary(w, t);
  }

  // Adds no wrapper itself: node() reaches a wrapped abstraction through its nonce or sk term and
  // keeps that wrapper around the result. The symbol is declared before the choice between keeping
  // and hiding, so it is registered in either case.
  Term abstraction(Term t) const {
    TermStore& s = ctx.terms;
    Term head = s.head(t);
    switch (classify(s, ctx.type_table.type_of(head))) {
      case TypeClass::PublicKey: declare_symbol(ctx, FixedSymbol::kPk); break;
      case TypeClass::SymmetricKey: declare_symbol(ctx, FixedSymbol::kSk); break;
      default: declare_symbol(ctx, FixedSymbol::kNonce); break;
    }
    // This return precedes the argument check, so an abstraction without arguments passes under
    // Keep and fails under Hide.
    if (foreign == ForeignFresh::Keep) return t;
    auto args = s.args(t);
    if (args.empty()) throw failure(operation());
    if (args[0] == agent) return t;
    // The name comes from the head alone. With agent a, both Na(b, 1) and Na(c, 2) become the
    // variable XNa, while Na(a, 1) is returned unchanged above.
    Term hidden = s.var("X" + str_term(s, head));
    ctx.translation.used_variables.push_front_unique(hidden);
    return hidden;
  }

  Term node(Term t) const {
    TermStore& s = ctx.terms;
    const Kind k = s.kind(t);
    // The items last to first (a binary operator's second field first).
    if (is_message_constructor(k) || k == Kind::Iknows || k == Kind::App) return children(t, 0);
    // A pk wrapper is looked into only for the message structures.
    if (is_key_or_nonce(k)) return k != Kind::Pk || message_mode ? children(t, 0) : t;
    switch (k) {
      case Kind::Const:
        return constant(t);
      case Kind::Var:
        return variable(t);
      case Kind::Abstraction:
        return abstraction(t);
      case Kind::AgentAbstraction:
      case Kind::ListAbstraction:
        // The arguments stay as they are inside protect, and no symbol is declared here.
        return s.unary(Kind::Protect, t);
      case Kind::StateFact:
        // Child 0 is the head, the state symbol, which must stay bare; protection starts at the
        // first argument.
        return children(t, 1);
      default:  // Fresh, Protect, Agt, Msg, Nat, Func, Text, NormRule,
                // Transition, CompoundType
        return t;
    }
  }
};

}  // namespace

// The redirect drops `foreign`, so even a caller asking for Keep gets foreign fresh values hidden
// inside any part of type message.
Term protect_term(RunContext& ctx, Term t, Term agent, ForeignFresh foreign) {
  if (ctx.type_table.type_of(t) == ctx.message) {
    return protect_message_structures(ctx, t, agent);
  }
  return Protector{ctx, agent, foreign, false}.node(t);
}

// Makes no type test, so everything below t is handled in message mode whatever its own type.
Term protect_message_structures(RunContext& ctx, Term t, Term agent) {
  return Protector{ctx, agent, ForeignFresh::Hide, true}.node(t);
}

// The order of these calls is also the order in which symbols and hidden variables are recorded in
// ctx, so reordering them can change more than the returned Secret.
Secret protect_secret(RunContext& ctx, Term agent, const Secret& s) {
  Secret out;
  out.label = s.label;
  out.members.reserve(s.members.size());
  for (Term m : s.members) out.members.push_back(protect_term(ctx, m, agent, ForeignFresh::Hide));
  out.set = protect_term(ctx, s.set, agent, ForeignFresh::Hide);
  out.term = protect_term(ctx, s.term, agent, ForeignFresh::Hide);
  return out;
}

std::vector<SessionRule> protect_trs(RunContext& ctx,
                                     const std::vector<SessionRule>& rules) {
  TermStore& s = ctx.terms;
  std::vector<SessionRule> out;
  out.reserve(rules.size());
  for (const SessionRule& r : rules) {
    if (s.kind(r.lstate) != Kind::StateFact || s.args(r.lstate).empty()) {
      throw failure("Error in function protect_trs");
    }
    // Taken from the unprotected left state, because abstraction() compares it with unprotected
    // first arguments. Read from p.lstate, the agent a would already be agt(a), nothing would
    // match, and the agent's own fresh values would be hidden too.
    const Term agent = s.args(r.lstate)[0];
    SessionRule p;
    p.lstate = protect_term(ctx, r.lstate, agent, ForeignFresh::Hide);
    p.rstate = protect_term(ctx, r.rstate, agent, ForeignFresh::Hide);
    p.lmsg = protect_term(ctx, r.lmsg, agent, ForeignFresh::Hide);
    p.rmsg = protect_term(ctx, r.rmsg, agent, ForeignFresh::Hide);
    p.exists = r.exists;
    p.secrets.reserve(r.secrets.size());
    for (const Secret& sec : r.secrets) p.secrets.push_back(protect_secret(ctx, agent, sec));
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace velor
