/*
 * Searches the honest session depth first and reports how far it can go, then explains which rules
 * fail at the point where an execution stops. The search keeps its own stack of frames, each
 * holding the states and knowledge after one more fired rule, and copies the chain whenever it
 * grows longer than before. The second function rebuilds the states from such a chain and
 * instantiates every rule runnable there to collect the failures. Both work on the caller's
 * context with its streams diverted.
 */
#include "explain/session_replay.h"

#include <sstream>
#include <vector>

#include "core/utilities.h"
#include "simulator/sim_limits.h"
#include "simulator/simulator.h"

namespace velor {

namespace {

// One node of the search: the situation reached, and a cursor over the rules that can continue
// from it.
struct Frame {
  std::vector<Term> states, knowledge;
  Term excluded;
  RunnableRules runnable;
  size_t next = 0;  // runnable rules left to try, tried from the last
  // The rule fired to reach this frame, as it fired.
  size_t rule = 0;
  SessionRule fired;
};

// Points the run's streams at a sink for the life of the object.
class Silenced {
 public:
  // The old values are saved before the body replaces them. The byte count restarts at zero for
  // the replay and is put back afterwards.
  explicit Silenced(RunContext& ctx)
      : ctx_(ctx), out_(ctx.out), err_(ctx.err), bytes_(ctx.simulator.diagnostic_bytes) {
    ctx.out = &sink_;
    ctx.err = &sink_;
    ctx.simulator.diagnostic_bytes = 0;
  }
  // Restoring in the destructor covers early returns and exceptions as well as the normal end.
  ~Silenced() {
    ctx_.out = out_;
    ctx_.err = err_;
    ctx_.simulator.diagnostic_bytes = bytes_;
  }
  Silenced(const Silenced&) = delete;
  Silenced& operator=(const Silenced&) = delete;
  std::ostringstream& sink() { return sink_; }

 private:
  RunContext& ctx_;
  std::ostream* out_;
  std::ostream* err_;
  size_t bytes_;
  std::ostringstream sink_;
};

}  // namespace

SessionReplay replay_session(RunContext& ctx, const PipelineTrace& trace, bool prouve,
                             size_t max_steps) {
  SessionReplay out;
  Silenced quiet(ctx);
  const std::vector<SessionRule>& rules = trace.session_rules;
  TermStore& s = ctx.terms;
  std::vector<Frame> frames;
  auto open = [&](Frame f) {
    try {
      f.runnable = find_rules_runnable(ctx, rules, f.knowledge, f.states, f.excluded);
    } catch (const Failure&) {
      // With no runnable rules the frame is still pushed, so the step that led here counts towards
      // the deepest chain.
      f.runnable = RunnableRules{};
    }
    f.next = f.runnable.rules.size();
    frames.push_back(std::move(f));
    // The first frame has no fired rule, so three frames mean two steps. The strict comparison
    // keeps the first chain found among those of equal length.
    if (frames.size() - 1 > out.deepest.fired.size()) {
      Execution e;
      for (size_t k = 1; k < frames.size(); ++k) {
        e.fired.push_back(frames[k].fired);
        e.plain.push_back(rules[frames[k].rule]);
        e.sent.insert(e.sent.begin(), frames[k].fired.rmsg);
      }
      out.deepest = std::move(e);
    }
  };
  Frame first;
  for (const SessionRule& r : trace.initial_session_rules) first.states.push_back(r.lstate);
  first.knowledge.push_back(s.iknows(s.cst("start")));
  first.excluded = s.cst("tavio");
  open(std::move(first));
  size_t steps = 0;
  // Taken after the first frame is opened, so the limit counts only terms built by the walk
  // itself.
  const size_t first_term = s.size();
  while (!frames.empty() && steps < max_steps &&
         s.size() - first_term <= static_cast<size_t>(kMaxSimulationTerms)) {
    // This reference points into the vector, and opening a deeper frame may reallocate it, so it
    // must not be used after that call.
    Frame& top = frames.back();
    if (top.next == 0 || static_cast<long>(frames.size()) > kMaxNestedSessions) {
      frames.pop_back();
      continue;
    }
    ++steps;
    // The cursor moves before the rule is tried, so a failing rule is not tried again. With three
    // runnable rules the positions are 2, 1, 0.
    const size_t pos = --top.next;
    const size_t r = top.runnable.rules[pos];
    const SessionRule& rule = rules[r];
    Frame deeper;
    deeper.rule = r;
    try {
      const Subst sigma =
          union_substitutions(top.runnable.state_substs[pos], top.runnable.message_substs[pos]);
      const Term l0 = apply_modifications_simulator(ctx, sigma, rule.lstate);
      const Term r0 = apply_modifications_simulator(ctx, sigma, rule.rstate);
      const Term l1 = apply_modifications_simulator(ctx, sigma, rule.lmsg);
      const Term r1 = apply_modifications_simulator(ctx, sigma, rule.rmsg);
      deeper.fired = SessionRule{l0, l1, rule.exists, r0, r1, {}};
      deeper.states.push_back(r0);
      for (Term t : remove_fitting(ctx, l0, top.states)) deeper.states.push_back(t);
      deeper.knowledge.push_back(r1);
    } catch (const Failure& f) {
      if (f.kind() == FailureKind::NestingTooDeep) {
        out.too_deep.found = true;
        // With only the first frame on the stack this is 1, the first step of the session.
        out.too_deep.depth = frames.size();
        out.too_deep.rule = r;
        return out;
      }
      // Any other failure rules out just this candidate; the frame stays and its next rule is
      // tried.
      continue;
    }
    deeper.excluded = prouve ? s.cst("brenvale") : s.head(rule.lstate);
    open(std::move(deeper));
  }
  return out;
}

std::vector<BlockedRule> blocked_rules(RunContext& ctx, const PipelineTrace& trace,
                                       const Execution& e, bool prouve) {
  std::vector<BlockedRule> out;
  if (e.fired.empty() || e.sent.empty()) return out;
  TermStore& s = ctx.terms;
  Silenced quiet(ctx);
  std::ostringstream& sink = quiet.sink();
  try {
    std::vector<Term> states;
    for (const SessionRule& r : trace.initial_session_rules) states.push_back(r.lstate);
    // The states are recomputed by applying the fired rules in order, with the same replacement of
    // states as in the replay but without any search.
    for (const SessionRule& f : e.fired) {
      std::vector<Term> next{f.rstate};
      for (Term t : remove_fitting(ctx, f.lstate, states)) next.push_back(t);
      states = std::move(next);
    }
    const Term excluded = prouve ? s.cst("brenvale") : s.head(e.fired.back().lstate);
    // Sent messages are stored newest first, so the front one is the last message.
    RunnableRules runnable =
        find_rules_runnable(ctx, trace.session_rules, {e.sent.front()}, states, excluded);
    for (size_t pos = runnable.rules.size(); pos-- > 0;) {
      const SessionRule& rule = trace.session_rules[runnable.rules[pos]];
      // Emptied for each rule, so that the text read after a failure comes from this rule alone.
      sink.str("");
      try {
        const Subst sigma =
            union_substitutions(runnable.state_substs[pos], runnable.message_substs[pos]);
        // The terms are discarded; only whether building them throws matters. Secrets are tried
        // too, which the replay does not do.
        for (Term t : {rule.lstate, rule.rstate, rule.lmsg, rule.rmsg}) {
          apply_modifications_simulator(ctx, sigma, t);
        }
        for (const Secret& sec : rule.secrets) instantiate_secret(ctx, sigma, sec);
      } catch (const Failure& f) {
        BlockedRule b{runnable.rules[pos], f.kind(), {}};
        // The simulator writes "\n\n" X "\n\n" and the bindings.
        std::istringstream lines(sink.str());
        std::string l;
        while (std::getline(lines, l)) {
          if (!l.empty()) {
            b.unbound = l;
            break;
          }
        }
        out.push_back(std::move(b));
      }
    }
  } catch (const Failure&) {
    // The states cannot be rebuilt: nothing to say about the rules.
  }
  return out;
}

}  // namespace velor
