#include "simulator/simulator.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/failure.h"
#include "core/hash_mix.h"
#include "core/sentinel_names.h"
#include "core/utilities.h"
#include "simulator/runnable_index.h"

namespace velor {

namespace {

// What find_rules_runnable needs across the steps of one simulation.
struct RunnableSearch {
  RunnableSearch(RunContext& ctx, const std::vector<SessionRule>& r)
      : matcher(ctx), rules(r), index(ctx, r, matcher.start) {}

  Matcher matcher;
  const std::vector<SessionRule>& rules;
  RunnableIndex index;
  std::vector<size_t> candidates;  // scratch
};

// Examines rule i (both tests, then the exclusion) and records it when it is
// runnable. The records come last rule first.
void examine(RunnableSearch& rs, size_t i, const std::vector<Term>& knowledge,
             const std::vector<Term>& states, Term excluded, RunnableRules& out) {
  const SessionRule& rule = rs.rules[i];
  Subst s1 = find_a_term_unifiable(rs.matcher, rule.lstate, states);
  Subst s2;
  if (!s1.empty()) {
    s2 = find_a_term_unifiable(rs.matcher, rule.lmsg, knowledge);
  } else {
    // Not runnable; only the registrations of the message test remain.
    for (Term k : knowledge) {
      if (session_fits(rs.matcher, rule.lmsg, k)) break;
    }
  }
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
  RunnableRules out;
  if (rs.index.candidates(knowledge, states, &rs.candidates)) {
    for (size_t i : rs.candidates) examine(rs, i, knowledge, states, excluded, out);
  } else {
    for (size_t i = rs.rules.size(); i-- > 0;) examine(rs, i, knowledge, states, excluded, out);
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
  // The branch of each runnable rule, by its position among them: a node,
  // kEnd for the empty execution, or kNone when the rule gave no execution.
  std::vector<uint32_t> results;
};

constexpr uint32_t kEnd = ExecutionTree::kEnd;
constexpr uint32_t kNone = UINT32_MAX - 1;

// One session_step call on the current path, waiting for its deeper step.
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

uint64_t mix(uint64_t h, uint64_t v) { return hash_mix(hash_combine(h, v)); }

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
  Simulation(RunContext& c, const std::vector<SessionRule>& r, Mode m, const SimLimits& l)
      : ctx(c),
        rules(r),
        proof_mode(m == Mode::Proof),
        limits(l),
        search(c, r),
        first_term(c.terms.size()),
        nil_knows(c.terms.iknows(c.terms.cst("nil"))),
        proof_excluded(c.terms.cst(kOpenState)) {}

  RunContext& ctx;
  const std::vector<SessionRule>& rules;
  const bool proof_mode;
  const SimLimits limits;
  RunnableSearch search;
  const size_t first_term;  // the size of the term store when it started
  // Per term id: its number of nodes as a tree, capped at max_nodes + 1;
  // 0 when not known yet.
  std::vector<uint32_t> tree_nodes;
  const Term nil_knows;       // iknows(nil): the last rule sent nothing
  const Term proof_excluded;  // excluded below the first step in proof mode
  std::vector<StepFrame> steps;
  std::vector<SessionFrame> sessions;
  std::unordered_multimap<uint64_t, size_t> path;  // triple hash -> step index
  long calls = 0;
  ExecutionTree tree;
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
      return !sim.proof_mode;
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
          sim.steps.back().results[pos] = kEnd;
          return;
        }
        sim.sessions.pop_back();
        origin = Origin::kStep;
        break;
    }
  }
}

// The number of nodes of t as a tree, capped at limit + 1 (limit < 2^32 - 1).
uint64_t tree_nodes(Simulation& sim, Term t, uint64_t limit) {
  const TermStore& s = sim.ctx.terms;
  std::vector<uint32_t>& memo = sim.tree_nodes;
  if (memo.size() < s.size()) memo.resize(s.size(), 0);
  if (memo[t.id] != 0) return memo[t.id];
  std::vector<Term> stack{t};
  while (!stack.empty()) {
    const Term u = stack.back();
    if (memo[u.id] != 0) {
      stack.pop_back();
      continue;
    }
    uint64_t n = 1;
    bool pending = false;
    for (Term c : s.children(u)) {
      if (memo[c.id] == 0) {
        stack.push_back(c);
        pending = true;
      } else {
        n += memo[c.id];
      }
    }
    if (pending) continue;
    memo[u.id] = static_cast<uint32_t>(std::min(n, limit + 1));
    stack.pop_back();
  }
  return memo[t.id];
}

void check_size(Simulation& sim, Term t) {
  const uint64_t limit = std::min<uint64_t>(sim.limits.max_nodes, UINT32_MAX - 2);
  if (tree_nodes(sim, t, limit) > limit) {
    throw Failure(FailureKind::SimulationLimit,
                  "a state or message of more than " + std::to_string(limit) + " nodes");
  }
}

// A step starts: below the first, a step whose triple is already on the path
// fails (the session loops); then the rules runnable from its triple.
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
      top.results.assign(1, kEnd);
    } else {
      top.results.assign(n, kNone);
      top.next = n;
    }
  } catch (const Failure& f) {
    if (never_absorbed(f.kind())) throw;
    unwind(sim, f, Origin::kStep);
  }
}

// session_step for the next runnable rule of the top step: the limit checks;
// the rule instantiated by its bindings, the resulting state in place of the
// state it fits; and the start of the deeper step.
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
  if (static_cast<long>(sim.ctx.terms.size() - sim.first_term) > sim.limits.max_terms) {
    throw Failure(FailureKind::SimulationLimit,
                  "more than " + std::to_string(sim.limits.max_terms) + " terms built");
  }
  StepFrame& top = sim.steps.back();
  const size_t pos = --top.next;
  const size_t r = top.runnable.rules[pos];
  const SessionRule& rule = sim.rules[r];
  SessionFrame sf{r, pos,
                  union_substitutions(top.runnable.state_substs[pos], top.runnable.message_substs[pos]),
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
    check_size(sim, sf.r0);
    check_size(sim, sf.r1);
    std::vector<Term> rest = remove_fitting(sim.search.matcher, sf.l0, top.states);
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
  deeper.excluded = sim.proof_mode ? sim.proof_excluded : sim.ctx.terms.head(rule.lstate);
  sim.sessions.push_back(std::move(sf));
  sim.steps.push_back(std::move(deeper));
}

// The end of a session step: every execution of the deeper step (its branches
// `x`) gets the fired rule in front: one node over them.
void extend(Simulation& sim, std::vector<uint32_t> x) {
  SessionFrame& sf = sim.sessions.back();
  const SessionRule& rule = sim.rules[sf.rule];
  uint32_t branch = kNone;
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
    ExecutionTree& t = sim.tree;
    if (t.nodes.size() >= kNone || t.branches.size() + x.size() >= UINT32_MAX) {
      throw Failure(FailureKind::SimulationLimit, "too many executions");
    }
    branch = static_cast<uint32_t>(t.nodes.size());
    t.nodes.push_back(ExecutionTree::Node{std::move(fired), sf.r1, sf.rule,
                                          static_cast<uint32_t>(t.branches.size()),
                                          static_cast<uint32_t>(x.size())});
    t.branches.insert(t.branches.end(), x.begin(), x.end());
  }
  const size_t pos = sf.pos;
  sim.sessions.pop_back();
  sim.steps.back().results[pos] = branch;
}

// The end of a step: the executions of its runnable rules, in rule order.
void finish_step(Simulation& sim) {
  std::vector<uint32_t> x;
  for (uint32_t b : sim.steps.back().results) {
    if (b != kNone) x.push_back(b);
  }
  pop_step(sim);
  if (sim.sessions.empty()) {
    sim.tree.roots = std::move(x);
  } else {
    extend(sim, std::move(x));
  }
}

ExecutionTree simulate(Simulation& sim, const std::vector<Term>& knowledge,
                       const std::vector<Term>& states) {
  StepFrame first;
  first.knowledge = knowledge;
  first.states = states;
  first.excluded = sim.ctx.terms.cst(kFirstStepExcludedState);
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
  return std::move(sim.tree);
}

}  // namespace

RunnableRules find_rules_runnable(RunContext& ctx, const std::vector<SessionRule>& rules,
                                  const std::vector<Term>& knowledge,
                                  const std::vector<Term>& states, Term excluded) {
  RunnableSearch search(ctx, rules);
  return find_runnable(search, knowledge, states, excluded);
}

Execution ExecutionTree::execution(const std::vector<uint32_t>& path,
                                   const std::vector<SessionRule>& rules) const {
  Execution e;
  e.fired.reserve(path.size());
  e.plain.reserve(path.size());
  e.sent.reserve(path.size());
  for (uint32_t n : path) {
    e.fired.push_back(nodes[n].fired);
    e.plain.push_back(rules[nodes[n].rule]);
  }
  for (size_t k = path.size(); k-- > 0;) e.sent.push_back(nodes[path[k]].sent);
  return e;
}

std::vector<Execution> ExecutionTree::all(const std::vector<SessionRule>& rules) const {
  std::vector<Execution> out;
  for_each_execution([&](const std::vector<uint32_t>& path) {
    out.push_back(execution(path, rules));
    return true;
  });
  return out;
}

ExecutionTree simulate_sessions(RunContext& ctx, const std::vector<SessionRule>& rules,
                                const std::vector<Term>& knowledge,
                                const std::vector<Term>& states, Mode mode,
                                const SimLimits& limits) {
  Simulation sim(ctx, rules, mode, limits);
  return simulate(sim, knowledge, states);
}

std::vector<Execution> run_simulator(RunContext& ctx, const std::vector<SessionRule>& rules,
                                     const std::vector<Term>& knowledge,
                                     const std::vector<Term>& states, Mode mode,
                                     const SimLimits& limits) {
  return simulate_sessions(ctx, rules, knowledge, states, mode, limits).all(rules);
}

}  // namespace velor
