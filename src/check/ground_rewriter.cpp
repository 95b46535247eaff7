#include "check/ground_rewriter.h"

#include <algorithm>
#include <map>
#include <set>

namespace velor::check {

PlainTerm::PlainTerm(const PlainTerm& other) : symbol(other.symbol) {
  if (other.args.empty()) return;
  // Node by node: each copy gets as many empty arguments as its original,
  // which are then filled in turn.
  std::vector<std::pair<PlainTerm*, const PlainTerm*>> todo{{this, &other}};
  while (!todo.empty()) {
    const auto [to, from] = todo.back();
    todo.pop_back();
    to->symbol = from->symbol;
    to->args.resize(from->args.size());
    for (size_t k = 0; k < from->args.size(); ++k) todo.push_back({&to->args[k], &from->args[k]});
  }
}

PlainTerm& PlainTerm::operator=(const PlainTerm& other) {
  if (this != &other) *this = PlainTerm(other);
  return *this;
}

PlainTerm::~PlainTerm() {
  // The arguments that have arguments of their own are moved out, one
  // level at a time, so that each is destroyed with leaves below it only.
  std::vector<PlainTerm> pending;
  for (PlainTerm& a : args) {
    if (!a.args.empty()) pending.push_back(std::move(a));
  }
  while (!pending.empty()) {
    PlainTerm t = std::move(pending.back());
    pending.pop_back();
    for (PlainTerm& a : t.args) {
      if (!a.args.empty()) pending.push_back(std::move(a));
    }
  }
}

int PlainTerm::compare(const PlainTerm& a, const PlainTerm& b) {
  if (a.symbol != b.symbol) return a.symbol < b.symbol ? -1 : 1;
  if (a.args.empty() || b.args.empty()) {
    return a.args.size() == b.args.size() ? 0 : a.args.empty() ? -1 : 1;
  }
  // Depth first, the arguments in order; an entry with `lengths` set
  // compares the numbers of arguments once the common ones are equal.
  struct Pair {
    const PlainTerm* a;
    const PlainTerm* b;
    bool lengths;
  };
  std::vector<Pair> todo{{&a, &b, false}};
  while (!todo.empty()) {
    const Pair p = todo.back();
    todo.pop_back();
    if (p.lengths) {
      if (p.a->args.size() != p.b->args.size()) return p.a->args.size() < p.b->args.size() ? -1 : 1;
      continue;
    }
    if (p.a->symbol != p.b->symbol) return p.a->symbol < p.b->symbol ? -1 : 1;
    todo.push_back({p.a, p.b, true});
    for (size_t k = std::min(p.a->args.size(), p.b->args.size()); k-- > 0;) {
      todo.push_back({&p.a->args[k], &p.b->args[k], false});
    }
  }
  return 0;
}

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
  std::vector<std::pair<TermId, const PlainTerm*>> todo{{p, &g}};
  while (!todo.empty()) {
    const auto [q, h] = todo.back();
    todo.pop_back();
    const TermNode& n = f.terms[q];
    if (n.kind == NodeKind::Variable) {
      const auto it = b.find(n.name);
      if (it == b.end()) {
        b.emplace(n.name, *h);
      } else if (!(it->second == *h)) {
        return false;
      }
      continue;
    }
    if (n.kind != NodeKind::Symbol || n.name != h->symbol || n.args.size() != h->args.size()) return false;
    for (size_t k = n.args.size(); k-- > 0;) todo.push_back({n.args[k], &h->args[k]});
  }
  return true;
}

// The instance of pattern `p` under `b`, into `out`; false when a variable
// of `p` is unbound or `p` holds a state.
bool build(const TimbukFile& f, TermId p, const Binding& b, PlainTerm* out) {
  std::vector<std::pair<TermId, PlainTerm*>> todo{{p, out}};
  while (!todo.empty()) {
    const auto [q, to] = todo.back();
    todo.pop_back();
    const TermNode& n = f.terms[q];
    if (n.kind == NodeKind::Variable) {
      const auto it = b.find(n.name);
      if (it == b.end()) return false;
      *to = it->second;
      continue;
    }
    if (n.kind != NodeKind::Symbol) return false;
    to->symbol = n.name;
    to->args.assign(n.args.size(), PlainTerm{});
    for (size_t k = n.args.size(); k-- > 0;) todo.push_back({n.args[k], &to->args[k]});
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
    std::vector<const PlainTerm*> todo{&t};
    while (!todo.empty()) {
      const PlainTerm* u = todo.back();
      todo.pop_back();
      if (known_.count(*u) > 0) continue;
      if (u->args.empty() || composed_.count(u->symbol) == 0) return false;
      for (size_t k = u->args.size(); k-- > 0;) todo.push_back(&u->args[k]);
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
