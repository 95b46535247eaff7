// Small queries on terms, state facts and association sequences.
#ifndef VELOR_CORE_UTILITIES_H_
#define VELOR_CORE_UTILITIES_H_

#include <span>
#include <utility>
#include <vector>

#include "core/failure.h"
#include "core/model.h"
#include "core/term.h"

namespace velor {

// The right side of the first pair whose left
// side is x, or x itself when there is none.
inline Term lookup_first(const Subst& s, Term x) {
  for (const auto& [l, r] : s) {
    if (l == x) return r;
  }
  return x;
}

// union_substitutions: the elements of a not in b (in a's order, duplicates of a
// kept), followed by all of b.
Subst union_substitutions(const Subst& a, const Subst& b);

// get_first: the first element; fails on an empty sequence.
template <class T>
const T& get_first(const std::vector<T>& v) {
  if (v.empty()) throw failure("Error function get_first: empty list");
  return v.front();
}

// get_the_name_role: the name constant of the first state fact, which must
// hold at least one argument besides it.
Term get_the_name_role(const TermStore& store, const std::vector<WFact>& facts);

// The children a subterm search looks into: the items of Pair, Xor and Exp,
// both fields of Crypt, Scrypt, Apply, NormRule and Transition, the inner
// term of Protect, Agt and Iknows, and the arguments (not the head) of
// headed terms; none for any other term (Inv, the other typed wrappers, App,
// atoms).
std::span<const Term> searched_children(const TermStore& store, Term t);

// is_subterm_of(t, s): does s occur in t, looking into searched_children.
bool is_subterm_of(const TermStore& store, Term t, Term s);

}  // namespace velor

#endif  // VELOR_CORE_UTILITIES_H_
