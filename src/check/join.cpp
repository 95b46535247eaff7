// The join: how a critical pair's right-hand side is made to reach its
// state. Contract: join(k, found, at) takes a match of rule k (root q, a
// state per variable slot, the transitions used) and, unless the same rule,
// root, session context and right-hand side substitution were joined
// before or the automaton already takes r sigma to q (each subterm whose
// body transition names a state reaching it too), adds the transitions and
// epsilon transitions that make r sigma' reach q, sigma' being sigma with
// each widened variable in its union state (after the epsilon transition
// from its state into that union state, so r sigma reaches r sigma' first).
// Every transition added has the right-hand side's symbol over states its
// arguments reach, so nothing is added that the pair does not need, and
// the states chosen never decide soundness: only which terms share states.
//
// The states: the root goes to q; a subterm keeps an existing transition's
// state, unless the normalisation rule's body names a state for it outright
// (qnet for a message sent), which it then reaches; a subterm the body
// names by a variable keeps the existing state, which the variable then
// stands for above it, else takes the variable's state for the session
// context (normalisation rule, variable, agent states of the matched state
// fact); any other subterm takes the state of its (rule, position). The
// states are bounded by the file and the contexts (tuples of states of the
// initial automaton), so the completion ends.
#include <algorithm>
#include <functional>
#include <string>

#include "check/completion.h"

namespace velor::check {

void Completion::put_key(int32_t rule, State q, int32_t context, const std::vector<State>& states,
                         std::vector<int32_t>* k) {
  k->clear();
  k->push_back(rule);
  k->push_back(q);
  k->push_back(context);
  k->insert(k->end(), states.begin(), states.end());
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
  p.place.assign(slot_count, {-1, 0});
  std::vector<char> placed_slot(slot_count, 0);
  for (const FlatTerm::Node& n : p.lhs.nodes) {
    if (n.kind != NodeKind::Variable || placed_slot[static_cast<size_t>(n.slot)]) continue;
    placed_slot[static_cast<size_t>(n.slot)] = 1;
    if (n.parent >= 0) p.place[static_cast<size_t>(n.slot)] = {p.lhs.nodes[static_cast<size_t>(n.parent)].name, n.index};
  }
  auto agt = f_.symbol_index.find("agt");
  if (agt != f_.symbol_index.end() && p.lhs.nodes[0].kind == NodeKind::Symbol) {
    const std::vector<int32_t>& kids = p.lhs.nodes[0].kids;
    for (size_t j = 0; j < kids.size(); ++j) {
      const FlatTerm::Node& kid = p.lhs.nodes[static_cast<size_t>(kids[j])];
      if (kid.kind == NodeKind::Symbol && kid.name == agt->second) p.agent_args.push_back(static_cast<uint32_t>(j));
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

// One state per (normalisation rule, variable, session context): two
// sessions with different agents never share the states their messages are
// built over; two sessions between the same agents do.
State Completion::fresh_for_variable(int32_t norm, int32_t var, int32_t context) {
  const Key3 key{norm, var, context};
  auto it = variable_states_.find(key);
  if (it != variable_states_.end()) return it->second;
  State q = new_state("qn" + std::to_string(norm) + f_.variables[static_cast<size_t>(var)]);
  variable_states_.emplace(key, q);
  set_context_of_state(q, context);
  return q;
}

int32_t Completion::context_of(int32_t k, TransitionId root) {
  RulePlan& p = rules_[static_cast<size_t>(k)];
  if (p.agent_args.empty() || root < 0) return 0;
  // Remembered per rule and root transition (plus one; 0: not yet).
  if (p.context_of_root.size() <= static_cast<size_t>(root)) {
    p.context_of_root.resize(std::max(static_cast<size_t>(root) + 1, a_.size()), 0);
  }
  int32_t& known = p.context_of_root[static_cast<size_t>(root)];
  if (known == 0) known = context_of_tuple(p, root) + 1;
  return known - 1;
}

int32_t Completion::context_of_tuple(const RulePlan& p, TransitionId root) {
  std::vector<State>& c = context_scratch_;
  c.clear();
  const State* args = a_.args(root);
  uint64_t h = 0xcbf29ce484222325ULL;
  for (uint32_t j : p.agent_args) {
    const State q = static_cast<size_t>(args[j]) < initial_states_ ? args[j] : -1;
    c.push_back(q);
    h = (h ^ static_cast<uint32_t>(q)) * 0x100000001b3ULL;
  }
  std::vector<int32_t>& ids = context_index_[h];
  for (int32_t id : ids) {
    if (contexts_[static_cast<size_t>(id)] == c) return id;
  }
  ids.push_back(static_cast<int32_t>(contexts_.size()));
  contexts_.push_back(c);
  return ids.back();
}

const std::vector<State>& Completion::state_context(State q) const {
  return contexts_[static_cast<size_t>(context_of_state(q))];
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
void Completion::normalise(int32_t k, int32_t context, const std::vector<State>& sigma, State q, int32_t step) {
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
        st[n] = fresh_for_variable(p.norm, body->target.id, context);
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
  // The match's transitions follow its slots (count first), the root's first.
  const int32_t context = context_of(k, found[at + 1 + slots] > 0 ? found[at + 2 + slots] : -1);
  widen_sigma(k, sigma, &rhs_sigma, &links);
  std::vector<int32_t>& key = join_key_;
  put_key(k, root, context, rhs_sigma, &key);
  bool added = false;
  joined_.insert(key, &added);
  if (!added && links.empty()) return;
  ++rule_matches_[static_cast<size_t>(k)];
  if (links.empty() && recognises(p, rhs_sigma, root)) return;
  // The step adds a transition per node of the right-hand side at most,
  // and a copy of every transition into each state it links.
  size_t adds = p.rhs.nodes.size();
  for (const auto& [s, q] : links) adds += copies(q, union_for(k, s, q));
  if (!room_for(adds)) return;  // (the completion stops at its limit)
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
      put_key(k, root, context, rhs_sigma, &key);
      joined_.insert(key);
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
    const State u = union_for(k, s, q);
    if (a_.add_epsilon(q, u, id) >= 0) {
      steps_.back().epsilons.push_back(static_cast<int32_t>(a_.epsilons().size() - 1));
    }
    linked_[u].insert(q);
  }
  normalise(k, context, rhs_sigma, root, id);
  Step& done = steps_.back();
  done.end = static_cast<TransitionId>(a_.size());
  if (done.end == done.first && done.epsilons.empty()) steps_.pop_back();
}

}  // namespace velor::check
