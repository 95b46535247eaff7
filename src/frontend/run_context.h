// The state of one run: the term store, the options, the type table and every
// registry and counter the stages share. One context per specification; the
// stages receive it by reference and nothing lives in process-wide globals.
#ifndef VELOR_FRONTEND_RUN_CONTEXT_H_
#define VELOR_FRONTEND_RUN_CONTEXT_H_

#include <iostream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "frontend/model.h"
#include "frontend/term.h"
#include "queries/type_table.h"

namespace velor {

// An ordered sequence without duplicates whose items are put at the front
// when not yet members. Stored back to front so that insertion is O(1), with
// a hash index for membership.
template <class T, class Hash = std::hash<T>>
class FrontSet {
 public:
  // Puts x in front unless it is a member; returns true when it was added.
  bool push_front_unique(const T& x) {
    if (!index_.insert(x).second) return false;
    rev_.push_back(x);
    return true;
  }
  bool contains(const T& x) const { return index_.count(x) != 0; }
  size_t size() const { return rev_.size(); }
  bool empty() const { return rev_.empty(); }
  // The items front to back.
  std::vector<T> items() const { return std::vector<T>(rev_.rbegin(), rev_.rend()); }
  // Iteration front to back.
  auto begin() const { return rev_.rbegin(); }
  auto end() const { return rev_.rend(); }

 private:
  std::vector<T> rev_;
  std::unordered_set<T, Hash> index_;
};

// First-match index over a table of (key term, transition) entries.
struct AutomatonTableIndex {
  size_t covered = 0;  // entries [0, covered) are indexed
  // key -> transition of the first entry with that key not going into qnet
  std::unordered_map<Term, Term, TermHash> by_key;
  // left-hand side -> right-hand side of the first transition with it
  std::unordered_map<Term, Term, TermHash> by_lhs;
};

struct SignatureHash {
  size_t operator()(const std::pair<std::string, int>& p) const noexcept {
    return std::hash<std::string>()(p.first) * 31u + static_cast<size_t>(p.second);
  }
};

// Settings the command-line options control.
struct Options {
  // --2AgentsOnly. Default: false.
  bool two_agents_only = false;
  // --CoarserAbstractions. Default: false.
  bool coarser_abstractions = false;
};

struct RunContext {
  RunContext();
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  TermStore terms;
  Options options;

  // Types of atoms and generated terms.
  TypeTable type_table;
  // Contains facts of all initial states as (element, set), front to back.
  std::vector<ContainsFact> contains_facts;

  // Registries filled by term normalisation and protection.
  FrontSet<Term, TermHash> used_variables;
  FrontSet<Term, TermHash> used_constants;
  FrontSet<std::pair<std::string, int>, SignatureHash> operator_signature;
  FrontSet<Term, TermHash> initial_terms;
  std::vector<Term> initial_intruder_knowledge;
  // Membership index over initial_intruder_knowledge, rebuilt by its reader
  // when the vector's size or storage has changed. REQUIRES: the vector is
  // set once per run (as the pipeline does), not edited in place.
  std::unordered_set<Term, TermHash> intruder_knowledge_index;
  const Term* intruder_knowledge_indexed_data = nullptr;
  size_t intruder_knowledge_indexed_size = 0;
  bool crypt_used = false;
  bool scrypt_used = false;
  bool exp_used = false;
  bool apply_used = false;
  long abstraction_counter = 0;
  long compound_type_counter = 0;

  // Pipeline registries (rule matching, assembly, contains handling).
  std::vector<SessionRule> initial_session_rules;  // front to back
  std::vector<Subst> initial_substitutions;        // front to back
  std::vector<SessionRule> session_rules;          // front to back

  // Approximation function.
  long fresh_variable_counter = 0;
  FrontSet<std::string> variable_names;  // starts as alpha, x, y
  std::vector<Term> pending_rules;

  // Initial automaton: (key term, transition) entries, in table order.
  long state_counter = 0;
  std::vector<std::pair<Term, Term>> prior_table;
  std::vector<std::pair<Term, Term>> transition_table;
  std::vector<Term> base_net_transitions;  // front to back
  // Hash indexes over the two append-only tables above, giving the same first
  // match as a walk in table order; each catches up on the entries appended
  // since its last use (see automata/encoding.h).
  AutomatonTableIndex prior_index, transition_index;

  // Operator declarations of the secrecy properties (output writer).
  std::string property_declarations = " ";
  // Bytes of the simulator's unbound-variable diagnostics written so far.
  size_t diagnostic_bytes = 0;

  // Where diagnostics go: the parser's and the initial automaton's texts to
  // `out`, the simulator's unbound-variable text to `err`.
  std::ostream* out = &std::cout;
  std::ostream* err = &std::cerr;

  // Optional observer of an explaining run: the parser and the pipeline fill
  // its tables when it is set, and change nothing else. Default: none.
  RunObserver* observer = nullptr;

  // Frequently used atoms.
  Term message;  // Const "message"
};

inline RunContext::RunContext() : type_table(terms.cst("message")) {
  message = terms.cst("message");
  variable_names.push_front_unique("y");
  variable_names.push_front_unique("x");
  variable_names.push_front_unique("alpha");
  Term qnet = terms.cst("qnet");
  base_net_transitions.push_back(
      terms.transition(terms.pair({qnet, qnet}), qnet));
  base_net_transitions.push_back(terms.transition(terms.iknows(qnet), qnet));
}

}  // namespace velor

#endif  // VELOR_FRONTEND_RUN_CONTEXT_H_
