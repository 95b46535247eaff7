#include "automata/automaton_tables.h"
#include "automata/initial_automaton.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "automata/encoding.h"
#include "core/failure.h"
#include "core/render.h"
#include "core/utilities.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace velor {

namespace {

// The state of one normalisation pass: the context, the fixed constants and
// a cache of "does the intruder constant occur in this term".
struct Normaliser {
  explicit Normaliser(RunContext& c)
      : ctx(c),
        s(c.terms),
        intruder(s.cst("i")),
        qnet(s.cst("qnet")),
        qstate(s.cst("qstate")),
        tables(automaton_tables(c)) {}

  RunContext& ctx;
  TermStore& s;
  Term intruder, qnet, qstate;
  AutomatonTables& tables;
  // Per term id: 0 unknown, 1 the intruder does not occur, 2 it occurs.
  std::vector<uint8_t> intruder_cache;
  // (abstraction head, its intruder state), for the few heads met.
  std::vector<std::pair<Term, Term>> intruder_states;
  // The states of constants found translated, by the low bits of their ids:
  // the agents and numbers of the instances, met again and again. A
  // constant's translation never changes once found (it is the first entry
  // of the prior table for it: no other table has constants as keys).
  struct ConstantState {
    uint32_t id = UINT32_MAX;
    Term state;
  };
  std::array<ConstantState, 256> constant_states;
};

// Whether the intruder constant occurs in t, searching exactly where
// is_subterm_of searches (searched_children), memoised per term.
bool intruder_occurs(Normaliser& n, Term t) {
  if (t == n.intruder) return true;
  if (t.id < n.intruder_cache.size() && n.intruder_cache[t.id] != 0) {
    return n.intruder_cache[t.id] == 2;
  }
  bool found = false;
  for (Term c : searched_children(n.s, t)) {
    if (intruder_occurs(n, c)) {
      found = true;
      break;
    }
  }
  if (t.id >= n.intruder_cache.size()) {
    n.intruder_cache.resize(std::max(n.s.size(), 2 * n.intruder_cache.size()), 0);
  }
  n.intruder_cache[t.id] = found ? 2 : 1;
  return found;
}

Term numbered_state(Normaliser& n, std::string_view prefix, long number) {
  char text[32];
  prefix.copy(text, prefix.size());
  char* end = std::to_chars(text + prefix.size(), text + sizeof text, number).ptr;
  return n.s.cst(std::string_view(text, end - text));
}

// The state q<head>intrus of the abstractions of `head` the intruder occurs
// in, named once per head.
Term intruder_state(Normaliser& n, Term head) {
  for (const auto& [h, state] : n.intruder_states) {
    if (h == head) return state;
  }
  const Term state = n.s.cst("q" + str_term(n.s, head) + "intrus");
  n.intruder_states.emplace_back(head, state);
  return state;
}

// Takes the next number of the state counter and returns q<n>.
Term new_state(Normaliser& n) { return numbered_state(n, "q", n.tables.state_counter++); }

void to_prior(Normaliser& n, Term key, Term lhs, Term rhs) {
  n.tables.prior_table.emplace_back(key, n.s.transition(lhs, rhs));
}
void to_transitions(Normaliser& n, Term key, Term lhs, Term rhs) {
  n.tables.transition_table.emplace_back(key, n.s.transition(lhs, rhs));
}

Term normalize(Normaliser& n, Term t);

// The states of a list of items, on the stack for the usual sizes.
class StateList {
 public:
  explicit StateList(size_t n) : data_(n <= kSmall ? small_ : (large_.resize(n), large_.data())),
                                 size_(n) {}
  StateList(const StateList&) = delete;
  StateList& operator=(const StateList&) = delete;
  Term& operator[](size_t k) { return data_[k]; }
  operator std::span<const Term>() const { return {data_, size_}; }

 private:
  static constexpr size_t kSmall = 24;
  Term small_[kSmall];
  std::vector<Term> large_;
  Term* data_;
  size_t size_;
};

// normalize_list: the states of the items, in item order, normalised from
// the last item to the first.
void normalize_list(Normaliser& n, std::span<const Term> items, StateList& states) {
  for (size_t k = items.size(); k-- > 0;) states[k] = normalize(n, items[k]);
}

// nonce(a), sk(a), text(a): terms whose arguments have one state share the
// state of the first prior transition op(state of a); otherwise a new one.
Term normalize_shared(Normaliser& n, Term t) {
  Kind k = n.s.kind(t);
  Term a = n.s.inner(t);
  Term sa = normalize(n, a);
  Term lhs = n.s.unary(k, sa);
  Term state;
  if (auto [found, rhs] = first_prior_with_lhs(n.ctx, lhs, n.qnet); found) {
    state = rhs;
  } else {
    state = new_state(n);
    to_prior(n, t, lhs, state);
  }
  if (intruder_occurs(n, a)) to_transitions(n, t, n.s.iknows(state), n.qnet);
  return state;
}

Term normalize(Normaliser& n, Term t) {
  TermStore& s = n.s;
  const Kind k = s.kind(t);
  if (k == Kind::Fresh || k == Kind::NormRule || k == Kind::Transition ||
      k == Kind::CompoundType) {
    return t;
  }
  if (k == Kind::Const) {
    Normaliser::ConstantState& known = n.constant_states[t.id % n.constant_states.size()];
    if (known.id == t.id) return known.state;
    if (Term tr = translated_transition(n.ctx, t, n.qnet); tr.valid()) {
      known = {t.id, s.second(tr)};
      return known.state;
    }
  } else if (Term tr = translated_transition(n.ctx, t, n.qnet); tr.valid()) {
    return s.second(tr);
  }
  if (is_sequence(k)) {
    StateList states(s.children(t).size());
    normalize_list(n, s.children(t), states);
    Term state = new_state(n);
    to_transitions(n, t, s.seq(k, states), state);
    return state;
  }
  if (is_binary_op(k)) {
    Term sa = normalize(n, s.first(t));
    Term sb = normalize(n, s.second(t));
    Term state = new_state(n);
    to_transitions(n, t, s.binary(k, sa, sb), state);
    return state;
  }
  switch (k) {
    case Kind::Const: {
      Term state = s.cst("q" + s.name(t));
      to_prior(n, t, t, state);
      ++n.tables.state_counter;
      return state;
    }
    case Kind::Var: {
      std::string text = str_term(s, t);
      n.ctx.out_stream() << text;
      throw Failure(FailureKind::NoVariableShouldBeHere, text);
    }
    case Kind::App: {
      StateList states(s.children(t).size());
      normalize_list(n, s.children(t), states);
      Term state = new_state(n);
      to_transitions(n, t, s.app(s.name(t), states), state);
      return state;
    }
    case Kind::Inv: {
      Term sa = normalize(n, s.inner(t));
      Term state = new_state(n);
      to_transitions(n, t, s.inv(sa), state);
      return state;
    }
    case Kind::StateFact: {
      StateList states(s.args(t).size());
      normalize_list(n, s.args(t), states);
      ++n.tables.state_counter;
      to_transitions(n, t, s.state_fact(s.head(t), states), n.qstate);
      return n.qstate;
    }
    case Kind::Iknows: {
      Term sa = normalize(n, s.inner(t));
      ++n.tables.state_counter;
      to_transitions(n, t, s.iknows(sa), n.qnet);
      return n.qnet;
    }
    case Kind::Abstraction: {
      StateList states(s.args(t).size());
      normalize_list(n, s.args(t), states);
      Term head = s.head(t);
      Term state = intruder_occurs(n, t) ? intruder_state(n, head) : new_state(n);
      to_prior(n, t, s.abstraction(head, states), state);
      return state;
    }
    case Kind::ListAbstraction: {
      StateList states(s.args(t).size());
      normalize_list(n, s.args(t), states);
      Term state = new_state(n);
      to_prior(n, t, s.list_abstraction(s.head(t), states), state);
      return state;
    }
    case Kind::AgentAbstraction: {
      Term head = s.head(t), arg = s.args(t)[0];
      Term sa = normalize(n, arg);
      if (arg == n.intruder) {
        // The intruder's own value: it knows it, and its inverse has a state.
        long m = n.tables.state_counter;
        n.tables.state_counter = m + 2;
        Term state = numbered_state(n, "q", m), inverse = numbered_state(n, "q", m + 1);
        to_prior(n, t, s.agent_abstraction(head, sa), state);
        to_transitions(n, s.inv(t), s.inv(state), inverse);
        to_transitions(n, s.iknows(t), s.iknows(inverse), n.qnet);
        return state;
      }
      Term state = new_state(n);
      to_prior(n, t, s.agent_abstraction(head, sa), state);
      return state;
    }
    case Kind::Protect: {
      Term sa = normalize(n, s.inner(t));
      Term state = new_state(n);
      to_prior(n, t, s.unary(k, sa), state);
      return state;
    }
    case Kind::Agt: {
      Term a = s.inner(t);
      Term sa = normalize(n, a);
      long m = n.tables.state_counter++;
      Term state = intruder_occurs(n, a) ? s.cst("qagti") : numbered_state(n, "qagt", m);
      to_prior(n, t, s.unary(k, sa), state);
      return state;
    }
    case Kind::Msg:
    case Kind::Pk:
    case Kind::Nat:
    case Kind::Func: {
      Term a = s.inner(t);
      Term sa = normalize(n, a);
      Term state = new_state(n);
      to_prior(n, t, s.unary(k, sa), state);
      if (intruder_occurs(n, a)) to_transitions(n, t, s.iknows(state), n.qnet);
      return state;
    }
    case Kind::Nonce:
    case Kind::Sk:
    case Kind::Text:
      return normalize_shared(n, t);
    default:
      // Fresh, NormRule, Transition and CompoundType returned above.
      return t;
  }
}

// The transition of one configuration term, not registered.
Term configuration_transition(Normaliser& n, Term t) {
  TermStore& s = n.s;
  if (s.kind(t) == Kind::StateFact) {
    auto args = s.args(t);
    std::vector<Term> states;
    states.reserve(args.size());
    for (Term a : args) states.push_back(normalize(n, a));
    return s.transition(s.state_fact(s.head(t), states), n.qstate);
  }
  return s.transition(s.iknows(normalize(n, t)), n.qnet);
}

// additional_transitions: puts the qnet combinations of the operators in use
// in front of base_net_transitions (crypt, then scrypt, exp and apply, each
// in front of the previous), and returns it. The additions persist.
const std::vector<Term>& additional_transitions(Normaliser& n) {
  TermStore& s = n.s;
  auto& base = n.tables.base_net_transitions;
  Term qq[2] = {n.qnet, n.qnet};
  auto put_front = [&](Term lhs) {
    base.insert(base.begin(), s.transition(lhs, n.qnet));
  };
  if (n.ctx.translation.crypt_used) put_front(s.crypt(n.qnet, n.qnet));
  if (n.ctx.translation.scrypt_used) put_front(s.scrypt(n.qnet, n.qnet));
  if (n.ctx.translation.exp_used) put_front(s.seq(Kind::Exp, qq));
  if (n.ctx.translation.apply_used) put_front(s.apply(n.qnet, n.qnet));
  return base;
}

void append_transitions(const std::vector<std::pair<Term, Term>>& table,
                        std::vector<Term>& out) {
  for (const auto& entry : table) out.push_back(entry.second);
}

// Returns the pages of freed memory to the system, where the allocator keeps
// them otherwise (the tables freed here lie between blocks still in use).
void give_back_free_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

// Keeps the last occurrence of every element, in order.
std::vector<Term> keep_last_occurrences(const TermStore& s, const std::vector<Term>& items) {
  std::vector<bool> seen(s.size(), false);
  std::vector<Term> reversed;
  for (size_t k = items.size(); k-- > 0;) {
    if (seen[items[k].id]) continue;
    seen[items[k].id] = true;
    reversed.push_back(items[k]);
  }
  return std::vector<Term>(reversed.rbegin(), reversed.rend());
}

}  // namespace

Term normalize_one_term_ta(RunContext& ctx, Term t) {
  Normaliser n(ctx);
  return normalize(n, t);
}

InitialAutomaton parametrize_the_initial_state(RunContext& ctx,
                                               const std::vector<Term>& prior_terms,
                                               const std::vector<Term>& initial_configuration) {
  Normaliser n(ctx);
  TermStore& s = ctx.terms;
  AutomatonTables& tables = automaton_tables(ctx);
  // Most prior terms register an entry or two of their own, keyed by terms
  // that exist already; configuration terms a transition each.
  tables.prior_table.reserve(tables.prior_table.size() + 2 * prior_terms.size());
  tables.transition_table.reserve(tables.transition_table.size() + initial_configuration.size());
  // A prior term makes about three terms (its left-hand side, its state and
  // its transition), a configuration term about as many: the store's node
  // array is made that large at once rather than doubled on the way, which
  // would copy it and hold it twice.
  s.reserve(s.size() + 3 * (prior_terms.size() + initial_configuration.size()));
  // Each of them adds at least one term that lookups must find.
  s.reserve_index(prior_terms.size() + initial_configuration.size());
  tables.prior_index.by_key.reserve(s.size());
  for (Term t : prior_terms) normalize(n, t);

  std::vector<Term> configuration;
  configuration.reserve(initial_configuration.size());
  for (Term t : initial_configuration) configuration.push_back(configuration_transition(n, t));

  std::vector<Term> rhs;
  rhs.reserve(tables.prior_table.size() + tables.transition_table.size() + 2);
  for (const auto* table : {&tables.prior_table, &tables.transition_table}) {
    for (const auto& entry : *table) {
      if (s.kind(entry.second) != Kind::Transition) throw Failure(FailureKind::TableEntryNotTransition);
      rhs.push_back(s.second(entry.second));
    }
  }
  rhs.push_back(n.qstate);
  rhs.push_back(n.qnet);

  InitialAutomaton automaton;
  automaton.states = keep_last_occurrences(s, rhs);
  const std::vector<Term>& combinations = additional_transitions(n);
  automaton.transitions.reserve(tables.transition_table.size() + combinations.size() +
                                configuration.size() + tables.prior_table.size());
  append_transitions(tables.transition_table, automaton.transitions);
  automaton.transitions.insert(automaton.transitions.end(), combinations.begin(),
                               combinations.end());
  automaton.transitions.insert(automaton.transitions.end(), configuration.begin(),
                               configuration.end());
  append_transitions(tables.prior_table, automaton.transitions);
  append_transitions(tables.prior_table, automaton.prior);
  automaton.final_states = {n.qnet, n.qstate};
  // What is left of a run is the text of these terms: the indexes that find
  // terms and table entries are given back before it is built (a later
  // lookup rebuilds them, and finds what it found before); a large automaton
  // has its freed pages returned to the system too.
  n.intruder_cache = {};
  tables.prior_index = AutomatonTableIndex{};
  tables.transition_index = AutomatonTableIndex{};
  if (s.release_index()) give_back_free_memory();
  return automaton;
}

}  // namespace velor
