// The initial automaton's tables: the (key term, transition) entries of the
// Prior and Transitions sections in table order, the state counter, and the
// hash indexes that find the first matching entry without walking them.
#ifndef VELOR_AUTOMATA_AUTOMATON_TABLES_H_
#define VELOR_AUTOMATA_AUTOMATON_TABLES_H_

#include <cstddef>
#include <utility>
#include <vector>

#include "core/registries.h"
#include "core/run_context.h"
#include "core/term.h"

namespace velor {

// First-match index over a table of (key term, transition) entries.
struct AutomatonTableIndex {
  size_t covered = 0;  // entries [0, covered) are indexed
  // key -> transition of the first entry with that key not going into qnet
  DenseTermIndex by_key;
  // left-hand side -> right-hand side of the first transition with it
  TermIndex by_lhs;
};

struct AutomatonTables {
  explicit AutomatonTables(TermStore& terms);

  long state_counter = 0;
  std::vector<std::pair<Term, Term>> prior_table;
  std::vector<std::pair<Term, Term>> transition_table;
  std::vector<Term> base_net_transitions;  // front to back
  // Hash indexes over the two append-only tables above, giving the same first
  // match as a walk in table order; each catches up on the entries appended
  // since its last use (see automata/encoding.h).
  AutomatonTableIndex prior_index, transition_index;
};

// Creates the run's automaton tables. REQUIRES: they do not exist yet.
AutomatonTables& create_automaton_tables(RunContext& ctx);

// The run's automaton tables, created on first use.
inline AutomatonTables& automaton_tables(RunContext& ctx) {
  return ctx.automaton ? *ctx.automaton : create_automaton_tables(ctx);
}

}  // namespace velor

#endif  // VELOR_AUTOMATA_AUTOMATON_TABLES_H_
