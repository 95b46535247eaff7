#include "check/completion.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <tuple>

namespace velor::check {

const char* outcome_name(Outcome o) {
  switch (o) {
    case Outcome::Fixpoint: return "fixpoint";
    case Outcome::StepLimit: return "step limit";
    case Outcome::TransitionLimit: return "transition limit";
    case Outcome::Timeout: return "timeout";
    case Outcome::MemoryLimit: return "memory limit";
  }
  return "?";
}

size_t resident_bytes() {
  std::ifstream in("/proc/self/statm");
  size_t pages = 0, resident = 0;
  if (!(in >> pages >> resident)) return 0;
  return resident * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

size_t peak_resident_bytes() {
  // The high-water mark of this program's own memory (the figure the
  // resource usage gives also counts the parent's pages before exec).
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  struct rusage u {};
  if (::getrusage(RUSAGE_SELF, &u) != 0) return 0;
  return static_cast<size_t>(u.ru_maxrss) * 1024;
}

namespace {

// The bytes of a rule number, a state and a list of states, as a set key.
void put_key(int32_t rule, State q, const std::vector<State>& states, std::string* k) {
  k->clear();
  auto put = [&](int32_t v) { k->append(reinterpret_cast<const char*>(&v), sizeof v); };
  put(rule);
  put(q);
  for (State s : states) put(s);
}

std::string key_of(int32_t rule, State q, const std::vector<State>& states) {
  std::string k;
  put_key(rule, q, states, &k);
  return k;
}

}  // namespace

Completion::Completion(const TimbukFile& f, Limits limits)
    : f_(f), limits_(limits), a_(f.arity), x_(a_) {
  start_ = std::chrono::steady_clock::now();
  for (const std::string& s : f.states) {
    a_.add_state(s);
    state_names_.insert(s);
  }
  for (size_t k = 0; k < f.transitions.size(); ++k) {
    const FlatTransition& t = f.transitions[k];
    a_.add(t.symbol, t.args.data(), static_cast<uint32_t>(t.args.size()), t.target,
           Origin{Origin::Kind::Initial, static_cast<int32_t>(k), -1});
  }
  initial_ = a_.size();
  by_symbol_.resize(f.symbols.size());
  rules_.resize(f.rules.size());
  rule_matches_.assign(f.rules.size(), 0);
  matchers_.resize(f.rules.size());
  for (size_t k = 0; k < f.rules.size(); ++k) plan(k);
}

double Completion::seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

// Lays out rule k and lines its normalisation rule (the one of the same
// number) up with its right-hand side: the pattern's symbols must be the
// right-hand side's at the same places; its variables name the subterms
// below them.
void Completion::plan(size_t k) {
  RulePlan& p = rules_[k];
  std::unordered_map<int32_t, int32_t> slots;
  p.lhs = flatten(f_, f_.rules[k].lhs, &slots);
  p.rhs = flatten(f_, f_.rules[k].rhs, &slots);
  for (size_t n = 0; n < p.lhs.nodes.size(); ++n) {
    const FlatTerm::Node& node = p.lhs.nodes[n];
    if (node.kind == NodeKind::Symbol) {
      by_symbol_[static_cast<size_t>(node.name)].push_back({static_cast<int32_t>(k), static_cast<int32_t>(n)});
    }
  }
  const size_t slot_count = std::max(p.lhs.slot_variable.size(), p.rhs.slot_variable.size());
  p.widenable.assign(slot_count, 0);
  p.bound.resize(slot_count);
  p.union_state.assign(slot_count, -1);
  p.linear.assign(slot_count, 0);
  std::vector<int> seen(slot_count, 0);
  for (const FlatTerm::Node& node : p.lhs.nodes) {
    if (node.kind == NodeKind::Variable) ++seen[static_cast<size_t>(node.slot)];
  }
  for (const FlatTerm::Node& node : p.lhs.nodes) {
    if (node.kind == NodeKind::Variable && node.parent >= 0 && seen[static_cast<size_t>(node.slot)] == 1) {
      p.linear[static_cast<size_t>(node.slot)] = 1;
    }
  }
  if (p.rhs.nodes[0].kind == NodeKind::Symbol) {
    for (const FlatTerm::Node& node : p.rhs.nodes) {
      if (node.kind == NodeKind::Variable) p.widenable[static_cast<size_t>(node.slot)] = 1;
    }
  }
  p.covered.assign(p.rhs.nodes.size(), 0);
  p.node_body.assign(p.rhs.nodes.size(), -1);
  p.fixed.assign(p.rhs.nodes.size(), -1);
  if (k >= f_.normalisation.size()) return;
  const NormalisationRule& r = f_.normalisation[k];
  std::vector<std::pair<TermId, int32_t>> stack{{r.pattern, 0}};
  bool fits = true;
  while (!stack.empty() && fits) {
    auto [t, n] = stack.back();
    stack.pop_back();
    const TermNode& pat = f_.terms[t];
    const FlatTerm::Node& node = p.rhs.nodes[static_cast<size_t>(n)];
    if (pat.kind == NodeKind::Variable) {
      p.pattern_node.emplace(pat.name, n);
    } else if (pat.kind == NodeKind::Symbol && node.kind == NodeKind::Symbol && pat.name == node.name) {
      p.covered[static_cast<size_t>(n)] = 1;
      for (size_t j = 0; j < pat.args.size(); ++j) stack.push_back({pat.args[j], node.kids[j]});
    } else {
      fits = false;
    }
  }
  if (!fits) {
    p.covered.assign(p.rhs.nodes.size(), 0);
    p.pattern_node.clear();
    return;
  }
  p.norm = static_cast<int32_t>(k);
  p.pattern_target = r.target;
  place_body(p, r);
}

// Finds the rhs node each body transition's term stands for. A variable of
// the pattern stands for the nodes it is matched against, the pattern's
// target for the root, a body target variable for the nodes of the body
// transition it names; a symbol for the nodes of that symbol whose children
// are at the places its arguments stand for (a state leaf, or a variable
// not placed yet, stands for any). Bodies are placed in rounds, those whose
// variables are all placed first, so the order of the body does not matter.
void Completion::place_body(RulePlan& p, const NormalisationRule& r) {
  const size_t nodes = p.rhs.nodes.size();
  p.node_body.assign(nodes, -1);
  p.fixed.assign(nodes, -1);
  std::unordered_map<int32_t, std::vector<int32_t>> places;
  {
    std::vector<std::pair<TermId, int32_t>> stack{{r.pattern, 0}};
    while (!stack.empty()) {
      auto [t, n] = stack.back();
      stack.pop_back();
      const TermNode& pat = f_.terms[t];
      if (pat.kind == NodeKind::Variable) {
        places[pat.name].push_back(n);
      } else if (pat.kind == NodeKind::Symbol) {
        const FlatTerm::Node& node = p.rhs.nodes[static_cast<size_t>(n)];
        for (size_t j = 0; j < pat.args.size(); ++j) stack.push_back({pat.args[j], node.kids[j]});
      }
    }
  }
  if (!r.target.is_state) places[r.target.id] = {0};
  // The candidate nodes of body term t; `all_placed` is cleared when a
  // variable below it has no place yet. (Body terms are a few levels deep.)
  std::function<std::vector<int32_t>(TermId, bool*)> nodes_of = [&](TermId t, bool* all_placed) {
    const TermNode& bn = f_.terms[t];
    std::vector<int32_t> out;
    for (size_t n = 0; n < nodes; ++n) {
      const FlatTerm::Node& rn = p.rhs.nodes[n];
      if (rn.kind == NodeKind::Symbol && rn.name == bn.name && rn.kids.size() == bn.args.size()) {
        out.push_back(static_cast<int32_t>(n));
      }
    }
    for (size_t j = 0; j < bn.args.size(); ++j) {
      const TermNode& a = f_.terms[bn.args[j]];
      std::vector<int32_t> at;
      if (a.kind == NodeKind::State) continue;
      if (a.kind == NodeKind::Variable) {
        auto it = places.find(a.name);
        if (it == places.end()) {
          *all_placed = false;
          continue;
        }
        at = it->second;
      } else {
        at = nodes_of(bn.args[j], all_placed);
      }
      std::vector<int32_t> kept;
      for (int32_t n : out) {
        const int32_t kid = p.rhs.nodes[static_cast<size_t>(n)].kids[j];
        if (std::find(at.begin(), at.end(), kid) != at.end()) kept.push_back(n);
      }
      out = std::move(kept);
    }
    return out;
  };
  std::vector<char> placed(r.body.size(), 0);
  for (bool lenient : {false, true}) {
    for (bool progress = true; progress;) {
      progress = false;
      for (size_t b = 0; b < r.body.size(); ++b) {
        if (placed[b]) continue;
        const BodyTransition& bt = r.body[b];
        if (f_.terms[bt.term].kind != NodeKind::Symbol) {
          placed[b] = 1;
          continue;
        }
        bool all_placed = true;
        std::vector<int32_t> at = nodes_of(bt.term, &all_placed);
        if (!all_placed && !lenient) continue;
        if (!bt.target.is_state && bt.target.id == r.target.id && !r.target.is_state) {
          at.erase(std::remove_if(at.begin(), at.end(), [](int32_t n) { return n != 0; }), at.end());
        }
        placed[b] = 1;
        progress = true;
        bool leaves_free = true;  // no state leaf: the body applies whatever states are below
        std::vector<TermId> stack{bt.term};
        while (!stack.empty()) {
          const TermNode& bn = f_.terms[stack.back()];
          stack.pop_back();
          leaves_free = leaves_free && bn.kind != NodeKind::State;
          for (TermId a : bn.args) stack.push_back(a);
        }
        for (int32_t n : at) {
          if (p.node_body[static_cast<size_t>(n)] >= 0) continue;
          p.node_body[static_cast<size_t>(n)] = static_cast<int32_t>(b);
          if (bt.target.is_state && leaves_free) p.fixed[static_cast<size_t>(n)] = bt.target.id;
        }
        if (!bt.target.is_state && !places.count(bt.target.id)) places[bt.target.id] = at;
      }
    }
  }
}

State Completion::new_state(const std::string& wanted) {
  std::string name = wanted;
  for (int n = 2; state_names_.count(name); ++n) name = wanted + "_" + std::to_string(n);
  state_names_.insert(name);
  return a_.add_state(name);
}

State Completion::fresh_for_position(int32_t rule, int32_t node) {
  auto it = position_states_.find({rule, node});
  if (it != position_states_.end()) return it->second;
  State q = new_state("qr" + std::to_string(rule) + "p" + std::to_string(node));
  position_states_.emplace(std::make_pair(rule, node), q);
  return q;
}

State Completion::fresh_for_variable(int32_t norm, int32_t var) {
  auto it = variable_states_.find({norm, var});
  if (it != variable_states_.end()) return it->second;
  State q = new_state("qn" + std::to_string(norm) + f_.variables[static_cast<size_t>(var)]);
  variable_states_.emplace(std::make_pair(norm, var), q);
  return q;
}

// Whether r sigma already reaches q, each subterm whose body transition
// names a state outright reaching that state too. Bottom-up, the set of states each
// subterm reaches (a variable: its state and what that reaches by epsilon
// transitions). A symbol node's set is a join of its arguments' sets: the
// node walks the transitions of its symbol indexed by the argument whose
// sets give the fewest (at the root also those into q, when fewer) and
// keeps those whose every argument is in its argument's set, or, when the
// combinations of argument states are fewer still, looks each up.
bool Completion::recognises(const RulePlan& p, const std::vector<State>& sigma, State q) {
  const FlatTerm& r = p.rhs;
  const bool use_norm = p.norm >= 0 && (!p.pattern_target.is_state || p.pattern_target.id == q);
  std::vector<std::vector<State>> reach(r.nodes.size());
  for (size_t n = r.nodes.size(); n-- > 0;) {
    const FlatTerm::Node& node = r.nodes[n];
    std::vector<State>& out = reach[n];
    // Before the root: each subterm whose body transition names a state
    // outright must reach it (normalise puts it there).
    if (n == 0 && use_norm) {
      for (size_t m = 1; m < r.nodes.size(); ++m) {
        const State want = p.fixed[m];
        if (want >= 0 && !std::binary_search(reach[m].begin(), reach[m].end(), want)) return false;
      }
    }
    if (node.kind != NodeKind::Symbol) {
      out = a_.epsilon_closure(node.kind == NodeKind::Variable ? sigma[static_cast<size_t>(node.slot)] : node.name);
      std::sort(out.begin(), out.end());
      continue;
    }
    const uint32_t arity = static_cast<uint32_t>(node.kids.size());
    if (arity == 0) {
      a_.targets(node.name, nullptr, 0, &out);
    } else {
      bool empty = false;
      for (int32_t c : node.kids) empty = empty || reach[static_cast<size_t>(c)].empty();
      if (empty) {
        if (n == 0) return false;
        continue;
      }
      // The cheapest way in: -1 the transitions into q, else an argument.
      int32_t via = -1;
      size_t cost = SIZE_MAX;
      if (n == 0) cost = a_.by_target(node.name, q).size();
      for (uint32_t j = 0; j < arity && cost > 0; ++j) {
        size_t c = 0;
        for (State s : reach[static_cast<size_t>(node.kids[j])]) c += a_.by_argument(node.name, j, s).size();
        if (c < cost) {
          cost = c;
          via = static_cast<int32_t>(j);
        }
      }
      // Fewer combinations of argument states than transitions to walk:
      // each combination is looked up by its left-hand side instead.
      size_t combos = 1;
      for (int32_t c : node.kids) {
        combos *= reach[static_cast<size_t>(c)].size();
        if (combos > cost) break;
      }
      if (combos <= cost) {
        std::vector<size_t> at(arity, 0);
        std::vector<State> args(arity);
        for (;;) {
          for (size_t j = 0; j < arity; ++j) args[j] = reach[static_cast<size_t>(node.kids[j])][at[j]];
          a_.targets(node.name, args.data(), arity, &out);
          size_t j = 0;
          while (j < arity && ++at[j] == reach[static_cast<size_t>(node.kids[j])].size()) at[j++] = 0;
          if (j >= arity) break;
        }
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        continue;
      }
      auto fits = [&](TransitionId t) {
        const State* args = a_.args(t);
        for (uint32_t j = 0; j < arity; ++j) {
          if (static_cast<int32_t>(j) == via) continue;
          const std::vector<State>& in = reach[static_cast<size_t>(node.kids[j])];
          if (!std::binary_search(in.begin(), in.end(), args[j])) return false;
        }
        return true;
      };
      if (via < 0) {
        for (TransitionId t : a_.by_target(node.name, q)) {
          if (fits(t)) return true;
        }
        return false;
      }
      for (State s : reach[static_cast<size_t>(node.kids[static_cast<size_t>(via)])]) {
        for (TransitionId t : a_.by_argument(node.name, static_cast<uint32_t>(via), s)) {
          if (n == 0 && a_[t].target != q) continue;
          if (!fits(t)) continue;
          if (n == 0) return true;
          out.push_back(a_[t].target);
        }
      }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  }
  return std::binary_search(reach[0].begin(), reach[0].end(), q);
}

// Adds what makes r sigma reach q, bottom-up. The root goes to q. Another
// subterm whose body transition names a state outright (qnet for a message
// sent) goes to that state, so that what the approximation says of it holds
// whatever other transitions exist. A subterm whose body transition names a
// variable keeps the state an existing transition gives it (the first
// added: the file's Prior section first), else that variable's state; in
// both cases the variable now stands for that state in the body transitions
// above it, so the enclosing subterm is built over the state its argument
// really has. Any other subterm keeps an existing transition's state, else
// gets the state of its (rule, position).
void Completion::normalise(int32_t k, const std::vector<State>& sigma, State q, int32_t step) {
  const RulePlan& p = rules_[static_cast<size_t>(k)];
  const FlatTerm& r = p.rhs;
  const Origin origin{Origin::Kind::Step, step, -1};
  if (r.nodes[0].kind == NodeKind::Variable) {
    const long added = a_.add_epsilon(sigma[static_cast<size_t>(r.nodes[0].slot)], q, step);
    if (added >= 0) {
      steps_[static_cast<size_t>(step)].epsilons.push_back(static_cast<int32_t>(a_.epsilons().size() - 1));
    }
    return;
  }
  const bool use_norm = p.norm >= 0 && (!p.pattern_target.is_state || p.pattern_target.id == q);
  const NormalisationRule* norm = use_norm ? &f_.normalisation[static_cast<size_t>(p.norm)] : nullptr;
  std::vector<State> st(r.nodes.size(), -1);
  std::vector<State> args;
  // The body's variables bound in this normalisation (variable, state).
  std::vector<std::pair<int32_t, State>> local;
  auto local_state = [&](int32_t var) -> State {
    for (const auto& [v, s] : local) {
      if (v == var) return s;
    }
    return -1;
  };
  // The state a body name stands for now, or -1 for a variable nothing
  // binds yet.
  auto resolve = [&](const BodyName& b) -> State {
    if (b.is_state) return b.id;
    if (!p.pattern_target.is_state && b.id == p.pattern_target.id) return q;
    auto it = p.pattern_node.find(b.id);
    if (it != p.pattern_node.end()) return st[static_cast<size_t>(it->second)];
    return local_state(b.id);
  };
  // Whether body term `b` has the symbols of the subterm at rhs node `at`,
  // and its states and bound variables the states found below (a variable
  // bound by nothing yet stands for any state).
  std::function<bool(TermId, int32_t)> fits = [&](TermId b, int32_t at) -> bool {
    const TermNode& bn = f_.terms[b];
    const FlatTerm::Node& rn = r.nodes[static_cast<size_t>(at)];
    if (bn.kind != NodeKind::Symbol) {
      const State want = resolve(BodyName{bn.kind == NodeKind::State, bn.name});
      return want < 0 || want == st[static_cast<size_t>(at)];
    }
    if (rn.kind != NodeKind::Symbol || rn.name != bn.name || rn.kids.size() != bn.args.size()) return false;
    for (size_t j = 0; j < bn.args.size(); ++j) {
      if (!fits(bn.args[j], rn.kids[j])) return false;
    }
    return true;
  };
  for (size_t n = r.nodes.size(); n-- > 0;) {
    const FlatTerm::Node& node = r.nodes[n];
    if (node.kind == NodeKind::Variable) {
      st[n] = sigma[static_cast<size_t>(node.slot)];
      continue;
    }
    if (node.kind == NodeKind::State) {
      st[n] = node.name;
      continue;
    }
    args.clear();
    for (int32_t c : node.kids) args.push_back(st[static_cast<size_t>(c)]);
    const uint32_t arity = static_cast<uint32_t>(args.size());
    if (n == 0) {
      a_.add(node.name, args.data(), arity, q, origin);
      continue;
    }
    const int32_t b = norm ? p.node_body[n] : -1;
    const BodyTransition* body = b >= 0 ? &norm->body[static_cast<size_t>(b)] : nullptr;
    if (body && fits(body->term, static_cast<int32_t>(n))) {
      const State named = resolve(body->target);
      if (named >= 0) {
        a_.add(node.name, args.data(), arity, named, origin);
        st[n] = named;
        continue;
      }
      const TransitionId existing = a_.first_with_left(node.name, args.data(), arity);
      if (existing >= 0) {
        st[n] = a_[existing].target;
      } else {
        st[n] = fresh_for_variable(p.norm, body->target.id);
        a_.add(node.name, args.data(), arity, st[n], origin);
      }
      local.push_back({body->target.id, st[n]});
      continue;
    }
    const TransitionId existing = a_.first_with_left(node.name, args.data(), arity);
    if (existing >= 0) {
      st[n] = a_[existing].target;
      continue;
    }
    const State chosen = fresh_for_position(k, static_cast<int32_t>(n));
    a_.add(node.name, args.data(), arity, chosen, origin);
    st[n] = chosen;
  }
}

bool Completion::linked(int32_t k, int32_t s, State q) {
  const State u = rules_[static_cast<size_t>(k)].union_state[static_cast<size_t>(s)];
  std::unordered_set<State>& known = linked_[u];
  if (known.count(q)) return true;
  if (!a_.reaches(q, u)) return false;
  known.insert(q);
  return true;
}

void Completion::widen_sigma(int32_t k, const std::vector<State>& sigma, std::vector<State>* rhs_sigma,
                             std::vector<std::pair<int32_t, State>>* links) {
  const RulePlan& p = rules_[static_cast<size_t>(k)];
  *rhs_sigma = sigma;
  links->clear();
  for (size_t s = 0; s < sigma.size(); ++s) {
    const State u = p.union_state[s];
    if (u < 0 || sigma[s] < 0) continue;
    (*rhs_sigma)[s] = u;
    if (!linked(k, static_cast<int32_t>(s), sigma[s])) links->push_back({static_cast<int32_t>(s), sigma[s]});
  }
}

// The union state belongs to the place of the variable's first occurrence
// in the left-hand side: the symbol above it and the argument it is (its
// type: nonce, sk, agt, a position of a state fact). Every widened variable
// of that place, in any rule, shares it, so the transitions copied into a
// union state (every transition into each state linked to it) are copied
// once per type rather than once per variable.
void Completion::widen(int32_t k, int32_t s, int32_t step) {
  RulePlan& p = rules_[static_cast<size_t>(k)];
  std::pair<int32_t, uint32_t> place{-1, 0};
  for (const FlatTerm::Node& n : p.lhs.nodes) {
    if (n.kind == NodeKind::Variable && n.slot == s) {
      if (n.parent >= 0) place = {p.lhs.nodes[static_cast<size_t>(n.parent)].name, n.index};
      break;
    }
  }
  auto it = union_of_place_.find(place);
  if (it == union_of_place_.end()) {
    std::string name = "qw";
    if (place.first >= 0) {
      name += f_.symbols[static_cast<size_t>(place.first)];
      if (f_.arity[static_cast<size_t>(place.first)] > 1) name += "_" + std::to_string(place.second);
    }
    it = union_of_place_.emplace(place, new_state(name)).first;
  }
  p.union_state[static_cast<size_t>(s)] = it->second;
  p.bound[static_cast<size_t>(s)] = {};
  p.pairs = 0;
  p.groups.clear();
  p.matched.clear();
  widened_.push_back(Widened{k, s, it->second, step});
}

// Joins the match of rule k recorded at `at` in `found` (see examine).
//
// Widening: once a variable of the rule has been bound to more than
// widen_after distinct states in its critical pairs, the right-hand side is
// normalised with the variable bound to the one union state U instead,
// after the epsilon transition from the matched state q to U. Since
// L(q) is included in L(U), r sigma rewrites by epsilon transitions to
// r sigma', which is made to reach the target: every critical pair is
// still joined, and all the substitutions that differ only there share
// one right-hand side.
void Completion::join(int32_t k, const std::vector<int32_t>& found, size_t at) {
  RulePlan& p = rules_[static_cast<size_t>(k)];
  const size_t slots = p.lhs.slot_variable.size();
  const State root = found[at];
  std::vector<State> sigma(found.begin() + static_cast<long>(at + 1), found.begin() + static_cast<long>(at + 1 + slots));
  std::vector<State> rhs_sigma;
  std::vector<std::pair<int32_t, State>> links;
  widen_sigma(k, sigma, &rhs_sigma, &links);
  if (!joined_.insert(key_of(k, root, rhs_sigma)).second && links.empty()) return;
  ++rule_matches_[static_cast<size_t>(k)];
  if (links.empty() && recognises(p, rhs_sigma, root)) return;
  const int32_t id = static_cast<int32_t>(steps_.size());
  // A critical pair: the states of the slots not widened yet are counted.
  // A slot is widened when its count passes the threshold K; and when the
  // rule has had more than K * K critical pairs since it last widened (a
  // product of moderate counts), its slot with the most states is.
  const size_t K = limits_.widen_after;
  if (K > 0) {
    bool more = false;
    for (size_t s = 0; s < slots; ++s) {
      if (!p.widenable[s] || p.union_state[s] >= 0 || sigma[s] < 0) continue;
      p.bound[s].insert(sigma[s]);
      if (p.bound[s].size() > K) {
        widen(k, static_cast<int32_t>(s), id);
        more = true;
      }
    }
    // (A threshold too large to square never triggers.)
    if (!more && ++p.pairs > K && K < (size_t{1} << 31) && p.pairs > K * K) {
      size_t best = slots;
      for (size_t s = 0; s < slots; ++s) {
        if (p.union_state[s] < 0 && p.bound[s].size() > 1 &&
            (best == slots || p.bound[s].size() > p.bound[best].size())) {
          best = s;
        }
      }
      if (best < slots) {
        widen(k, static_cast<int32_t>(best), id);
        more = true;
      }
    }
    if (more) {
      widen_sigma(k, sigma, &rhs_sigma, &links);
      joined_.insert(key_of(k, root, rhs_sigma));
    }
  }
  size_t i = at + 1 + slots;
  Step step;
  step.rule = k;
  step.target = root;
  step.sigma = std::move(sigma);
  const size_t used = static_cast<size_t>(found[i++]);
  step.match.assign(found.begin() + static_cast<long>(i), found.begin() + static_cast<long>(i + used));
  i += used;
  const size_t constraints = static_cast<size_t>(found[i++]);
  step.constraints.assign(found.begin() + static_cast<long>(i), found.begin() + static_cast<long>(i + constraints));
  step.first = static_cast<TransitionId>(a_.size());
  steps_.push_back(std::move(step));
  for (const auto& [s, q] : links) {
    if (a_.add_epsilon(q, p.union_state[static_cast<size_t>(s)], id) >= 0) {
      steps_.back().epsilons.push_back(static_cast<int32_t>(a_.epsilons().size() - 1));
    }
    linked_[p.union_state[static_cast<size_t>(s)]].insert(q);
  }
  normalise(k, rhs_sigma, root, id);
  Step& done = steps_.back();
  done.end = static_cast<TransitionId>(a_.size());
  if (done.end == done.first && done.epsilons.empty()) steps_.pop_back();
}

void Completion::link(Pending& p) {
  const State u = rules_[static_cast<size_t>(p.step.rule)].union_state[static_cast<size_t>(p.slot)];
  if (linked(p.step.rule, p.slot, p.q)) return;
  const int32_t id = static_cast<int32_t>(steps_.size());
  p.step.first = static_cast<TransitionId>(a_.size());
  steps_.push_back(std::move(p.step));
  if (a_.add_epsilon(p.q, u, id) >= 0) {
    steps_.back().epsilons.push_back(static_cast<int32_t>(a_.epsilons().size() - 1));
    ++wildcard_links_;
  }
  linked_[u].insert(p.q);
  Step& done = steps_.back();
  done.end = static_cast<TransitionId>(a_.size());
  if (done.end == done.first && done.epsilons.empty()) steps_.pop_back();
}

// Records the epsilon transition q -> U that widened slot s of the match
// m's rule still needs, for q the state the slot is bound to there (for a
// wildcard, each state of its span), with m as its precise match.
void Completion::collect_links(const Anchor& at, const Match& m, int32_t s) {
  const RulePlan& plan = rules_[static_cast<size_t>(at.rule)];
  const size_t slots = plan.lhs.slot_variable.size();
  const State u = plan.union_state[static_cast<size_t>(s)];
  auto wanted = [&](State q) {
    const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(u)) << 32) | static_cast<uint32_t>(q);
    return !linked(at.rule, s, q) && pending_keys_.insert(key).second;
  };
  auto pending_step = [&](State q) {
    Pending p;
    p.slot = s;
    p.q = q;
    p.step.rule = at.rule;
    p.step.target = m.root;
    p.step.sigma.assign(slots, -1);
    for (size_t v = 0; v < slots; ++v) {
      if (!m.occurrences[v].empty()) p.step.sigma[v] = m.occurrences[v][0];
    }
    p.step.constraints = match_constraints(x_, m);
    return p;
  };
  const WildSpan& w = m.wild[static_cast<size_t>(s)];
  if (!wild_[static_cast<size_t>(s)]) {
    const auto& occ = m.occurrences[static_cast<size_t>(s)];
    if (occ.empty() || !wanted(occ[0])) return;
    Pending p = pending_step(occ[0]);
    for (TransitionId t : m.used) {
      if (t >= 0) p.step.match.push_back(t);
    }
    pending_.push_back(std::move(p));
    return;
  }
  if (w.count == 0 || w.serial == last_span_[static_cast<size_t>(s)]) return;
  last_span_[static_cast<size_t>(s)] = w.serial;
  for (size_t i = 0; i < w.count; ++i) {
    const TransitionId tr = w.members[i];
    if (!wanted(a_.args(tr)[w.arg])) continue;
    Pending p = pending_step(a_.args(tr)[w.arg]);
    through(at.rule, w.node, tr, m.used, &p.step);
    pending_.push_back(std::move(p));
  }
}

void Completion::through(int32_t k, int32_t node, TransitionId tr, const std::vector<TransitionId>& used,
                         Step* step) const {
  const RulePlan& plan = rules_[static_cast<size_t>(k)];
  const FlatTerm::Node& parent = plan.lhs.nodes[static_cast<size_t>(node)];
  const State* args = a_.args(tr);
  for (size_t j = 0; j < parent.kids.size(); ++j) {
    const FlatTerm::Node& kid = plan.lhs.nodes[static_cast<size_t>(parent.kids[j])];
    if (kid.kind == NodeKind::Variable && wild_[static_cast<size_t>(kid.slot)]) {
      step->sigma[static_cast<size_t>(kid.slot)] = args[j];
    }
  }
  step->match.clear();
  for (size_t n = 0; n < used.size(); ++n) {
    const TransitionId t = static_cast<int32_t>(n) == node ? tr : used[n];
    if (t >= 0) step->match.push_back(t);
  }
}

const std::string& Completion::group_key(int32_t k, int32_t p, TransitionId t) {
  const RulePlan& plan = rules_[static_cast<size_t>(k)];
  const FlatTerm::Node& node = plan.lhs.nodes[static_cast<size_t>(p)];
  const State* args = a_.args(t);
  std::string& key = group_key_;
  key.clear();
  auto put = [&](int32_t v) { key.append(reinterpret_cast<const char*>(&v), sizeof v); };
  put(a_[t].target);
  for (size_t j = 0; j < node.kids.size(); ++j) {
    const FlatTerm::Node& kid = plan.lhs.nodes[static_cast<size_t>(node.kids[j])];
    put(kid.kind == NodeKind::Variable && wild_[static_cast<size_t>(kid.slot)] ? -1 : args[j]);
  }
  return key;
}

void Completion::remember_groups(int32_t k, const Match& m) {
  RulePlan& plan = rules_[static_cast<size_t>(k)];
  const size_t slots = plan.lhs.slot_variable.size();
  for (size_t s = 0; s < slots; ++s) {
    const WildSpan& w = m.wild[s];
    if (!wild_[s] || w.node < 0 || w.count == 0) continue;
    const TransitionId t = m.used[static_cast<size_t>(w.node)];
    if (t < 0) continue;
    auto& groups = plan.groups[w.node];
    const std::string& key = group_key(k, w.node, t);
    if (groups.count(key)) continue;
    Step step;
    step.rule = k;
    step.target = m.root;
    step.sigma.assign(slots, -1);
    for (size_t v = 0; v < slots; ++v) {
      if (!m.occurrences[v].empty()) step.sigma[v] = m.occurrences[v][0];
    }
    step.match = m.used;  // per node, -1 at the leaves
    step.constraints = match_constraints(x_, m);
    groups.emplace(key, plan.matched.size());
    plan.matched.push_back(std::move(step));
  }
}

bool Completion::known_group(const Anchor& at) {
  RulePlan& plan = rules_[static_cast<size_t>(at.rule)];
  auto g = plan.groups.find(at.node);
  if (g == plan.groups.end()) return false;
  auto it = g->second.find(group_key(at.rule, at.node, at.transition));
  if (it == g->second.end()) return false;
  const Step& seen = plan.matched[it->second];
  const FlatTerm::Node& node = plan.lhs.nodes[static_cast<size_t>(at.node)];
  const State* args = a_.args(at.transition);
  for (size_t j = 0; j < node.kids.size(); ++j) {
    const FlatTerm::Node& kid = plan.lhs.nodes[static_cast<size_t>(node.kids[j])];
    if (kid.kind != NodeKind::Variable || !wild_[static_cast<size_t>(kid.slot)]) continue;
    const State q = args[j];
    const State u = plan.union_state[static_cast<size_t>(kid.slot)];
    const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(u)) << 32) | static_cast<uint32_t>(q);
    if (linked(at.rule, kid.slot, q) || !pending_keys_.insert(key).second) continue;
    Pending p;
    p.slot = kid.slot;
    p.q = q;
    p.step.rule = at.rule;
    p.step.target = seen.target;
    p.step.sigma = seen.sigma;
    through(at.rule, at.node, at.transition, seen.match, &p.step);
    p.step.constraints = seen.constraints;
    pending_.push_back(std::move(p));
  }
  return true;
}

bool Completion::examine(const Anchor& at, Outcome* why) {
  // A match through the anchor goes up through a transition of the node's
  // parent that has the anchor's state at the node's place: most anchors
  // have none, and need no search at all.
  {
    const FlatTerm& lhs = rules_[static_cast<size_t>(at.rule)].lhs;
    const FlatTerm::Node& node = lhs.nodes[static_cast<size_t>(at.node)];
    if (node.parent >= 0 &&
        a_.by_argument(lhs.nodes[static_cast<size_t>(node.parent)].name, node.index, a_[at.transition].target).empty()) {
      return true;
    }
  }
  // The matches are collected first: joining adds transitions, which the
  // enumeration must not see change under it. Only the first match of each
  // root and substitution can lead to a step (a later one finds it joined),
  // so only that one is kept, flat: root, a state per slot, the transitions
  // used (count first) and the intersections relied on (count first).
  std::vector<int32_t> found;
  std::vector<uint32_t> starts;
  const size_t slots = rules_[static_cast<size_t>(at.rule)].lhs.slot_variable.size();
  auto hash = [&found, slots](uint32_t o) {
    uint64_t h = 0xcbf29ce484222325ULL;
    for (size_t j = 0; j <= slots; ++j) h = (h ^ static_cast<uint32_t>(found[o + j])) * 0x100000001b3ULL;
    return static_cast<size_t>(h);
  };
  auto same = [&found, slots](uint32_t l, uint32_t r) {
    return std::equal(found.begin() + l, found.begin() + l + static_cast<long>(slots) + 1, found.begin() + r);
  };
  // Made at the first match (most searches find none).
  std::optional<std::unordered_set<uint32_t, decltype(hash), decltype(same)>> distinct;
  std::string key;
  std::vector<State> sigma, key_sigma;
  const RulePlan& plan = rules_[static_cast<size_t>(at.rule)];
  current_ = at;
  std::optional<std::unordered_set<TupleId>> seen;
  TupleId last = -1;
  // Each search records each tuple that cut it once (a search is often cut
  // by one tuple many times in a row).
  const BlockedSink blocked = [this, &seen, &last](TupleId t) {
    if (t == last) return;
    last = t;
    if (!seen) seen.emplace();
    if (seen->insert(t).second) blocked_[t].push_back(current_);
  };
  // A widened variable that occurs once in the left-hand side is matched as
  // a wildcard: the right-hand side takes its union state whatever it
  // matched, so the matches that differ only there are enumerated once, and
  // each state the wildcard stands for only needs its epsilon transition to
  // the union state (one step each, with a precise match that binds it).
  std::vector<char>& wild = wild_;
  wild.assign(slots, 0);
  bool any_wild = false;
  std::vector<int32_t> projected;
  uint64_t precise = ~uint64_t{0};
  for (size_t s = 0; s < slots; ++s) {
    wild[s] = plan.union_state[s] >= 0 && plan.linear[s];
    any_wild = any_wild || wild[s];
    if (plan.union_state[s] >= 0 && !wild[s]) {
      projected.push_back(static_cast<int32_t>(s));
      if (s < 64) precise &= ~(uint64_t{1} << s);
    }
  }
  last_span_.assign(slots, 0);
  if (!pending_.empty()) pending_keys_.clear();  // (union state, state) of each
  pending_.clear();
  std::unique_ptr<Matcher>& made = matchers_[static_cast<size_t>(at.rule)];
  if (!made) {
    made = std::make_unique<Matcher>(a_, x_, plan.lhs);
    // Only the first match of each root and substitution is kept (below).
    made->first_of_each_binding();
  }
  if (any_wild && known_group(at)) {
    for (Pending& p : pending_) link(p);
    return true;
  }
  Matcher& matcher = *made;
  matcher.reset(&blocked, any_wild ? &wild : nullptr);
  // The matches that differ only in the states of widened variables share
  // their right-hand side, so the first of them will do to join them all,
  // provided that every state a projected variable is bound to in some match
  // has its epsilon transition to the union state. So the matches are told
  // apart by the root and the variables not projected (the wildcards, which
  // cost nothing to tell apart, included); then, for each other projected
  // variable, by that variable alone, for its states. (A matcher that
  // enumerates every match sees them all in its one enumeration.)
  const bool project = !projected.empty() && matcher.first_only();
  matcher.distinguish(project ? precise : ~uint64_t{0});
  bool stop = false;
  size_t count = 0;
  matcher.anchored(at.node, at.transition, [&](const Match& m) {
    ++count;
    if ((count & 4095) == 0 && limit_reached(why)) stop = true;
    sigma.assign(slots, -1);
    for (size_t s = 0; s < slots; ++s) {
      if (!m.occurrences[s].empty()) sigma[s] = m.occurrences[s][0];
    }
    for (size_t s = 0; s < slots && any_wild; ++s) {
      if (wild[s]) collect_links(at, m, static_cast<int32_t>(s));
    }
    if (any_wild) remember_groups(at.rule, m);
    const uint32_t start = static_cast<uint32_t>(found.size());
    found.push_back(m.root);
    found.insert(found.end(), sigma.begin(), sigma.end());
    // Joined already: a projected slot whose state reaches the union state
    // is looked up with the union state.
    key_sigma = sigma;
    for (size_t s = 0; s < slots; ++s) {
      if (plan.union_state[s] >= 0 && sigma[s] >= 0 && (wild[s] || linked(at.rule, static_cast<int32_t>(s), sigma[s]))) {
        key_sigma[s] = plan.union_state[s];
      }
    }
    if (!distinct) distinct.emplace(16, hash, same);
    put_key(at.rule, m.root, key_sigma, &key);
    if (!distinct->insert(start).second || joined_.count(key)) {
      found.resize(start);
      return !stop;
    }
    const size_t used_at = found.size();
    found.push_back(0);
    for (TransitionId t : m.used) {
      if (t >= 0) found.push_back(t);
    }
    found[used_at] = static_cast<int32_t>(found.size() - used_at - 1);
    const std::vector<TupleId> constraints = match_constraints(x_, m);
    found.push_back(static_cast<int32_t>(constraints.size()));
    found.insert(found.end(), constraints.begin(), constraints.end());
    starts.push_back(start);
    return !stop;
  });
  for (size_t w = 0; project && !stop && w < projected.size(); ++w) {
    const int32_t s = projected[w];
    matcher.distinguish(uint64_t{1} << s);
    matcher.anchored(at.node, at.transition, [&](const Match& m) {
      ++count;
      if ((count & 4095) == 0 && limit_reached(why)) stop = true;
      collect_links(at, m, s);
      return !stop;
    });
  }
  examined_ += count;
  if (stop) return false;
  for (Pending& p : pending_) link(p);
  // The limits are looked at every 64 joins too: one search can find more
  // matches than the time or memory left can join.
  for (size_t j = 0; j < starts.size(); ++j) {
    join(at.rule, found, starts[j]);
    if (steps_.size() >= limits_.max_steps || a_.size() >= limits_.max_transitions) break;
    if ((j & 63) == 63 && limit_reached(why)) return false;
  }
  return true;
}

bool Completion::retry_blocked(Outcome* why, bool* stopped) {
  std::vector<Anchor> again;
  std::vector<TupleId> open;
  for (const auto& [t, anchors] : blocked_) {
    if (x_.non_empty(t)) open.push_back(t);
  }
  for (TupleId t : open) {
    auto it = blocked_.find(t);
    again.insert(again.end(), it->second.begin(), it->second.end());
    blocked_.erase(it);
  }
  // A search cut by several tuples that opened together runs once.
  std::sort(again.begin(), again.end(), [](const Anchor& l, const Anchor& r) {
    return std::tie(l.transition, l.rule, l.node) < std::tie(r.transition, r.rule, r.node);
  });
  again.erase(std::unique(again.begin(), again.end(),
                          [](const Anchor& l, const Anchor& r) {
                            return l.transition == r.transition && l.rule == r.rule && l.node == r.node;
                          }),
              again.end());
  for (const Anchor& at : again) {
    if (!examine(at, why)) {
      *stopped = true;
      return true;
    }
  }
  return !again.empty();
}

bool Completion::limit_reached(Outcome* why) {
  if (steps_.size() >= limits_.max_steps) {
    *why = Outcome::StepLimit;
    return true;
  }
  if (a_.size() >= limits_.max_transitions) {
    *why = Outcome::TransitionLimit;
    return true;
  }
  if (seconds() >= limits_.timeout_seconds) {
    *why = Outcome::Timeout;
    return true;
  }
  if (resident_bytes() >= limits_.max_memory_bytes) {
    *why = Outcome::MemoryLimit;
    return true;
  }
  return false;
}

Outcome Completion::run(const std::function<void(const Progress&)>& progress, double progress_every) {
  double next_report = progress_every;
  size_t since_check = 63;  // the limits are looked at before the first search
  Outcome why = Outcome::Fixpoint;
  for (;;) {
    while (a_.has_queued()) {
      if (++since_check >= 64) {
        since_check = 0;
        if (limit_reached(&why)) return why;
        if (progress) {
          const double now = seconds();
          if (now >= next_report) {
            progress(Progress{steps_.size(), a_.state_count(), a_.size(), now});
            next_report = now + progress_every;
          }
        }
      }
      const TransitionId t = a_.pop_queued();
      const int32_t symbol = a_[t].symbol;
      for (const auto& [k, node] : by_symbol_[static_cast<size_t>(symbol)]) {
        if (!examine(Anchor{k, node, t}, &why)) return why;
      }
      if (steps_.size() >= limits_.max_steps || a_.size() >= limits_.max_transitions) {
        limit_reached(&why);
        return why;
      }
    }
    bool stopped = false;
    const bool searched = retry_blocked(&why, &stopped);
    if (stopped) return why;
    if (!searched && !a_.has_queued()) {
#ifndef NDEBUG
      // Debug builds check the fixpoint with the plain enumerator.
      const JoinAudit audit = audit_joins();
      if (!audit.unjoined.empty()) {
        const UnjoinedPair& u = audit.unjoined[0];
        std::fprintf(stderr, "velor-check: internal fault (UnjoinedCriticalPair): rule %d into %s, node %d\n",
                     u.rule, a_.state_name(u.root).c_str(), u.node);
        std::abort();
      }
#endif
      return Outcome::Fixpoint;
    }
    if (limit_reached(&why)) return why;
  }
}

}  // namespace velor::check
