#include "simulator/simulator.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>

#include "frontend/failure.h"
#include "queries/utilities.h"

namespace velor {

namespace {

// Which rules a simulator step has to examine.
//
// Examining a rule has effects only through the type-table registrations of
// its two tests, and those need a variable facing a non-variable. A rule
// whose left state is a state term fits no current state term with another
// head, without any effect; when, besides, neither its left message nor the
// knowledge holds a variable, its message test has no effect either. Such a
// rule is not runnable at that step and can be passed over: the result and
// every registration are those of examining all rules.
struct RuleIndex {
  std::vector<size_t> always;  // examined at every step, ascending
  std::unordered_map<Term, std::vector<size_t>, TermHash> by_symbol;  // ascending
};

// Does t hold a variable anywhere (heads included)? memo[id]: -1 unknown.
bool has_var(const TermStore& s, Term t, std::vector<int8_t>& memo) {
  if (memo.size() < s.size()) memo.resize(s.size(), -1);
  if (memo[t.id] >= 0) return memo[t.id] != 0;
  std::vector<Term> stack{t};
  while (!stack.empty()) {
    Term u = stack.back();
    if (memo[u.id] >= 0) {
      stack.pop_back();
      continue;
    }
    if (s.kind(u) == Kind::Var) {
      memo[u.id] = 1;
      stack.pop_back();
      continue;
    }
    bool pending = false, any = false;
    for (Term c : s.children(u)) {
      if (memo[c.id] < 0) {
        stack.push_back(c);
        pending = true;
      } else if (memo[c.id] == 1) {
        any = true;
      }
    }
    if (!pending) {
      memo[u.id] = any ? 1 : 0;
      stack.pop_back();
    }
  }
  return memo[t.id] != 0;
}

// What find_rules_runnable needs across the steps of one simulation.
struct RunnableSearch {
  RunnableSearch(RunContext& ctx, const std::vector<SessionRule>& rules);

  Matcher matcher;
  const std::vector<SessionRule>& rules;
  RuleIndex index;
  std::vector<int8_t> var_memo;
  std::vector<size_t> candidates;  // scratch
  std::vector<Term> heads;         // scratch
};

RunnableSearch::RunnableSearch(RunContext& ctx, const std::vector<SessionRule>& r)
    : matcher(ctx), rules(r) {
  const TermStore& s = ctx.terms;
  for (size_t i = 0; i < rules.size(); ++i) {
    const SessionRule& rule = rules[i];
    if (s.kind(rule.lstate) != Kind::StateFact || has_var(s, rule.lmsg, var_memo)) {
      index.always.push_back(i);
    } else {
      index.by_symbol[s.head(rule.lstate)].push_back(i);
    }
  }
}

// Examines rule i (both tests, then the exclusion) and records it when it is
// runnable. The records come last rule first.
void examine(RunnableSearch& rs, size_t i, const std::vector<Term>& knowledge,
             const std::vector<Term>& states, Term excluded, RunnableRules& out) {
  const SessionRule& rule = rs.rules[i];
  Subst s1 = find_a_term_unifiable(rs.matcher, rule.lstate, states);
  Subst s2 = find_a_term_unifiable(rs.matcher, rule.lmsg, knowledge);
  const TermStore& s = rs.matcher.ctx.terms;
  if (s.kind(rule.lstate) != Kind::StateFact) {
    throw failure("Error function find_rules_runnable: a left state is not a state term");
  }
  if (s.head(rule.lstate) == excluded || s1.empty() || s2.empty()) return;
  out.state_substs.push_back(std::move(s1));
  out.message_substs.push_back(std::move(s2));
  out.rules.push_back(i);
}

RunnableRules find_runnable(RunnableSearch& rs, const std::vector<Term>& knowledge,
                            const std::vector<Term>& states, Term excluded) {
  const TermStore& s = rs.matcher.ctx.terms;
  RunnableRules out;
  bool every_rule = false;
  for (Term k : knowledge) every_rule = every_rule || has_var(s, k, rs.var_memo);
  for (Term e : states) every_rule = every_rule || s.kind(e) != Kind::StateFact;

  if (every_rule) {
    for (size_t i = rs.rules.size(); i-- > 0;) examine(rs, i, knowledge, states, excluded, out);
  } else {
    std::vector<Term>& heads = rs.heads;
    heads.clear();
    for (Term e : states) heads.push_back(s.head(e));
    std::sort(heads.begin(), heads.end());
    heads.erase(std::unique(heads.begin(), heads.end()), heads.end());
    std::vector<size_t>& c = rs.candidates;
    c = rs.index.always;
    for (Term head : heads) {
      auto it = rs.index.by_symbol.find(head);
      if (it != rs.index.by_symbol.end()) c.insert(c.end(), it->second.begin(), it->second.end());
    }
    std::sort(c.begin(), c.end(), std::greater<size_t>());
    c.erase(std::unique(c.begin(), c.end()), c.end());
    for (size_t i : c) examine(rs, i, knowledge, states, excluded, out);
  }
  std::reverse(out.state_substs.begin(), out.state_substs.end());
  std::reverse(out.message_substs.begin(), out.message_substs.end());
  std::reverse(out.rules.begin(), out.rules.end());
  return out;
}

// One simulator call on the current path.
struct StepFrame {
  std::vector<Term> knowledge;
  std::vector<Term> states;
  Term excluded;
  uint64_t hash = 0;
  bool started = false;
  bool on_path = false;
  RunnableRules runnable;
  // Runnable rules [0, next) are still to be run; they run from next - 1 down.
  size_t next = 0;
  // The executions of each runnable rule, by its position among them. While
  // the simulation runs, fired and plain rules are kept last fired first.
  std::vector<std::vector<Execution>> results;
};

// One une_session call on the current path, waiting for its deeper step.
struct SessionFrame {
  size_t rule;  // index in the rules
  size_t pos;   // position among the runnable rules of its step
  Subst sigma;
  Term l0, r0, l1, r1;
};

// Where a failure arose.
enum class Origin {
  kStep,         // in the top simulator step itself
  kSessionOwn,   // in the top session step, before its deeper step
  kSessionDeep,  // in the top session step's deeper step or its extension
};

uint64_t mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  h *= 0xff51afd7ed558ccdull;
  return h ^ (h >> 33);
}

uint64_t triple_hash(const std::vector<Term>& knowledge, const std::vector<Term>& states,
                     Term excluded) {
  uint64_t h = mix(0, excluded.id);
  h = mix(h, knowledge.size());
  for (Term t : knowledge) h = mix(h, t.id);
  h = mix(h, states.size());
  for (Term t : states) h = mix(h, t.id);
  return h;
}

// The simulation as a loop over an explicit stack of frames:
// steps[0], sessions[0], steps[1], sessions[1], ... A session frame only
// waits for the step above it, so between two actions the top frame is a
// step.
struct Simulation {
  Simulation(RunContext& c, const std::vector<SessionRule>& r, bool p, const SimLimits& l)
      : ctx(c),
        rules(r),
        prouve(p),
        limits(l),
        search(c, r),
        nil_knows(c.terms.iknows(c.terms.cst("nil"))),
        proof_excluded(c.terms.cst("brenvale")) {}

  RunContext& ctx;
  const std::vector<SessionRule>& rules;
  const bool prouve;
  const SimLimits limits;
  RunnableSearch search;
  const Term nil_knows;       // iknows(nil): the last rule sent nothing
  const Term proof_excluded;  // excluded below the first step in proof mode
  std::vector<StepFrame> steps;
  std::vector<SessionFrame> sessions;
  std::unordered_multimap<uint64_t, size_t> path;  // triple hash -> step index
  long calls = 0;
  std::vector<Execution> result;
};

// The simulator's limit and the term-depth limit end the run: no branch of the
// exploration may swallow them.
bool never_absorbed(FailureKind k) {
  return k == FailureKind::SimulationLimit || k == FailureKind::NestingTooDeep;
}

bool absorbed(const Simulation& sim, const Failure& f) {
  switch (f.kind()) {
    case FailureKind::SimulationLimit:
    case FailureKind::NestingTooDeep:
      return false;
    case FailureKind::VerificationNotPossible1:
    case FailureKind::VerificationNotPossible2:
    case FailureKind::VerificationNotPossible3:
    case FailureKind::SessionLoops:
      return true;
    default:
      return !sim.prouve;
  }
}

// Is the triple of f the triple of a step on the path?
bool on_path(const Simulation& sim, const StepFrame& f) {
  auto [lo, hi] = sim.path.equal_range(f.hash);
  for (auto it = lo; it != hi; ++it) {
    const StepFrame& g = sim.steps[it->second];
    if (g.excluded == f.excluded && g.knowledge == f.knowledge && g.states == f.states) {
      return true;
    }
  }
  return false;
}

void pop_step(Simulation& sim) {
  StepFrame& top = sim.steps.back();
  if (top.on_path) {
    auto [lo, hi] = sim.path.equal_range(top.hash);
    for (auto it = lo; it != hi; ++it) {
      if (it->second == sim.steps.size() - 1) {
        sim.path.erase(it);
        break;
      }
    }
  }
  sim.steps.pop_back();
}

// Leaves the frames a failure ends, up to the session step that absorbs it;
// rethrows it when it leaves the first step.
void unwind(Simulation& sim, const Failure& f, Origin origin) {
  for (;;) {
    switch (origin) {
      case Origin::kStep:
        pop_step(sim);
        if (sim.sessions.empty()) throw f;
        origin = Origin::kSessionDeep;
        break;
      case Origin::kSessionOwn:
        sim.sessions.pop_back();
        origin = Origin::kStep;
        break;
      case Origin::kSessionDeep:
        if (absorbed(sim, f)) {
          const size_t pos = sim.sessions.back().pos;
          sim.sessions.pop_back();
          sim.steps.back().results[pos].assign(1, Execution{});
          return;
        }
        sim.sessions.pop_back();
        origin = Origin::kStep;
        break;
    }
  }
}

// simulator, steps 1 and 2, after the cycle check (steps below the first).
void start_step(Simulation& sim) {
  StepFrame& top = sim.steps.back();
  top.started = true;
  try {
    top.hash = triple_hash(top.knowledge, top.states, top.excluded);
    if (!sim.sessions.empty() && on_path(sim, top)) throw Failure(FailureKind::SessionLoops);
    sim.path.emplace(top.hash, sim.steps.size() - 1);
    top.on_path = true;
    top.runnable = find_runnable(sim.search, top.knowledge, top.states, top.excluded);
    const size_t n = top.runnable.rules.size();
    if (n == 0) {
      bool ended = std::find(top.knowledge.begin(), top.knowledge.end(), sim.nil_knows) !=
                   top.knowledge.end();
      if (!ended) throw Failure(FailureKind::VerificationNotPossible2);
      top.results.assign(1, std::vector<Execution>(1));
    } else {
      top.results.resize(n);
      top.next = n;
    }
  } catch (const Failure& f) {
    if (never_absorbed(f.kind())) throw;
    unwind(sim, f, Origin::kStep);
  }
}

// une_session for the next runnable rule of the top step: the limit checks,
// steps 1 to 3, and the start of the deeper step.
void start_session(Simulation& sim) {
  if (++sim.calls > sim.limits.max_calls) {
    throw Failure(FailureKind::SimulationLimit,
                  "more than " + std::to_string(sim.limits.max_calls) + " session steps");
  }
  if (static_cast<long>(sim.sessions.size()) + 1 > sim.limits.max_depth) {
    throw Failure(FailureKind::SimulationLimit,
                  "more than " + std::to_string(sim.limits.max_depth) +
                      " nested session steps");
  }
  StepFrame& top = sim.steps.back();
  const size_t pos = --top.next;
  const size_t r = top.runnable.rules[pos];
  const SessionRule& rule = sim.rules[r];
  SessionFrame sf{r, pos,
                  union_listes(top.runnable.state_substs[pos], top.runnable.message_substs[pos]),
                  {}, {}, {}, {}};
  top.runnable.state_substs[pos] = Subst();
  top.runnable.message_substs[pos] = Subst();
  StepFrame deeper;
  try {
    FirstBindings b(sf.sigma);
    sf.l0 = apply_modifications_simulator(sim.ctx, b, rule.lstate);
    sf.r0 = apply_modifications_simulator(sim.ctx, b, rule.rstate);
    sf.l1 = apply_modifications_simulator(sim.ctx, b, rule.lmsg);
    sf.r1 = apply_modifications_simulator(sim.ctx, b, rule.rmsg);
    std::vector<Term> rest = remove_from_l(sim.search.matcher, sf.l0, top.states);
    deeper.states.reserve(rest.size() + 1);
    deeper.states.push_back(sf.r0);
    deeper.states.insert(deeper.states.end(), rest.begin(), rest.end());
  } catch (const Failure& f) {
    if (never_absorbed(f.kind())) throw;
    sim.sessions.push_back(std::move(sf));
    unwind(sim, f, Origin::kSessionOwn);
    return;
  }
  deeper.knowledge.assign(1, sf.r1);
  deeper.excluded = sim.prouve ? sim.proof_excluded : sim.ctx.terms.head(rule.lstate);
  sim.sessions.push_back(std::move(sf));
  sim.steps.push_back(std::move(deeper));
}

// une_session, step 4: every execution of the deeper step gets the fired
// rule in front (at the back while the simulation runs).
void extend(Simulation& sim, std::vector<Execution> x) {
  SessionFrame& sf = sim.sessions.back();
  const SessionRule& rule = sim.rules[sf.rule];
  if (!x.empty()) {
    SessionRule fired{sf.l0, sf.l1, rule.exists, sf.r0, sf.r1, {}};
    try {
      FirstBindings b(sf.sigma);
      fired.secrets.reserve(rule.secrets.size());
      for (const Secret& sec : rule.secrets) {
        fired.secrets.push_back(apply_on_secretIF(sim.ctx, b, sec));
      }
    } catch (const Failure& f) {
      if (never_absorbed(f.kind())) throw;
      unwind(sim, f, Origin::kSessionDeep);
      return;
    }
    for (Execution& e : x) {
      e.fired.push_back(fired);
      e.sent.push_back(sf.r1);
      e.plain.push_back(rule);
    }
  }
  const size_t pos = sf.pos;
  sim.sessions.pop_back();
  sim.steps.back().results[pos] = std::move(x);
}

// simulator, step 3: the executions of the runnable rules in rule order.
void finish_step(Simulation& sim) {
  std::vector<Execution> x;
  std::vector<std::vector<Execution>>& parts = sim.steps.back().results;
  if (parts.size() == 1) {
    x = std::move(parts[0]);
  } else {
    size_t total = 0;
    for (const auto& p : parts) total += p.size();
    x.reserve(total);
    for (auto& p : parts) {
      for (Execution& e : p) x.push_back(std::move(e));
    }
  }
  pop_step(sim);
  if (sim.sessions.empty()) {
    sim.result = std::move(x);
  } else {
    extend(sim, std::move(x));
  }
}

std::vector<Execution> simulate(Simulation& sim, const std::vector<Term>& knowledge,
                                const std::vector<Term>& states) {
  StepFrame first;
  first.knowledge = knowledge;
  first.states = states;
  first.excluded = sim.ctx.terms.cst("tavio");
  sim.steps.push_back(std::move(first));
  while (!sim.steps.empty()) {
    StepFrame& top = sim.steps.back();
    if (!top.started) {
      start_step(sim);
    } else if (top.next > 0) {
      start_session(sim);
    } else {
      finish_step(sim);
    }
  }
  for (Execution& e : sim.result) {
    std::reverse(e.fired.begin(), e.fired.end());
    std::reverse(e.plain.begin(), e.plain.end());
  }
  return std::move(sim.result);
}

}  // namespace

RunnableRules find_rules_runnable(RunContext& ctx, const std::vector<SessionRule>& rules,
                                  const std::vector<Term>& knowledge,
                                  const std::vector<Term>& states, Term excluded) {
  RunnableSearch search(ctx, rules);
  return find_runnable(search, knowledge, states, excluded);
}

std::vector<Execution> run_simulator(RunContext& ctx, const std::vector<SessionRule>& rules,
                                     const std::vector<Term>& knowledge,
                                     const std::vector<Term>& states, bool prouve,
                                     const SimLimits& limits) {
  Simulation sim(ctx, rules, prouve, limits);
  return simulate(sim, knowledge, states);
}

}  // namespace velor
