#include "check/ground_rewriter.h"

#include <map>
#include <set>

namespace velor::check {

namespace {

// The rewriter's own reading of the intruder: the symbols it composes
// freely (transitions f(qnet, ..., qnet) -> qnet of the file).
std::set<int32_t> composed_symbols(const TimbukFile& f) {
  std::set<int32_t> out;
  const auto net = f.state_index.find("qnet");
  if (net == f.state_index.end()) return out;
  for (const FlatTransition& t : f.transitions) {
    if (t.target != net->second || t.args.empty()) continue;
    bool all = true;
    for (int32_t a : t.args) all = all && a == net->second;
    if (all) out.insert(t.symbol);
  }
  return out;
}

using Binding = std::map<int32_t, PlainTerm>;

// Whether pattern `p` of the file matches ground `g`, extending `b`.
bool match(const TimbukFile& f, TermId p, const PlainTerm& g, Binding& b) {
  const TermNode& n = f.terms[p];
  if (n.kind == NodeKind::Variable) {
    const auto it = b.find(n.name);
    if (it != b.end()) return it->second == g;
    b.emplace(n.name, g);
    return true;
  }
  if (n.kind != NodeKind::Symbol || n.name != g.symbol || n.args.size() != g.args.size()) return false;
  for (size_t k = 0; k < n.args.size(); ++k) {
    if (!match(f, n.args[k], g.args[k], b)) return false;
  }
  return true;
}

bool build(const TimbukFile& f, TermId p, const Binding& b, PlainTerm* out) {
  const TermNode& n = f.terms[p];
  if (n.kind == NodeKind::Variable) {
    const auto it = b.find(n.name);
    if (it == b.end()) return false;
    *out = it->second;
    return true;
  }
  if (n.kind != NodeKind::Symbol) return false;
  out->symbol = n.name;
  out->args.assign(n.args.size(), PlainTerm{});
  for (size_t k = 0; k < n.args.size(); ++k) {
    if (!build(f, n.args[k], b, &out->args[k])) return false;
  }
  return true;
}

class Intruder {
 public:
  Intruder(std::set<int32_t> composed, const std::vector<PlainTerm>& knows)
      : composed_(std::move(composed)) {
    for (const PlainTerm& t : knows) learn(t);
  }
  // Knowing a term is knowing everything it is read out of: the message
  // slot's iknows(...) of a sent message is the message itself too.
  void learn(const PlainTerm& t) { known_.insert(t); }
  bool derives(const PlainTerm& t) const {
    if (known_.count(t) > 0) return true;
    if (t.args.empty() || composed_.count(t.symbol) == 0) return false;
    for (const PlainTerm& a : t.args) {
      if (!derives(a)) return false;
    }
    return true;
  }

 private:
  std::set<int32_t> composed_;
  std::set<PlainTerm> known_;
};

}  // namespace

Replay replay_run(const TimbukFile& f, const std::vector<char>& protocol, const RunToReplay& run) {
  Replay out;
  Intruder intruder(composed_symbols(f), run.knowledge);
  std::vector<PlainTerm> states = run.states;
  for (size_t s = 0; s < run.steps.size(); ++s) {
    const RunStep& step = run.steps[s];
    const std::string at = "step " + std::to_string(s + 1) + " (rule " + std::to_string(step.rule) + "): ";
    if (step.rule >= f.rules.size() || (step.rule < protocol.size() && (protocol[step.rule] != 0) != step.firing)) {
      out.failure = at + "not a rule of this kind";
      return out;
    }
    const RewriteRule& r = f.rules[step.rule];
    Binding b;
    ReplayedStep done;
    if (step.firing) {
      if (step.instance >= states.size()) {
        out.failure = at + "no such role instance";
        return out;
      }
      if (!intruder.derives(step.term)) {
        out.failure = at + "the intruder cannot derive the message delivered";
        return out;
      }
      done.lhs = states[step.instance];
      done.lhs.args.push_back(step.term);
      if (!match(f, r.lhs, done.lhs, b) || !build(f, r.rhs, b, &done.rhs) || done.rhs.args.empty()) {
        out.failure = at + "the rule does not apply to the role's state and the message";
        return out;
      }
      intruder.learn(done.rhs.args.back());
      states[step.instance] = done.rhs;
      states[step.instance].args.pop_back();
    } else {
      if (!intruder.derives(step.term)) {
        out.failure = at + "the intruder cannot derive what the rule reads";
        return out;
      }
      done.lhs = step.term;
      if (!match(f, r.lhs, done.lhs, b) || !build(f, r.rhs, b, &done.rhs)) {
        out.failure = at + "the rule does not apply";
        return out;
      }
      intruder.learn(done.rhs);
    }
    out.steps.push_back(std::move(done));
  }
  if (!intruder.derives(run.secret)) {
    out.failure = "the secret is not derivable at the end of the run";
    return out;
  }
  out.ok = true;
  return out;
}

}  // namespace velor::check
