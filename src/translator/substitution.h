// Applying substitutions to terms, state facts, secret facts, exists clauses
// and whole rule sequences. The first pair for a variable wins; a bound term
// is inserted as it is, without substituting inside it again.
#ifndef VELOR_TRANSLATOR_SUBSTITUTION_H_
#define VELOR_TRANSLATOR_SUBSTITUTION_H_

#include <unordered_map>
#include <vector>

#include "core/model.h"
#include "core/term.h"

namespace velor {

// A substitution with a hash index on its first binding of each variable.
class SubstIndex {
 public:
  SubstIndex() = default;
  explicit SubstIndex(const Subst& s);
  // The term bound to v, or an invalid term when v is not in the domain.
  Term find(Term v) const {
    auto it = first_.find(v);
    return it == first_.end() ? Term{} : it->second;
  }
  bool empty() const { return first_.empty(); }
  // Adds (v, t) unless v is already bound (the first binding wins).
  void add(Term v, Term t) { first_.emplace(v, t); }
  // Rebinds a variable that is in the domain, or binds it.
  void set(Term v, Term t) { first_[v] = t; }

 private:
  std::unordered_map<Term, Term, TermHash> first_;
};

// Substitution in a term: descends into Pair, Xor, Exp, Crypt, Scrypt, Apply,
// Inv, Protect, Agt, Nonce, Iknows, Abstraction (head and arguments),
// AgentAbstraction/ListAbstraction/StateFact (arguments) and App; leaves
// Const, Fresh, Msg, Sk, Pk, Nat, Func, Text, NormRule, Transition and
// CompoundType untouched.
Term apply_term(TermStore& store, const SubstIndex& s, Term t);
Term apply_term(TermStore& store, const Subst& s, Term t);

// Applies to a sequence of terms wrapped as one Pair and unwrapped after.
std::vector<Term> apply_terms(TermStore& store, const SubstIndex& s,
                              const std::vector<Term>& ts);

// Substitution in a state: the first fact substituted, the others dropped.
// Fails with "Error: Empty State" on an empty sequence.
std::vector<WFact> apply_state(TermStore& store, const SubstIndex& s,
                               const std::vector<WFact>& facts);

// Secret application: term, set and members substituted; the label kept.
Secret apply_secret(TermStore& store, const SubstIndex& s, const Secret& sec);

// Condition application: Equal and AbstractedBy keep their alternative with
// both terms substituted.
Condition apply_condition(TermStore& store, const SubstIndex& s,
                          const Condition& c);

// Substitution in a rewriting system: every rule of the sequence, both sides.
std::vector<StepRule> apply_rules(TermStore& store, const Subst& s,
                                  const std::vector<StepRule>& rules);
// The same on the rules in place (on a failure, the rules before the failing
// one are substituted already).
void apply_rules_in_place(TermStore& store, const Subst& s, std::vector<StepRule>& rules);
StepRule apply_rule(TermStore& store, const SubstIndex& s, const StepRule& r);

}  // namespace velor

#endif  // VELOR_TRANSLATOR_SUBSTITUTION_H_
