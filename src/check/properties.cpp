/*
 * Judges each secret declaration of the file against the intruder's state. decide_secrets() first
 * sets aside secrets whose members include the intruder, then flattens the secret term, matches it
 * at that state and keeps the matches whose variables can be filled. With no such match the
 * verdict depends on whether the completion finished and the rule fired; otherwise the match with
 * the fewest witness steps supplies the run and the instance text. honest_agents() runs once
 * beforehand, and its names limit the values of member variables.
 */
#include "check/properties.h"

#include <algorithm>
#include <set>

#include "check/matching.h"
#include "check/witness.h"

namespace velor::check {

const char* verdict_name(Verdict v) {
  switch (v) {
    case Verdict::Proved: return "proved";
    case Verdict::NotProved: return "not proved";
    case Verdict::Inconclusive: return "inconclusive";
    case Verdict::Vacuous: return "vacuous";
    case Verdict::Unreached: return "inconclusive (its step never fires)";
  }
  // Reached only for a value that is none of the enumerators.
  return "?";
}

namespace {

constexpr const char* kIntruder = "i";
// Matches of a secret examined for the shortest witness.
constexpr size_t kCandidates = 64;

// Returns -1 both for an unknown name and for a known one with another arity, so a binary agt is
// not mistaken for the unary one.
int32_t symbol_of(const TimbukFile& f, const std::string& name, int arity) {
  auto it = f.symbol_index.find(name);
  if (it == f.symbol_index.end() || f.arity[static_cast<size_t>(it->second)] != arity) return -1;
  return it->second;
}

}  // namespace

std::vector<std::string> honest_agents(const TimbukFile& f, const Completion& c) {
  std::vector<std::string> out;
  const int32_t agt = symbol_of(f, "agt", 1);
  if (agt < 0) return out;
  const Automaton& a = c.automaton();
  std::set<std::string> seen;
  // The bound on transition ids is tested at both levels, for the agt transition and for the
  // constant below it, so that constants added by the completion do not count as agents.
  for (size_t t = 0; t < c.initial_transitions(); ++t) {
    const Transition& tr = a[static_cast<TransitionId>(t)];
    if (tr.symbol != agt) continue;
    const State q = a.args(static_cast<TransitionId>(t))[0];
    for (TransitionId u : a.into(q)) {
      if (static_cast<size_t>(u) >= c.initial_transitions() || a[u].arity != 0) continue;
      const std::string& name = f.symbols[static_cast<size_t>(a[u].symbol)];
      // The set keeps out repeats, while out keeps the order of first appearance.
      if (name != kIntruder && seen.insert(name).second) out.push_back(name);
    }
  }
  return out;
}

std::vector<SecretResult> decide_secrets(const TimbukFile& f, Completion& c, bool complete) {
  std::vector<SecretResult> results;
  Automaton& a = c.automaton();
  Intersections& x = c.intersections();
  auto net = f.state_index.find(kIntruderState);
  const std::vector<std::string> agents = honest_agents(f, c);
  std::vector<int32_t> agent_symbols;
  for (const std::string& n : agents) agent_symbols.push_back(symbol_of(f, n, 0));
  const int32_t agt = symbol_of(f, "agt", 1);

  for (size_t k = 0; k < f.properties.size(); ++k) {
    const PropertyItem& item = f.properties[k];
    // The declaration's arguments are the secret term, its label, the set and then the members;
    // the first three must be present.
    const TermNode& decl = f.terms[item.term];
    SecretResult r;
    r.item = k;
    r.rule = item.rule;
    r.term = term_text(f, decl.args[0]);
    r.label = term_text(f, decl.args[1]);
    // The members: agt(X) with X a variable ranges over the honest agents;
    // agt(i) lets the intruder know it.
    std::set<int32_t> member_vars;
    bool intruder_member = false;
    // The set argument names the one agent allowed when it is agt(...).
    std::vector<TermId> member_terms;
    const TermNode& set = f.terms[decl.args[2]];
    if (set.kind == NodeKind::Symbol && set.name == agt) member_terms.push_back(decl.args[2]);
    for (size_t m = 3; m < decl.args.size(); ++m) member_terms.push_back(decl.args[m]);
    for (size_t m = 0; m < member_terms.size(); ++m) {
      r.members.push_back(term_text(f, member_terms[m]));
      const TermNode& mn = f.terms[member_terms[m]];
      const TermNode* inner = &mn;
      // Looks through agt(...), so that agt(X) and a bare X are treated alike, as are agt(i) and a
      // bare i.
      if (mn.kind == NodeKind::Symbol && mn.name == agt && mn.args.size() == 1) inner = &f.terms[mn.args[0]];
      if (inner->kind == NodeKind::Variable) member_vars.insert(inner->name);
      if (inner->kind == NodeKind::Symbol && inner->args.empty() &&
          f.symbols[static_cast<size_t>(inner->name)] == kIntruder) {
        intruder_member = true;
      }
    }
    if (intruder_member) {
      r.verdict = Verdict::Vacuous;
      results.push_back(std::move(r));
      continue;
    }
    if (net == f.state_index.end()) {
      // No intruder knowledge state: nothing can be known to the intruder.
      results.push_back(std::move(r));
      continue;
    }
    std::unordered_map<int32_t, int32_t> slots;
    const FlatTerm t = flatten(f, decl.args[0], &slots);
    Matcher matcher(a, x, t);
    // Each acceptable match: its transitions, the tuples its free variables
    // rely on, and the constant chosen for each member variable.
    struct Candidate {
      std::vector<TransitionId> run;
      std::vector<TupleId> tuples;
      std::vector<std::string> values;  // per slot
      std::vector<int32_t> steps;
    };
    std::vector<Candidate> candidates;
    size_t found = 0;
    matcher.at_state(net->second, [&](const Match& m) {
      Candidate cand;
      cand.values.resize(m.occurrences.size());
      for (size_t s = 0; s < m.occurrences.size(); ++s) {
        const std::vector<State>& occ = m.occurrences[s];
        if (occ.empty()) continue;
        const int32_t var = t.slot_variable[s];
        // A member variable needs one honest agent recognised by every state it was met in. A
        // non-empty intersection is not enough, since the common term might be something else.
        // Agents are tried in order and the first that fits is taken.
        if (member_vars.count(var) && !agent_symbols.empty()) {
          // Some honest agent every occurrence's state recognises.
          bool any = false;
          for (size_t g = 0; g < agent_symbols.size() && !any; ++g) {
            if (agent_symbols[g] < 0) continue;
            std::vector<TransitionId> via;
            bool all = true;
            for (State q : occ) {
              const std::vector<TransitionId>& l = a.by_target(agent_symbols[g], q);
              if (l.empty()) {
                all = false;
                break;
              }
              via.push_back(l[0]);
            }
            if (all) {
              any = true;
              cand.values[s] = agents[g];
              cand.run.insert(cand.run.end(), via.begin(), via.end());
            }
          }
          // Returning true drops this match and goes on with the next.
          if (!any) return true;
        } else {
          // A free variable, or a member variable when no honest agent is known, takes a term that
          // its states share.
          const TupleId tu = x.tuple(occ);
          if (!x.non_empty(tu)) return true;
          cand.tuples.push_back(tu);
          cand.values[s] = tuple_term(f, c, tu);
        }
      }
      for (TransitionId u : m.used) {
        if (u >= 0) cand.run.push_back(u);
      }
      ++found;
      candidates.push_back(std::move(cand));
      // Stops the enumeration at the 64th candidate, so instances_found is at most 64.
      return candidates.size() < kCandidates;
    });
    r.instances_found = found;
    if (candidates.empty()) {
      const bool fired = c.rule_matches(static_cast<size_t>(item.rule)) > 0;
      // An unfinished completion is Inconclusive whatever the rule did; a finished one is Proved
      // only if the rule matched at least once, otherwise Unreached.
      r.verdict = !complete ? Verdict::Inconclusive : fired ? Verdict::Proved : Verdict::Unreached;
      results.push_back(std::move(r));
      continue;
    }
    for (Candidate& cand : candidates) cand.steps = witness_steps(c, cand.run, cand.tuples);
    // Of candidates with equally few steps min_element takes the first: step counts 5, 3, 3 give
    // the second candidate.
    const Candidate& best = *std::min_element(
        candidates.begin(), candidates.end(),
        [](const Candidate& l, const Candidate& rr) { return l.steps.size() < rr.steps.size(); });
    r.verdict = Verdict::NotProved;
    r.witness = best.steps;
    r.run = best.run;
    // The instance: the secret term with its variables replaced.
    std::string inst;
    // Each entry is a node and the number of its arguments already begun. For f(X, a) with X = b
    // the pieces written are "f(", "b", ",", "a" and ")".
    std::vector<std::pair<int32_t, size_t>> stack{{0, 0}};
    while (!stack.empty()) {
      auto& [n, j] = stack.back();
      const FlatTerm::Node& node = t.nodes[static_cast<size_t>(n)];
      if (node.kind == NodeKind::Variable) {
        inst += best.values[static_cast<size_t>(node.slot)];
        stack.pop_back();
        continue;
      }
      if (j == 0) {
        inst += node.kind == NodeKind::Symbol ? f.symbols[static_cast<size_t>(node.name)]
                                              : f.states[static_cast<size_t>(node.name)];
        if (!node.kids.empty()) inst += "(";
      }
      if (j < node.kids.size()) {
        if (j > 0) inst += ",";
        const int32_t kid = node.kids[j];
        // Advances before the push, which may move the stack's elements and leave n and j
        // dangling.
        ++j;
        stack.push_back({kid, 0});
        continue;
      }
      if (!node.kids.empty()) inst += ")";
      stack.pop_back();
    }
    r.instance = inst;
    results.push_back(std::move(r));
  }
  return results;
}

}  // namespace velor::check
