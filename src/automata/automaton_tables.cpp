/*
 * Builds the starting tables of a run and hands them to the run context, which owns them from then
 * on.
 */
#include "automata/automaton_tables.h"

namespace velor {

AutomatonTables::AutomatonTables(TermStore& terms) {
  const Term qnet = terms.cst("qnet");
  base_net_transitions.push_back(terms.transition(terms.pair({qnet, qnet}), qnet));
  base_net_transitions.push_back(terms.transition(terms.iknows(qnet), qnet));
}

AutomatonTables& create_automaton_tables(RunContext& ctx) {
  // The deleter is made here, where AutomatonTables is a complete type.
  ctx.automaton = std::unique_ptr<AutomatonTables, AutomatonTablesDelete>(
      new AutomatonTables(ctx.terms),
      AutomatonTablesDelete{[](AutomatonTables* p) { delete p; }});
  return *ctx.automaton;
}

}  // namespace velor
