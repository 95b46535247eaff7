/*
 * Combines the completed automaton with a concrete attack search to decide each secret. decide()
 * first checks executability and model limits, then searches for attacks, and passes both results
 * to decide_secrets. Each attack found is also scanned by shared_fresh_value, which matches the
 * printed messages of its trace against the fresh symbols that the sending rules make. That scan
 * works on text, so it depends on traces and value_symbol_text printing names alike.
 */
#include "check/secret_verdicts.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "check/attack_trace.h"

namespace velor::check {

namespace {

// The fresh-value symbols a rewrite rule's right-hand side makes: those it
// holds and its left-hand side does not.
std::set<int32_t> made_fresh(const TimbukFile& f, const ValueNames& names, size_t rule) {
  // Walks the term with an explicit stack, so deep terms do not exhaust the call stack; the set
  // absorbs repeated symbols.
  auto symbols = [&](TermId root) {
    std::set<int32_t> out;
    std::vector<TermId> todo{root};
    while (!todo.empty()) {
      const TermNode& n = f.terms[todo.back()];
      todo.pop_back();
      if (n.kind == NodeKind::Symbol) out.insert(n.name);
      todo.insert(todo.end(), n.args.begin(), n.args.end());
    }
    return out;
  };
  const std::set<int32_t> before = symbols(f.rules[rule].lhs);
  std::set<int32_t> out;
  for (int32_t s : symbols(f.rules[rule].rhs)) {
    const std::string& name = f.symbols[static_cast<size_t>(s)];
    // A symbol counts as fresh when it is listed as such or when it prints under another name than
    // its own.
    const bool fresh = names.fresh.count(name) > 0 || value_symbol_text(names, name) != name;
    // Constants are left out: printed_values only finds names followed by an argument list.
    if (fresh && f.arity[static_cast<size_t>(s)] > 0 && before.count(s) == 0) out.insert(s);
  }
  return out;
}

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The values `shown(...)` printed in `message`, each with its arguments.
std::vector<std::string> printed_values(const std::string& message, const std::string& shown) {
  std::vector<std::string> out;
  // For shown "Na", the message "pair(Na(a,b),k)" yields "Na(a,b)". Resuming at at + 1 also finds
  // values nested in the arguments of an earlier match.
  for (size_t at = message.find(shown); at != std::string::npos; at = message.find(shown, at + 1)) {
    const size_t open = at + shown.size();
    // A name character just before the match means it is the tail of a longer name, as in "xNa(".
    if ((at > 0 && name_char(message[at - 1])) || open >= message.size() || message[open] != '(') continue;
    size_t depth = 0, end = open;
    for (; end < message.size(); ++end) {
      if (message[end] == '(') ++depth;
      if (message[end] == ')' && --depth == 0) break;
    }
    // When the parentheses never balance, end reaches the message's size and the value is dropped.
    if (end < message.size()) out.push_back(message.substr(at, end + 1 - at));
  }
  return out;
}

}  // namespace

std::optional<SharedFreshValue> shared_fresh_value(const TimbukFile& f, const std::vector<RuleInfo>& rules,
                                                   const ValueNames& names, const std::vector<TraceEvent>& trace) {
  std::map<std::string, size_t> by_name;
  for (size_t k = 0; k < rules.size() && k < f.rules.size(); ++k) {
    // emplace keeps the first rule when several protocol rules have the same name.
    if (rules[k].protocol) by_name.emplace(rules[k].name, k);
  }
  std::map<size_t, std::set<int32_t>> made;  // per rule met in the trace
  // Per fresh symbol and printed value, the instances that make it.
  std::map<std::pair<int32_t, std::string>, std::vector<std::string>> makers;
  std::vector<std::pair<int32_t, std::string>> order;
  for (const TraceEvent& e : trace) {
    const bool intruder = e.from == "i" || e.from.rfind("i(", 0) == 0;
    // Only steps sent by honest instances can make a fresh value here; deductions, intruder sends
    // and events without a sender are passed over.
    if (e.deduction || intruder || e.from.empty()) continue;
    const auto rule = by_name.find(e.rule);
    if (rule == by_name.end()) continue;
    auto m = made.find(rule->second);
    // Computed once per rule, since a rule may occur several times in a trace.
    if (m == made.end()) m = made.emplace(rule->second, made_fresh(f, names, rule->second)).first;
    for (int32_t s : m->second) {
      for (std::string& v : printed_values(e.message, value_symbol_text(names, f.symbols[static_cast<size_t>(s)]))) {
        std::vector<std::string>& who = makers[{s, v}];
        // Records first appearance, so the answer follows the trace and not the map's sorting.
        if (who.empty()) order.push_back({s, v});
        // An instance sending the same value twice counts once; sharing needs two different
        // senders.
        if (std::find(who.begin(), who.end(), e.from) == who.end()) who.push_back(e.from);
      }
    }
  }
  for (const auto& key : order) {
    const std::vector<std::string>& who = makers[key];
    if (who.size() > 1) return SharedFreshValue{key.second, who};
  }
  return std::nullopt;
}

Decision decide(const TimbukFile& f, Completion& c, Outcome outcome, const std::vector<RuleInfo>& rules,
                const ValueNames& names, const SearchBounds& bounds,
                std::vector<SpecialisedVariables> specialised) {
  Decision d;
  const bool fixpoint = outcome == Outcome::Fixpoint;
  // Rules without a description stay 0, that is, not protocol steps.
  std::vector<char> protocol(f.rules.size(), 0);
  for (size_t k = 0; k < rules.size() && k < protocol.size(); ++k) protocol[k] = rules[k].protocol;
  d.executability = check_executability(f, c, protocol, fixpoint);
  d.limits = find_model_limits(f, protocol);
  // Must follow the assignment from find_model_limits, which replaces the whole record.
  d.limits.specialised = std::move(specialised);

  if (f.transitions.size() <= kSearchedTransitions) {
    const std::clock_t t0 = std::clock();
    d.attacks = search_attacks(f, rules, names, bounds);
    const std::clock_t t1 = std::clock();
    // clock() returns -1 when processor time is unavailable; search_seconds then keeps its initial
    // value.
    if (t0 != static_cast<std::clock_t>(-1) && t1 != static_cast<std::clock_t>(-1)) {
      d.search_seconds = static_cast<double>(t1 - t0) / CLOCKS_PER_SEC;
    }
  } else {
    // The search unfolds the initial automaton's states into ground terms;
    // past this size that alone outgrows the run's memory.
    for (size_t p = 0; p < f.properties.size(); ++p) {
      AttackResult r;
      r.item = p;
      // Every property still gets a result, whose bound_hit tells why no search was made.
      r.bound_hit = "the initial automaton's size (" + std::to_string(f.transitions.size()) +
                    " transitions; the search unfolds at most " + std::to_string(kSearchedTransitions) + ")";
      d.attacks.push_back(std::move(r));
    }
  }
  std::vector<AttackOutcome> outcomes;
  outcomes.reserve(d.attacks.size());
  for (const AttackResult& a : d.attacks) {
    AttackOutcome o;
    o.item = a.item;
    o.found = a.found;
    o.bound_hit = a.bound_hit;
    if (a.found) {
      o.trace = format_trace(a);
      // Only a found attack has its trace examined, and the raw events are used, not the formatted
      // text.
      if (std::optional<SharedFreshValue> shared = shared_fresh_value(f, rules, names, a.trace)) {
        o.shares_fresh_value = true;
        o.shared_value = std::move(shared->value);
        o.shared_sessions = std::move(shared->sessions);
      }
    }
    outcomes.push_back(std::move(o));
  }

  VerdictInputs in;
  in.complete = fixpoint;
  in.outcome = outcome;
  // These point into d, so both must be filled before decide_secrets reads them.
  in.executability = &d.executability;
  in.limits = &d.limits;
  for (const RuleInfo& r : rules) in.rule_names.push_back(r.name);
  d.secrets = decide_secrets(f, c, in, outcomes);
  return d;
}

}  // namespace velor::check
