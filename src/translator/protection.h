// Message-structure protection: every constant and variable of a rule goes
// inside the typed wrapper of its type (agt, pk, sk, nat, func, text, msg),
// the wrapper symbols enter the operator signature, and the abstraction terms
// of fresh values created by another agent than the protecting one are hidden
// behind a variable named after their head.
#ifndef VELOR_TRANSLATOR_PROTECTION_H_
#define VELOR_TRANSLATOR_PROTECTION_H_

#include <vector>

#include "core/model.h"
#include "core/run_context.h"

namespace velor {

// What protection does with an abstraction term of a fresh value whose first
// argument (its creator) is not the protecting agent.
enum class ForeignFresh {
  Keep,  // left as it is
  Hide,  // replaced by the variable "X" + its head
};

// protect_term. A term of type message (every term without a type entry of
// its own) goes to protect_message_structures as a whole. Otherwise, by
// alternative:
//   Const, Var      wrapped by their type (agent: agt; bool, nat, protocol_id:
//                   nat; function, hash_func: func; public_key: pk;
//                   symmetric_key: sk; set, text: text), registering
//                   (wrapper, 1); any other type fails with its text (and
//                   " pour " and the constant, for a constant)
//   Abstraction     registers (pk|sk|nonce, 1) by the type of its head; with
//                   ForeignFresh::Hide and a first argument other than
//                   `agent` it becomes the variable "X" + head, put into
//                   used_variables
//   Agent/ListAbstraction  protect(t)
//   nonce(u), sk(u) the wrapper around the protected u; pk(u) unchanged
//   Pair, Xor, Exp, StateFact, App  items protected last to first
//   Crypt, Scrypt, Apply  second field first; Inv, Iknows: the inner term
//   everything else unchanged.
Term protect_term(RunContext& ctx, Term t, Term agent, ForeignFresh foreign);

// protect_message_structures: protect_term hiding foreign fresh values and
// without the message test, for a term of type message. Constants of type message become
// msg(c) (registering "msg"); variables are wrapped without registration and
// a message variable stays bare; pk(u) gets u protected. A constant of type
// set or of an unknown type fails with the type's text; such a variable is an
// internal error.
Term protect_message_structures(RunContext& ctx, Term t, Term agent);

// protect_secret: members first to last, then the set, then the term, each
// through protect_term with `agent`, hiding foreign fresh values; the label
// is kept.
Secret protect_secret(RunContext& ctx, Term agent, const Secret& s);

// protect_trs: for each rule in order, with the first argument of its left
// state term as agent, hiding foreign fresh values: left state, right state, left
// message, right message, then the secret facts. Exists clauses are kept.
// A left state that is no StateFact with an argument is an internal error.
std::vector<SessionRule> protect_trs(RunContext& ctx,
                                     const std::vector<SessionRule>& rules);

}  // namespace velor

#endif  // VELOR_TRANSLATOR_PROTECTION_H_
