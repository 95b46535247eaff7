#include "automata/automaton_tables.h"
#include "automata/encoding.h"

#include <unordered_set>

namespace velor {

namespace {

// Indexes the entries appended to `table` since the last call. An entry is
// indexed by key only when its transition does not go into qnet; the first
// such entry per key wins, as in a walk in table order. Left-hand sides are
// indexed for the shared-state search of nonce, sk and text terms only, the
// one search that asks for them.
void index_entries(const TermStore& s, Term qnet,
                   const std::vector<std::pair<Term, Term>>& table,
                   AutomatonTableIndex& index) {
  for (; index.covered < table.size(); ++index.covered) {
    const auto& [key, tr] = table[index.covered];
    if (s.kind(tr) != Kind::Transition) continue;
    if (s.second(tr) != qnet) index.by_key.emplace(key, tr);
    Kind lhs = s.kind(s.first(tr));
    if (lhs == Kind::Nonce || lhs == Kind::Sk || lhs == Kind::Text) {
      index.by_lhs.emplace(s.first(tr), s.second(tr));
    }
  }
}

// Most lookups find nothing new to index: that test is made in line.
inline void catch_up(const TermStore& s, Term qnet,
                     const std::vector<std::pair<Term, Term>>& table,
                     AutomatonTableIndex& index) {
  if (index.covered < table.size()) index_entries(s, qnet, table, index);
}

}  // namespace

std::pair<bool, Term> is_already_translated_in_transition(RunContext& ctx, Term t) {
  return is_already_translated_in_transition(ctx, t, ctx.terms.cst("qnet"));
}

Term translated_transition(RunContext& ctx, Term t, Term qnet) {
  TermStore& s = ctx.terms;
  AutomatonTables& tables = automaton_tables(ctx);
  catch_up(s, qnet, tables.transition_table, tables.transition_index);
  if (Term tr = tables.transition_index.by_key.find(t); tr.valid()) return tr;
  catch_up(s, qnet, tables.prior_table, tables.prior_index);
  return tables.prior_index.by_key.find(t);
}

std::pair<bool, Term> is_already_translated_in_transition(RunContext& ctx, Term t, Term qnet) {
  if (Term tr = translated_transition(ctx, t, qnet); tr.valid()) return {true, tr};
  TermStore& s = ctx.terms;
  Term error = s.cst("Error");
  return {false, s.transition(error, error)};
}

std::pair<bool, Term> first_prior_with_lhs(RunContext& ctx, Term lhs, Term qnet) {
  AutomatonTables& tables = automaton_tables(ctx);
  catch_up(ctx.terms, qnet, tables.prior_table, tables.prior_index);
  Term rhs = tables.prior_index.by_lhs.find(lhs);
  return {rhs.valid(), rhs};
}

std::string operator_declaration(const std::pair<std::string, int>& decl) {
  return decl.first + ":" + std::to_string(decl.second);
}

int count_participants(const TermStore& s, const std::vector<FinalRule>& rules) {
  std::unordered_set<Term, TermHash> counted;
  int n = 0;
  for (const FinalRule& r : rules) {
    if (s.kind(r.left) != Kind::StateFact) continue;
    if (counted.insert(s.head(r.left)).second) ++n;
  }
  return n;
}

}  // namespace velor
