#include "simulator/simulator.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <queue>
#include <span>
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

// Rules with the same left state and left message, by class: the members of
// each class in rule order, and the class of each rule. A class's last rule
// stands for it in the index. The members of all classes are held in one
// array, class after class.
struct RuleCopies {
  explicit RuleCopies(const std::vector<SessionRule>& rules) : class_of(rules.size()) {
    // The rules by left sides (then by position), so that copies are adjacent.
    std::vector<std::pair<uint64_t, uint32_t>> by_left(rules.size());
    for (size_t i = 0; i < rules.size(); ++i) {
      by_left[i] = {(static_cast<uint64_t>(rules[i].lstate.id) << 32) | rules[i].lmsg.id,
                    static_cast<uint32_t>(i)};
    }
    std::sort(by_left.begin(), by_left.end());
    flat.reserve(rules.size());
    for (size_t k = 0; k < by_left.size(); ++k) {
      if (k == 0 || by_left[k].first != by_left[k - 1].first) starts.push_back(flat.size());
      class_of[by_left[k].second] = static_cast<uint32_t>(starts.size() - 1);
      flat.push_back(by_left[k].second);
    }
    starts.push_back(flat.size());
    for (size_t c = 0; c + 1 < starts.size(); ++c) tops.push_back(flat[starts[c + 1] - 1]);
    std::sort(tops.begin(), tops.end());
    tops_last_first.assign(tops.rbegin(), tops.rend());
  }
  // The members of class c, in rule order.
  std::span<const size_t> members(uint32_t c) const {
    return {flat.data() + starts[c], starts[c + 1] - starts[c]};
  }
  std::vector<uint32_t> class_of;
  std::vector<size_t> flat;             // the members of every class
  std::vector<size_t> starts;           // class c's are flat[starts[c], starts[c + 1])
  std::vector<size_t> tops;             // the last rule of each class, in rule order
  std::vector<size_t> tops_last_first;  // the same, last first
};

// What find_rules_runnable needs across the steps of one simulation.
struct RunnableSearch {
  RunnableSearch(RunContext& ctx, const std::vector<SessionRule>& r, const SimLimits& l)
      : matcher(ctx), rules(r), copies(r), index(ctx, r, copies.tops, matcher.start), limits(l) {}

  Matcher matcher;
  const std::vector<SessionRule>& rules;
  RuleCopies copies;
  RunnableIndex index;
  const SimLimits limits;
  std::vector<size_t> candidates;  // scratch
};

void check_matching(const RunnableSearch& rs) {
  if (rs.matcher.work > rs.limits.max_matching) {
    throw Failure(FailureKind::MatchingLimit,
                  "more than " + std::to_string(rs.limits.max_matching) + " matching steps");
  }
}

// A runnable rule with its two substitutions.
struct Runnable {
  size_t rule;
  Subst s1, s2;
};

// Examines rule i (both tests, then the exclusion); true when it is
// runnable, with its substitutions in *out.
bool examine(RunnableSearch& rs, size_t i, const std::vector<Term>& knowledge,
             const std::vector<Term>& states, Term excluded, Runnable* out) {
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
  check_matching(rs);
  const TermStore& s = rs.matcher.ctx.terms;
  if (s.kind(rule.lstate) != Kind::StateFact) {
    throw failure("Error function find_rules_runnable: a left state is not a state term");
  }
  if (s.head(rule.lstate) == excluded || s1.empty() || s2.empty()) return false;
  *out = Runnable{i, std::move(s1), std::move(s2)};
  return true;
}

// The rules are examined from the last to the first. A class of copies is
// examined at its last rule; its other rules take that result as long as no
// type answer has changed since (the matcher's epoch), and from the first
// change on, each of its rules not yet passed is examined in its own turn.
RunnableRules find_runnable(RunnableSearch& rs, const std::vector<Term>& knowledge,
                            const std::vector<Term>& states, Term excluded) {
  const std::vector<size_t>& list = rs.index.candidates(knowledge, states, &rs.candidates)
                                        ? rs.candidates
                                        : rs.copies.tops_last_first;
  std::vector<Runnable> found;
  struct Open {
    uint32_t cls;
    size_t top;
    long result;  // index in `found`, or -1 when the class's rules are not runnable
  };
  std::vector<Open> open;
  std::priority_queue<size_t> alone;  // copies to examine in their own turn
  // The copies of o's class from its k-th rule on (its last rule excepted)
  // take its result; with `rest`, the ones before are examined in their turn.
  auto share = [&](const Open& o, size_t k, bool rest) {
    const std::span<const size_t> m = rs.copies.members(o.cls);
    if (o.result >= 0) {
      for (size_t j = k; j + 1 < m.size(); ++j) {
        const Runnable& r = found[static_cast<size_t>(o.result)];
        found.push_back(Runnable{m[j], r.s1, r.s2});
      }
    }
    if (rest) {
      for (size_t j = 0; j < k; ++j) alone.push(m[j]);
    }
  };
  // The position in o's class of its first rule after rule i.
  auto after = [&](const Open& o, size_t i) {
    const std::span<const size_t> m = rs.copies.members(o.cls);
    return static_cast<size_t>(std::upper_bound(m.begin(), m.end(), i) - m.begin());
  };
  size_t next = 0;
  while (next < list.size() || !alone.empty()) {
    const bool own_turn = !alone.empty() && (next == list.size() || alone.top() > list[next]);
    const size_t i = own_turn ? alone.top() : list[next];
    if (own_turn) {
      alone.pop();
    } else {
      ++next;
    }
    const uint32_t epoch = rs.matcher.epoch;
    Runnable r;
    long result = -1;
    if (examine(rs, i, knowledge, states, excluded, &r)) {
      result = static_cast<long>(found.size());
      found.push_back(std::move(r));
    }
    const uint32_t cls = rs.copies.class_of[i];
    const bool copies = !own_turn && rs.copies.members(cls).size() > 1;
    if (rs.matcher.epoch != epoch) {
      // A type answer changed while rule i was examined: the copies passed
      // before it keep the results of their class, the others get their own.
      for (const Open& o : open) share(o, after(o, i), true);
      open.clear();
      if (copies) share(Open{cls, i, -1}, rs.copies.members(cls).size() - 1, true);
    } else if (copies) {
      open.push_back(Open{cls, i, result});
    }
  }
  for (const Open& o : open) share(o, 0, false);
  std::sort(found.begin(), found.end(),
            [](const Runnable& a, const Runnable& b) { return a.rule < b.rule; });
  RunnableRules out;
  out.state_substs.reserve(found.size());
  out.message_substs.reserve(found.size());
  out.rules.reserve(found.size());
  for (Runnable& r : found) {
    out.state_substs.push_back(std::move(r.s1));
    out.message_substs.push_back(std::move(r.s2));
    out.rules.push_back(r.rule);
  }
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
  // Tree nodes of l0, r0, l1 and r1 of this session step and of every one
  // below it on the path.
  uint64_t path_nodes = 0;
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
        search(c, r, l),
        first_term(c.terms.size()),
        nil_knows(c.terms.iknows(c.terms.cst("nil"))),
        proof_excluded(c.terms.cst(kOpenState)),
        rule_steps(r.size(), 0) {}

  RunContext& ctx;
  const std::vector<SessionRule>& rules;
  const bool proof_mode;
  const SimLimits limits;
  RunnableSearch search;
  const size_t first_term;  // the size of the term store when it started
  // Per term id: its number of nodes as a tree, capped at max_nodes + 1;
  // 0 when not known yet.
  std::vector<uint32_t> tree_nodes;
  std::vector<Term> tree_stack;  // scratch of tree_nodes
  const Term nil_knows;       // iknows(nil): the last rule sent nothing
  const Term proof_excluded;  // excluded below the first step in proof mode
  std::vector<uint64_t> rule_steps;  // per rule, instantiation_steps (0: not known yet)
  std::vector<StepFrame> steps;
  std::vector<SessionFrame> sessions;
  std::unordered_multimap<uint64_t, size_t> path;  // triple hash -> step index
  long calls = 0;
  ExecutionTree tree;
};

// The simulator's limit and the term-depth limit end the run: no branch of the
// exploration may swallow them.
bool never_absorbed(FailureKind k) {
  return k == FailureKind::SimulationLimit || k == FailureKind::MatchingLimit ||
         k == FailureKind::NestingTooDeep || k == FailureKind::TranslationTimeout ||
         k == FailureKind::OutOfMemory;
}

bool absorbed(const Simulation& sim, const Failure& f) {
  switch (f.kind()) {
    case FailureKind::SimulationLimit:
    case FailureKind::MatchingLimit:
    case FailureKind::NestingTooDeep:
    case FailureKind::TranslationTimeout:
    case FailureKind::OutOfMemory:
      return false;
    case FailureKind::RuleNotInstantiable:
    case FailureKind::SessionStuck:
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
  std::vector<Term>& stack = sim.tree_stack;
  stack.assign(1, t);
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

// The tree nodes of t, capped just above the node limit of one term.
uint64_t nodes(Simulation& sim, Term t) {
  return tree_nodes(sim, t, std::min<uint64_t>(sim.limits.max_nodes, UINT32_MAX - 2));
}

void check_size(Simulation& sim, Term t) {
  const uint64_t limit = std::min<uint64_t>(sim.limits.max_nodes, UINT32_MAX - 2);
  if (nodes(sim, t) > limit) {
    throw Failure(FailureKind::SimulationLimit,
                  "a state or message of more than " + std::to_string(limit) + " nodes");
  }
}

// Instantiating rule r visits the nodes of its four terms.
uint64_t instantiation_steps(Simulation& sim, size_t r) {
  uint64_t& cost = sim.rule_steps[r];
  if (cost == 0) {
    const SessionRule& rule = sim.rules[r];
    cost = 1 + nodes(sim, rule.lstate) + nodes(sim, rule.rstate) + nodes(sim, rule.lmsg) +
           nodes(sim, rule.rmsg);
  }
  return cost;
}

// A step starts: below the first, a step whose triple is already on the path
// fails (the session loops); then the rules runnable from its triple.
void start_step(Simulation& sim) {
  StepFrame& top = sim.steps.back();
  top.started = true;
  try {
    sim.search.matcher.work += top.knowledge.size() + top.states.size();
    top.hash = triple_hash(top.knowledge, top.states, top.excluded);
    if (!sim.sessions.empty() && on_path(sim, top)) throw Failure(FailureKind::SessionLoops);
    sim.path.emplace(top.hash, sim.steps.size() - 1);
    top.on_path = true;
    top.runnable = find_runnable(sim.search, top.knowledge, top.states, top.excluded);
    const size_t n = top.runnable.rules.size();
    if (n == 0) {
      bool ended = std::find(top.knowledge.begin(), top.knowledge.end(), sim.nil_knows) !=
                   top.knowledge.end();
      if (!ended) throw Failure(FailureKind::SessionStuck);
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
  sim.ctx.poll_bounds();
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
  const size_t r = top.runnable.rules[top.next - 1];
  sim.search.matcher.work += instantiation_steps(sim, r);
  check_matching(sim.search);
  const size_t pos = --top.next;
  const SessionRule& rule = sim.rules[r];
  SessionFrame sf{r, pos,
                  union_substitutions(top.runnable.state_substs[pos], top.runnable.message_substs[pos]),
                  {}, {}, {}, {}};
  sim.search.matcher.work += sf.sigma.size();
  if (pos == 0) {
    // Every runnable rule of the step has started: its bindings are all
    // taken, and a deep path holds one such step per level.
    top.runnable = RunnableRules();
  } else {
    top.runnable.state_substs[pos] = Subst();
    top.runnable.message_substs[pos] = Subst();
  }
  StepFrame deeper;
  try {
    FirstBindings b(sf.sigma);
    sf.l0 = apply_modifications_simulator(sim.ctx, b, rule.lstate);
    sf.r0 = apply_modifications_simulator(sim.ctx, b, rule.rstate);
    sf.l1 = apply_modifications_simulator(sim.ctx, b, rule.lmsg);
    sf.r1 = apply_modifications_simulator(sim.ctx, b, rule.rmsg);
    check_size(sim, sf.r0);
    check_size(sim, sf.r1);
    sf.path_nodes = (sim.sessions.empty() ? 0 : sim.sessions.back().path_nodes) +
                    nodes(sim, sf.l0) + nodes(sim, sf.r0) + nodes(sim, sf.l1) + nodes(sim, sf.r1);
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
        fired.secrets.push_back(instantiate_secret(sim.ctx, b, sec));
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
                                          static_cast<uint32_t>(x.size()), sf.path_nodes});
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
  // A path takes a step and a session frame a level: room for as many
  // levels as there are rules (a chain of rules goes that deep) within the
  // bound, so that a deep path does not move its frames (old and new copies
  // at once) on the way down. Deeper paths grow them as needed.
  const size_t levels =
      std::min<size_t>(sim.rules.size(), static_cast<size_t>(std::max(sim.limits.max_depth, 0L))) + 1;
  sim.steps.reserve(levels);
  sim.sessions.reserve(levels);
  StepFrame first;
  first.knowledge = knowledge;
  first.states = states;
  first.excluded = sim.ctx.terms.cst(kFirstStepExcludedState);
  sim.steps.push_back(std::move(first));
  sim.tree.max_session_nodes = sim.limits.max_session_nodes;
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
  RunnableSearch search(ctx, rules, SimLimits{});
  return find_runnable(search, knowledge, states, excluded);
}

Execution ExecutionTree::execution(const std::vector<uint32_t>& path,
                                   const std::vector<SessionRule>& rules) const {
  if (!path.empty() && nodes[path.back()].path_nodes > max_session_nodes) {
    throw Failure(FailureKind::SessionTooLarge,
                  "an execution whose states and messages hold more than " +
                      std::to_string(max_session_nodes) + " nodes");
  }
  return any_execution(path, rules);
}

Execution ExecutionTree::any_execution(const std::vector<uint32_t>& path,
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
    out.push_back(any_execution(path, rules));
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
