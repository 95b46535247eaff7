/*
 * Merges substitutions, takes the leading item of the first fact's term, and searches terms for
 * subterms. The functions keep no state of their own and read terms through the store they are
 * given; is_subterm_of descends only where searched_children lets it.
 */
#include "core/utilities.h"

#include <algorithm>
#include <unordered_set>

namespace velor {

namespace {

struct PairHash {
  size_t operator()(const std::pair<Term, Term>& p) const noexcept {
    return TermHash()(p.first) * 1000003u ^ TermHash()(p.second);
  }
};

}  // namespace

// Pairs are compared whole: from a = [(x, y)] and b = [(x, z)] both stay, and lookup_first then
// finds y because a's pairs come first.
Subst union_substitutions(const Subst& a, const Subst& b) {
  Subst out;
  out.reserve(a.size() + b.size());
  // A short b is scanned; a long one is hashed.
  constexpr size_t kScanned = 16;
  if (b.size() <= kScanned) {
    for (const auto& p : a) {
      if (std::find(b.begin(), b.end(), p) == b.end()) out.push_back(p);
    }
  } else {
    std::unordered_set<std::pair<Term, Term>, PairHash> in_b(b.begin(), b.end());
    for (const auto& p : a) {
      if (!in_b.count(p)) out.push_back(p);
    }
  }
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

Term get_the_name_role(const TermStore& store, const std::vector<WFact>& facts) {
  if (facts.empty()) {
    throw failure("Error in function get_the_name_role: end of the list");
  }
  Term t = facts.front().term;
  if (store.kind(t) != Kind::Pair || store.children(t).size() < 2) {
    throw failure(
        "Error in function get_the_name_role: no good type for the second "
        "parameter");
  }
  return store.children(t)[0];
}

std::span<const Term> searched_children(const TermStore& store, Term t) {
  const Kind k = store.kind(t);
  if (is_sequence(k) || is_binary_op(k) || has_head(k)) return store.args(t);
  switch (k) {
    case Kind::NormRule:
    case Kind::Transition:
    case Kind::Protect:
    case Kind::Agt:
    case Kind::Iknows:
      return store.args(t);
    default:  // not searched: Inv, App, CompoundType and the wrappers but Agt
      return {};
  }
}

bool is_subterm_of(const TermStore& store, Term t, Term s) {
  // A term counts as its own subterm, so this also holds for kinds whose children are not
  // searched.
  if (t == s) return true;
  for (Term c : searched_children(store, t)) {
    if (is_subterm_of(store, c, s)) return true;
  }
  return false;
}

}  // namespace velor
