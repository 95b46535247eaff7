/*
 * Turns a completed automaton into one result per secret item, in the order of f.properties. For a
 * secret not settled by an earlier check, the matches of its rule are reduced to bindings of
 * variables to states, and those whose members can be honest agents are kept. The secret's term is
 * then matched at the intruder's state, looking for an instance that meets a kept binding. If
 * there is none the secret is proved, unless a limit was hit or an unopened encryption covers it;
 * otherwise the shortest witness found is reported with the verdict. The Completion must have been
 * built from the same TimbukFile, because symbol and state numbers are used across both.
 */
#include "check/properties.h"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "check/fresh_matches.h"
#include "check/matching.h"
#include "check/witness.h"

namespace velor::check {

const char* verdict_name(Verdict v) {
  switch (v) {
    case Verdict::Proved: return "proved";
    case Verdict::Attack: return "attack";
    case Verdict::NotProved: return "not proved";
    case Verdict::DoesNotRun: return "model does not run";
  }
  return "?";
}

namespace {

constexpr const char* kIntruder = "i";
// Matches of a secret examined for the shortest witness.
constexpr size_t kCandidates = 64;
// Distinct bindings of a secret's rule, or matches of the secret at the
// intruder's state, examined at most; past that the secret is not proved.
constexpr size_t kMostBindings = 200000;
// Matches of a secret's rule enumerated one by one at most.
constexpr size_t kMostMatches = 10000;

// A symbol of the right name but another arity also gives -1, so callers may rely on the argument
// count they asked for.
int32_t symbol_of(const TimbukFile& f, const std::string& name, int arity) {
  auto it = f.symbol_index.find(name);
  if (it == f.symbol_index.end() || f.arity[static_cast<size_t>(it->second)] != arity) return -1;
  return it->second;
}

// The states of a binding: per slot, its occurrences' states, sorted and
// without repetitions (empty for a slot that does not matter).
using Binding = std::vector<std::vector<State>>;

// The sorted, duplicate-free form makes equal sets of states compare equal in a std::set of
// bindings: {3, 1} with {3} gives {1, 3}. An empty second list just normalises the first.
std::vector<State> merged(const std::vector<State>& a, const std::vector<State>& b) {
  std::vector<State> out = a;
  out.insert(out.end(), b.begin(), b.end());
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Prints the term depth first; a stack entry holds a node and the index of its next child. With
// the value "a" for X, pair(X, k) comes out as "pair(a,k)".
std::string instance_text(const TimbukFile& f, const FlatTerm& t, const std::vector<std::string>& values) {
  std::string inst;
  std::vector<std::pair<int32_t, size_t>> stack{{0, 0}};
  while (!stack.empty()) {
    auto& [n, j] = stack.back();
    const FlatTerm::Node& node = t.nodes[static_cast<size_t>(n)];
    if (node.kind == NodeKind::Variable) {
      inst += values[static_cast<size_t>(node.slot)];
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
      // The index is advanced before the push because push_back may reallocate the stack and leave
      // the references n and j dangling.
      ++j;
      stack.push_back({kid, 0});
      continue;
    }
    if (!node.kids.empty()) inst += ")";
    stack.pop_back();
  }
  return inst;
}

std::string rule_name(const VerdictInputs& in, size_t rule) {
  if (rule < in.rule_names.size() && !in.rule_names[rule].empty()) return in.rule_names[rule];
  return "rule " + std::to_string(rule);
}

// The widened variables whose union states lie below the states `from`:
// one walk down the transitions into every state met, and the variables
// widened into each union state met on the way (`known` keeps those of
// each union state asked, for the next secret).
using UnionWidening = std::unordered_map<State, std::vector<size_t>>;
std::vector<size_t> widening_below(const Completion& c, const std::vector<State>& from, UnionWidening& known) {
  if (c.widened().empty()) return {};
  const Automaton& a = c.automaton();
  std::vector<char> seen(a.state_count(), 0);
  std::vector<State> todo;
  auto visit = [&](State q) {
    // Marking a state when it is first queued makes the walk end on cyclic automata. Numbers
    // outside the automaton's states are ignored.
    if (q < 0 || static_cast<size_t>(q) >= seen.size() || seen[static_cast<size_t>(q)]) return;
    seen[static_cast<size_t>(q)] = 1;
    todo.push_back(q);
  };
  for (State q : from) visit(q);
  std::set<size_t> out;
  while (!todo.empty()) {
    const State q = todo.back();
    todo.pop_back();
    if (c.is_union_state(q)) {
      auto it = known.find(q);
      // The answer for a union state is kept across secrets, so `known` may only be reused while
      // the completion stays unchanged.
      if (it == known.end()) it = known.emplace(q, c.relied_widening(q)).first;
      out.insert(it->second.begin(), it->second.end());
    }
    for (TransitionId t : a.into(q)) {
      const State* args = a.args(t);
      for (uint32_t j = 0; j < a[t].arity; ++j) visit(args[j]);
    }
  }
  return {out.begin(), out.end()};
}

}  // namespace

std::vector<std::string> honest_agents(const TimbukFile& f, const Completion& c) {
  std::vector<std::string> out;
  const int32_t agt = symbol_of(f, "agt", 1);
  if (agt < 0) return out;
  const Automaton& a = c.automaton();
  std::set<std::string> seen;
  // Only the transitions numbered below initial_transitions() are read, so agents introduced
  // during completion do not count.
  for (size_t t = 0; t < c.initial_transitions(); ++t) {
    const Transition& tr = a[static_cast<TransitionId>(t)];
    if (tr.symbol != agt) continue;
    const State q = a.args(static_cast<TransitionId>(t))[0];
    for (TransitionId u : a.into(q)) {
      // A state of the initial automaton can also be the target of later transitions, so the bound
      // is tested again here.
      if (static_cast<size_t>(u) >= c.initial_transitions() || a[u].arity != 0) continue;
      const std::string& name = f.symbols[static_cast<size_t>(a[u].symbol)];
      if (name != kIntruder && seen.insert(name).second) out.push_back(name);
    }
  }
  return out;
}

std::vector<SecretResult> decide_secrets(const TimbukFile& f, Completion& c, const VerdictInputs& in,
                                         const std::vector<AttackOutcome>& attacks) {
  std::vector<SecretResult> results;
  Automaton& a = c.automaton();
  Intersections& x = c.intersections();
  auto net = f.state_index.find(kIntruderState);
  const std::vector<std::string> agents = honest_agents(f, c);
  std::vector<int32_t> agent_symbols;
  // This list runs parallel to `agents`; a -1 is kept in place so that an index means the same
  // agent in both.
  for (const std::string& n : agents) agent_symbols.push_back(symbol_of(f, n, 0));
  const int32_t agt = symbol_of(f, "agt", 1);
  const bool runs = in.executability == nullptr || in.executability->runs();
  UnionWidening union_widening;

  // The honest agents every state of `states` recognises.
  auto honest_in = [&](const std::vector<State>& states) {
    std::vector<size_t> out;
    for (size_t g = 0; g < agent_symbols.size(); ++g) {
      if (agent_symbols[g] < 0) continue;
      bool all = true;
      // An empty list of states rules nobody out, so it yields the agents with a known symbol. If
      // there are no honest agents, the result is empty whatever the states are.
      for (State q : states) all = all && !a.by_target(agent_symbols[g], q).empty();
      if (all) out.push_back(g);
    }
    return out;
  };

  for (size_t k = 0; k < f.properties.size(); ++k) {
    const PropertyItem& item = f.properties[k];
    const TermNode& decl = f.terms[item.term];
    SecretResult r;
    r.item = k;
    r.rule = item.rule;
    // An item's term needs at least three arguments: the secret, its label and the set. Further
    // arguments are members.
    r.term = term_text(f, decl.args[0]);
    r.label = term_text(f, decl.args[1]);
    // The members: agt(X) with X a variable ranges over the honest agents
    // its states recognise; agt(i) lets the intruder know it.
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
      // Members may be written agt(X) or plain X; one agt layer is removed before looking for a
      // variable or the constant i.
      if (mn.kind == NodeKind::Symbol && mn.name == agt && mn.args.size() == 1) inner = &f.terms[mn.args[0]];
      if (inner->kind == NodeKind::Variable) member_vars.insert(inner->name);
      if (inner->kind == NodeKind::Symbol && inner->args.empty() &&
          f.symbols[static_cast<size_t>(inner->name)] == kIntruder) {
        intruder_member = true;
      }
    }
    const AttackOutcome* attack = nullptr;
    for (const AttackOutcome& o : attacks) {
      if (o.item == k) attack = &o;
    }
    // This moves r into the results, so r must not be used afterwards; each call is followed by a
    // continue or by the end of the loop body.
    auto done = [&](Verdict v, std::string reason) {
      r.verdict = v;
      r.reason = std::move(reason);
      results.push_back(std::move(r));
    };
    // A concrete run settles the secret by itself, so it is taken even when the completion stopped
    // early or some rule does not fire.
    if (attack && attack->found) {
      r.trace = attack->trace;
      r.shares_fresh_value = attack->shares_fresh_value;
      r.shared_value = attack->shared_value;
      r.shared_sessions = attack->shared_sessions;
      done(Verdict::Attack, "");
      continue;
    }
    // Before the fixpoint the automaton may still lack reachable terms, so finding no instance
    // would show nothing.
    if (!in.complete) {
      done(Verdict::NotProved, std::string("the completion stopped (") + outcome_name(in.outcome) +
                                   ") before its fixpoint");
      continue;
    }
    if (!runs) {
      // `runs` can be false only with a non-null executability, so the pointer is valid; front()
      // needs never_fired to be non-empty in that case.
      const size_t dead = in.executability->never_fired.front();
      done(Verdict::DoesNotRun, rule_name(in, dead) + " never fires");
      continue;
    }
    if (intruder_member) {
      r.vacuous = true;
      done(Verdict::Proved, "the intruder is among those allowed to know it");
      continue;
    }
    if (net == f.state_index.end()) {
      done(Verdict::Proved, "");  // no intruder knowledge: nothing is known to it
      continue;
    }
    const size_t rule = static_cast<size_t>(item.rule);
    const FlatTerm& lhs = c.lhs(rule);
    // The secret's term over the rule's slots (its other variables after).
    std::unordered_map<int32_t, int32_t> slots;
    for (size_t s = 0; s < lhs.slot_variable.size(); ++s) slots[lhs.slot_variable[s]] = static_cast<int32_t>(s);
    const FlatTerm t = flatten(f, decl.args[0], &slots);
    const size_t rule_slots = lhs.slot_variable.size();
    // The two vectors have separate lengths, one for the rule's slots and one for the term's,
    // which is why they are bounds-checked separately below.
    std::vector<char> relevant(rule_slots, 0), member_slot(t.slot_variable.size(), 0);
    for (const FlatTerm::Node& n : t.nodes) {
      if (n.kind == NodeKind::Variable && static_cast<size_t>(n.slot) < rule_slots) relevant[static_cast<size_t>(n.slot)] = 1;
    }
    // A member variable matters even when the secret does not contain it, because its states
    // decide whether the session can be honest.
    for (int32_t v : member_vars) {
      auto it = slots.find(v);
      if (it == slots.end()) continue;
      if (static_cast<size_t>(it->second) < rule_slots) relevant[static_cast<size_t>(it->second)] = 1;
      if (static_cast<size_t>(it->second) < member_slot.size()) member_slot[static_cast<size_t>(it->second)] = 1;
    }
    // The instances: the distinct bindings of the rule's matches, found
    // afresh; a binding counts when each member may be honest.
    // Every match while they are few: a variable met twice then gets the
    // intersection of its states. Past kMostMatches, one match per binding
    // of the relevant variables' first occurrences, each variable in the
    // state of its first occurrence alone: a superset of its instances.
    std::set<Binding> bindings;
    bool too_many = false;
    size_t matched = 0;
    auto collect = [&](bool first_only) {
      // first_only is captured by value because the parameter is gone once collect() returns; the
      // other captures outlive the visitor.
      return [&, first_only](const FreshMatch& m) {
        ++matched;
        Binding b(rule_slots);
        for (size_t s = 0; s < rule_slots; ++s) {
          // Slots that do not matter stay empty, so matches that differ only there fall together.
          // If only X is relevant, (X=q1, Y=q2) and (X=q1, Y=q3) make one binding.
          if (!relevant[s] || m.occurrences[s].empty()) continue;
          b[s] = first_only ? std::vector<State>{m.occurrences[s][0]} : merged(m.occurrences[s], {});
        }
        bindings.insert(std::move(b));
        if (bindings.size() > kMostBindings) too_many = true;
        // The first pass gives up at match 10001. The second has no limit on matches, only the one
        // on distinct bindings.
        return !too_many && (first_only || matched <= kMostMatches);
      };
    };
    if (!each_fresh_match(a, x, lhs, collect(false)) && !too_many) {
      uint64_t mask = 0;
      for (size_t s = 0; s < rule_slots && s < 64; ++s) {
        // Relevant slots 0 and 2 give the mask 5. The bound of 64 in the loop keeps the shift
        // defined.
        if (relevant[s]) mask |= uint64_t{1} << s;
      }
      // The first pass left partial results of another form. `matched` starts again too, because
      // it later tells a rule without matches from one whose matches were discarded.
      bindings.clear();
      matched = 0;
      // A second pass that ends early for whatever reason counts as too many, since a partial set
      // of bindings cannot support a proof.
      if (!each_fresh_binding(a, x, lhs, mask, collect(true)) && !too_many) too_many = true;
    }
    if (too_many) {
      done(Verdict::NotProved, "its rule has more than " + std::to_string(kMostBindings) +
                                   " distinct matches, more than are examined");
      continue;
    }
    // These pointers stay valid because `bindings` is not changed from here on.
    std::vector<const Binding*> counted;
    for (const Binding& b : bindings) {
      bool honest = true;
      for (size_t s = 0; s < rule_slots && honest; ++s) {
        if (member_slot.size() > s && member_slot[s] && honest_in(b[s]).empty()) honest = false;
      }
      if (honest) counted.push_back(&b);
    }
    r.instances_counted = counted.size();
    if (!c.widened().empty()) {
      std::vector<State> held;
      for (const Binding* b : counted) {
        for (const std::vector<State>& states : *b) held.insert(held.end(), states.begin(), states.end());
      }
      // This is the widening a proof rests on; it is replaced further down if the intruder's
      // knowledge turns out to meet an instance.
      r.relied_widening = widening_below(c, held, union_widening);
    }
    if (counted.empty()) {
      r.vacuous = true;
      done(Verdict::Proved, matched == 0 ? "its rule never matches, so no instance exists"
                                         : "every session that creates it includes the intruder");
      continue;
    }
    // Each counted instance against the intruder's knowledge: a match of
    // the secret's term at qnet whose states meet the binding's.
    struct Candidate {
      std::vector<TransitionId> run;
      std::vector<TupleId> tuples;
      std::vector<std::string> values;  // per slot
      std::vector<int32_t> steps;
    };
    std::vector<Candidate> candidates;
    size_t found = 0, seen = 0;
    Matcher matcher(a, x, t);
    matcher.at_state(net->second, [&](const Match& m) {
      // Matches are counted whether or not they meet a binding, which bounds the work when few do.
      // Candidates collected before the stop are still used.
      if (++seen > kMostBindings) {
        too_many = true;
        return false;
      }
      for (const Binding* b : counted) {
        Candidate cand;
        cand.values.resize(m.occurrences.size());
        bool meets = true;
        for (size_t s = 0; s < m.occurrences.size() && meets; ++s) {
          if (m.occurrences[s].empty()) continue;
          const std::vector<State> states =
              merged(m.occurrences[s], s < rule_slots ? (*b)[s] : std::vector<State>{});
          if (s < member_slot.size() && member_slot[s]) {
            // For a member a non-empty intersection would not be enough, since the intruder alone
            // might be in it; one honest agent has to be recognised by the states of both sides.
            const std::vector<size_t> g = honest_in(states);
            if (g.empty()) {
              meets = false;
              continue;
            }
            cand.values[s] = agents[g[0]];
            // Taking element 0 is valid because honest_in() returned this agent only after finding
            // such a transition for each state.
            for (State q : states) cand.run.push_back(a.by_target(agent_symbols[g[0]], q)[0]);
            continue;
          }
          const TupleId tu = x.tuple(states);
          if (!x.non_empty(tu)) {
            meets = false;
            continue;
          }
          cand.tuples.push_back(tu);
          cand.values[s] = tuple_term(f, c, tu);
        }
        if (!meets) continue;
        for (TransitionId u : m.used) {
          // Negative entries in m.used are not transition ids and must not enter the run.
          if (u >= 0) cand.run.push_back(u);
        }
        ++found;
        candidates.push_back(std::move(cand));
        // The first binding that meets the match is enough, so a match gives at most one
        // candidate, and instances_found cannot exceed kCandidates.
        break;
      }
      return candidates.size() < kCandidates;
    });
    r.instances_found = found;
    if (candidates.empty()) {
      // This has to come before the proof: among the matches left unexamined there could be one
      // that meets a binding.
      if (too_many) {
        done(Verdict::NotProved, "the secret's term has more than " + std::to_string(kMostBindings) +
                                     " matches in the intruder's knowledge, more than are examined");
        continue;
      }
      // Asked only when a proof is otherwise due: the intruder may lack the secret merely because
      // the model has no rule to open the encryption around it.
      const int u = in.limits ? unopened_for_secret(f, *in.limits, k) : -1;
      if (u >= 0) {
        const UnopenedEncryption& e = in.limits->unopened[static_cast<size_t>(u)];
        done(Verdict::NotProved, "no decryption rule for " + e.key + " at " + rule_name(in, e.rule));
        continue;
      }
      done(Verdict::Proved, "");
      continue;
    }
    for (Candidate& cand : candidates) cand.steps = witness_steps(c, cand.run, cand.tuples);
    // On equal length the earliest candidate wins: with 7, 4 and 4 steps it is the second.
    const Candidate& best = *std::min_element(
        candidates.begin(), candidates.end(),
        [](const Candidate& l, const Candidate& rr) { return l.steps.size() < rr.steps.size(); });
    r.witness = best.steps;
    r.run = best.run;
    if (!c.widened().empty()) {
      // The instance the intruder learns (the states below its run's root)
      // and the states its witness's steps matched and built on.
      std::vector<State> held;
      auto below = [&](TransitionId u) {
        const State* args = a.args(u);
        // Adds the states a transition reads, not the one it leads to.
        held.insert(held.end(), args, args + a[u].arity);
      };
      for (TransitionId u : best.run) below(u);
      for (int32_t id : best.steps) {
        const Step& st = c.steps()[static_cast<size_t>(id)];
        held.insert(held.end(), st.sigma.begin(), st.sigma.end());
        // A step owns the half-open range of transitions from first up to but not including end,
        // so an empty range adds nothing.
        for (TransitionId u = st.first; u < st.end; ++u) below(u);
        for (int32_t e : st.epsilons) held.push_back(a.epsilons()[static_cast<size_t>(e)].to);
      }
      r.relied_widening = widening_below(c, held, union_widening);
    }
    r.instance = instance_text(f, t, best.values);
    std::string reason;
    // Found attacks have already left the loop, so a non-null `attack` here is a search that ended
    // without a run. Even an exhausted search leaves the secret not proved, because it speaks only
    // for configurations within its bounds.
    if (!attack) {
      reason = "no concrete search was run";
    } else if (!attack->bound_hit.empty()) {
      reason = "the search found no run within its bound on " + attack->bound_hit;
    } else {
      reason = "the search found no run; every configuration within its bounds was visited";
    }
    done(Verdict::NotProved, reason);
  }
  return results;
}

}  // namespace velor::check
