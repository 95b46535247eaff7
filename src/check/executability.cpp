#include "check/executability.h"

#include <algorithm>
#include <functional>
#include <queue>
#include <set>
#include <unordered_set>

#include "check/flat_term_text.h"
#include "check/fresh_matches.h"
#include "check/matching.h"
#include "check/model_limits.h"
#include "check/source_terms.h"

namespace velor::check {

namespace {

// The walk gives up looking for a further place after this many choices
// (the place found so far is reported).
constexpr size_t kWalkBudget = 200000;
// Terms longer than this are cut in an account.
constexpr size_t kShownBytes = 160;
constexpr size_t kInstead = 3;

// The smallest term each state recognises: its size and the transition at
// its root (-1 for a state that recognises nothing).
struct Smallest {
  std::vector<size_t> size;
  std::vector<TransitionId> via;
};

Smallest smallest_terms(const Automaton& a) {
  const size_t n = a.state_count();
  Smallest s{std::vector<size_t>(n, SIZE_MAX), std::vector<TransitionId>(n, -1)};
  // Knuth's generalisation of Dijkstra's algorithm: a transition is ready
  // once each of its arguments has its smallest size.
  std::vector<std::vector<TransitionId>> uses(n);
  std::vector<uint32_t> missing(a.size());
  using Item = std::pair<size_t, TransitionId>;
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> ready;
  for (TransitionId t = 0; t < static_cast<TransitionId>(a.size()); ++t) {
    const Transition& tr = a[t];
    missing[static_cast<size_t>(t)] = tr.arity;
    for (uint32_t i = 0; i < tr.arity; ++i) uses[static_cast<size_t>(a.args(t)[i])].push_back(t);
    if (tr.arity == 0) ready.push({1, t});
  }
  std::vector<char> done(n, 0);
  while (!ready.empty()) {
    const auto [size, t] = ready.top();
    ready.pop();
    const State q = a[t].target;
    if (done[static_cast<size_t>(q)]) continue;
    done[static_cast<size_t>(q)] = 1;
    s.size[static_cast<size_t>(q)] = size;
    s.via[static_cast<size_t>(q)] = t;
    for (TransitionId u : uses[static_cast<size_t>(q)]) {
      // A transition may use q at several arguments: count each.
      const Transition& tu = a[u];
      for (uint32_t i = 0; i < tu.arity; ++i) {
        if (a.args(u)[i] == q) --missing[static_cast<size_t>(u)];
      }
      if (missing[static_cast<size_t>(u)] != 0) continue;
      size_t total = 1;
      for (uint32_t i = 0; i < tu.arity; ++i) total += s.size[static_cast<size_t>(a.args(u)[i])];
      ready.push({total, u});
    }
  }
  return s;
}

// How terms are shown to a reader, in the specification's words (see
// source_terms.h): parts of a left-hand side, and the smallest terms of
// states.
struct Shower {
  const TimbukFile& f;
  const Automaton& a;
  const Smallest& small;
  std::vector<char> wrapper;

  std::string variable(int32_t var, const std::string& state) const { return source_variable(f, var, state); }

  // A part of a rule's left-hand side.
  std::string pattern(const FlatTerm& t, int32_t from, const std::string& state) const {
    return flat_term_text(
        f, t, from,
        [&](const FlatTerm::Node& leaf) {
          return leaf.kind == NodeKind::Variable ? variable(t.slot_variable[static_cast<size_t>(leaf.slot)], state)
                                                 : f.states[static_cast<size_t>(leaf.name)];
        },
        [&](int32_t symbol) { return wrapper[static_cast<size_t>(symbol)] != 0; });
  }

  // The smallest term of state q (or of transition `root` when set).
  std::string smallest(State q, TransitionId root = -1) const {
    std::string out;
    struct Item {
      TransitionId t;
      uint32_t next;
    };
    const TransitionId first = root >= 0 ? root : small.via[static_cast<size_t>(q)];
    if (first < 0) return "?";
    std::vector<Item> stack{{first, 0}};
    while (!stack.empty()) {
      if (out.size() > kShownBytes) return out + "...";
      Item& it = stack.back();
      const Transition& tr = a[it.t];
      const bool drop = tr.arity == 1 && wrapper[static_cast<size_t>(tr.symbol)];
      if (it.next == 0 && !drop) {
        out += f.symbols[static_cast<size_t>(tr.symbol)];
        if (tr.arity) out += "(";
      }
      if (it.next < tr.arity) {
        if (it.next > 0) out += ",";
        const State arg = a.args(it.t)[it.next];
        ++it.next;
        const TransitionId v = small.via[static_cast<size_t>(arg)];
        if (v < 0) {
          out += "?";
          continue;
        }
        stack.push_back({v, 0});
        continue;
      }
      if (tr.arity && !drop) out += ")";
      stack.pop_back();
    }
    return out;
  }

  // Up to three distinct smallest terms of the states `r`, smallest first.
  std::vector<std::string> some_terms(const std::vector<State>& r) const {
    std::vector<State> sorted;
    for (State q : r) {
      if (small.via[static_cast<size_t>(q)] >= 0) sorted.push_back(q);
    }
    std::sort(sorted.begin(), sorted.end(), [&](State x, State y) {
      const size_t sx = small.size[static_cast<size_t>(x)], sy = small.size[static_cast<size_t>(y)];
      return sx != sy ? sx < sy : x < y;
    });
    std::vector<std::string> out;
    for (State q : sorted) {
      std::string t = smallest(q);
      if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(std::move(t));
      if (out.size() == kInstead) break;
    }
    return out;
  }
};

// Per lhs node, the states its part can reach with each variable anywhere
// (a variable's entry is `any`): a superset of what a match can give it.
struct Reach {
  bool any = false;
  std::unordered_set<State> states;
  bool has(State q) const { return any || states.count(q) > 0; }
};

std::vector<Reach> bottom_up(const Automaton& a, const FlatTerm& t,
                             const std::vector<std::vector<TransitionId>>& by_symbol) {
  std::vector<Reach> r(t.nodes.size());
  for (size_t n = t.nodes.size(); n-- > 0;) {
    const FlatTerm::Node& node = t.nodes[n];
    if (node.kind == NodeKind::Variable) {
      r[n].any = true;
      continue;
    }
    if (node.kind == NodeKind::State) {
      r[n].states.insert(node.name);
      continue;
    }
    for (TransitionId u : by_symbol[static_cast<size_t>(node.name)]) {
      bool fits = true;
      for (size_t i = 0; i < node.kids.size() && fits; ++i) {
        fits = r[static_cast<size_t>(node.kids[i])].has(a.args(u)[i]);
      }
      if (fits) r[n].states.insert(a[u].target);
    }
  }
  return r;
}

// The furthest place (in preorder) that some substitution the automaton
// allows gets to, the states required there, and the variables' states on
// the first way that got there.
struct Furthest {
  int32_t node = -1;
  std::set<State> required;
  std::vector<std::vector<State>> bindings;
};

class Walk {
 public:
  Walk(const Automaton& a, Intersections& x, const FlatTerm& t,
       const std::vector<std::vector<TransitionId>>& by_symbol)
      : a_(a), x_(x), t_(t), by_symbol_(by_symbol), reach_(bottom_up(a, t, by_symbol)) {}

  // Walks the left-hand side from its root in preorder, every transition
  // at every node in turn; returns whether a whole match was found.
  bool run() {
    const size_t n = t_.nodes.size();
    chosen_.assign(n, -1);
    slots_.assign(t_.slot_variable.size(), {});
    struct Frame {
      int32_t node;
      std::vector<TransitionId> cands;
      size_t next;
      size_t log_mark;
    };
    std::vector<Frame> frames;
    std::vector<int32_t> log;  // slots given a state, in order
    size_t budget = kWalkBudget;
    int32_t k = 0;
    while (budget-- > 0) {
      if (k == static_cast<int32_t>(n)) return true;
      const FlatTerm::Node& node = t_.nodes[static_cast<size_t>(k)];
      const State need = required(k);
      bool ok = false;
      if (node.kind == NodeKind::Variable) {
        if (compatible(node.slot, need)) {
          slots_[static_cast<size_t>(node.slot)].push_back(need);
          log.push_back(node.slot);
          ok = true;
        } else {
          fail(k, need);
        }
      } else if (node.kind == NodeKind::State) {
        ok = a_.reaches(node.name, need);
        if (!ok) fail(k, need);
      } else {
        std::vector<TransitionId> cands = candidates(k, need, true);
        if (cands.empty()) {
          // Nothing fits even with the variables anywhere: the place is
          // below, and the states alone find it.
          descend(k, need);
        } else {
          frames.push_back({k, std::move(cands), 1, log.size()});
          chosen_[static_cast<size_t>(k)] = frames.back().cands[0];
          ok = true;
        }
      }
      if (ok) {
        ++k;
        continue;
      }
      // Back to the last choice with another transition left.
      while (!frames.empty() && frames.back().next >= frames.back().cands.size()) frames.pop_back();
      if (frames.empty()) return false;
      Frame& fr = frames.back();
      while (log.size() > fr.log_mark) {
        slots_[static_cast<size_t>(log.back())].pop_back();
        log.pop_back();
      }
      chosen_[static_cast<size_t>(fr.node)] = fr.cands[fr.next++];
      k = fr.node + 1;
    }
    return false;
  }

  const Furthest& furthest() const { return far_; }
  const std::vector<Reach>& reach() const { return reach_; }

 private:
  // The state node k must reach: the argument of its parent's transition
  // (-1 at the root: any).
  State required(int32_t k) const {
    const FlatTerm::Node& node = t_.nodes[static_cast<size_t>(k)];
    if (node.parent < 0) return -1;
    return a_.args(chosen_[static_cast<size_t>(node.parent)])[node.index];
  }

  std::vector<TransitionId> candidates(int32_t k, State need, bool fitting) const {
    const FlatTerm::Node& node = t_.nodes[static_cast<size_t>(k)];
    std::vector<TransitionId> out;
    const std::vector<TransitionId>& all =
        need < 0 ? by_symbol_[static_cast<size_t>(node.name)] : a_.by_target(node.name, need);
    for (TransitionId u : all) {
      bool fits = true;
      for (size_t i = 0; fitting && i < node.kids.size() && fits; ++i) {
        fits = reach_[static_cast<size_t>(node.kids[i])].has(a_.args(u)[i]);
      }
      if (fits) out.push_back(u);
    }
    return out;
  }

  bool compatible(int32_t slot, State q) {
    std::vector<State> states = slots_[static_cast<size_t>(slot)];
    if (states.empty()) return true;
    states.push_back(q);
    std::sort(states.begin(), states.end());
    states.erase(std::unique(states.begin(), states.end()), states.end());
    if (states.size() == 1) return true;
    return x_.non_empty(x_.tuple(states));
  }

  void fail(int32_t k, State need) {
    if (k < far_.node) return;
    if (k > far_.node) {
      far_.node = k;
      far_.required.clear();
      far_.bindings = slots_;
    }
    if (need >= 0) far_.required.insert(need);
  }

  // From node k, which no transition into `need` fits even with the
  // variables anywhere: the first child, in order, that the transitions
  // into the required states cannot take, down to a node that no
  // transition into them has at all.
  void descend(int32_t k, State need) {
    std::set<State> r;
    if (need >= 0) r.insert(need);
    for (;;) {
      const FlatTerm::Node& node = t_.nodes[static_cast<size_t>(k)];
      if (node.kind != NodeKind::Symbol) break;
      std::vector<TransitionId> ts;
      if (r.empty()) {
        ts = by_symbol_[static_cast<size_t>(node.name)];
      } else {
        for (State q : r) {
          const std::vector<TransitionId>& l = a_.by_target(node.name, q);
          ts.insert(ts.end(), l.begin(), l.end());
        }
      }
      if (ts.empty() || node.kids.empty()) break;
      bool moved = false;
      for (size_t i = 0; i < node.kids.size(); ++i) {
        const Reach& kid = reach_[static_cast<size_t>(node.kids[i])];
        std::set<State> next;
        std::vector<TransitionId> keep;
        for (TransitionId u : ts) {
          next.insert(a_.args(u)[i]);
          if (kid.has(a_.args(u)[i])) keep.push_back(u);
        }
        if (keep.empty()) {
          k = node.kids[i];
          r = std::move(next);
          moved = true;
          break;
        }
        ts = std::move(keep);
      }
      if (!moved) break;
    }
    if (k < far_.node) return;
    if (k > far_.node) {
      far_.node = k;
      far_.required.clear();
      far_.bindings = slots_;
    }
    far_.required.insert(r.begin(), r.end());
  }

  const Automaton& a_;
  Intersections& x_;
  const FlatTerm& t_;
  const std::vector<std::vector<TransitionId>>& by_symbol_;
  std::vector<Reach> reach_;
  std::vector<TransitionId> chosen_;
  std::vector<std::vector<State>> slots_;
  Furthest far_;
};

int32_t symbol_of(const TimbukFile& f, const std::string& name) {
  auto it = f.symbol_index.find(name);
  return it == f.symbol_index.end() ? -1 : it->second;
}

// Whether the part of t at `from` contains symbol `s`.
bool contains_symbol(const FlatTerm& t, int32_t from, int32_t s) {
  if (s < 0) return false;
  std::vector<int32_t> todo{from};
  while (!todo.empty()) {
    const FlatTerm::Node& n = t.nodes[static_cast<size_t>(todo.back())];
    todo.pop_back();
    if (n.kind == NodeKind::Symbol && n.name == s) return true;
    todo.insert(todo.end(), n.kids.begin(), n.kids.end());
  }
  return false;
}

// The symbols the protocol rules create: those a protocol rule's
// right-hand side holds and its left-hand side does not, of one argument
// or more, that no other rule's left-hand side holds (the intruder's
// pairs and encryptions are not created values).
std::vector<int32_t> created_symbols(const TimbukFile& f, const std::vector<char>& protocol) {
  auto symbols = [&](TermId root, std::vector<char>& into) {
    std::vector<TermId> todo{root};
    while (!todo.empty()) {
      const TermNode& n = f.terms[todo.back()];
      todo.pop_back();
      if (n.kind == NodeKind::Symbol) into[static_cast<size_t>(n.name)] = 1;
      todo.insert(todo.end(), n.args.begin(), n.args.end());
    }
  };
  std::vector<char> analysed(f.symbols.size(), 0), made(f.symbols.size(), 0);
  for (size_t k = 0; k < f.rules.size(); ++k) {
    if (k >= protocol.size() || !protocol[k]) {
      symbols(f.rules[k].lhs, analysed);
      continue;
    }
    std::vector<char> lhs(f.symbols.size(), 0), rhs(f.symbols.size(), 0);
    symbols(f.rules[k].lhs, lhs);
    symbols(f.rules[k].rhs, rhs);
    for (size_t s = 0; s < rhs.size(); ++s) made[s] = made[s] || (rhs[s] && !lhs[s]);
  }
  std::vector<int32_t> out;
  for (size_t s = 0; s < made.size(); ++s) {
    if (made[s] && !analysed[s] && f.arity[s] > 0) out.push_back(static_cast<int32_t>(s));
  }
  return out;
}

// The rewrite rule that made transition u, following copies (-1 for a
// transition of the initial automaton).
int32_t maker_rule(const Completion& c, TransitionId u) {
  const Automaton& a = c.automaton();
  for (int guard = 0; guard < 1 << 20; ++guard) {
    const Origin& o = a[u].origin;
    if (o.kind == Origin::Kind::Step) return c.steps()[static_cast<size_t>(o.index)].rule;
    if (o.kind != Origin::Kind::Copy) return -1;
    u = o.index;
  }
  return -1;
}

}  // namespace

Executability check_executability(const TimbukFile& f, Completion& c, const std::vector<char>& protocol,
                                  bool complete) {
  Executability out;
  if (!complete) return out;
  out.checked = true;
  const Automaton& a = c.automaton();
  Intersections& x = c.intersections();
  for (size_t k = 0; k < f.rules.size() && k < protocol.size(); ++k) {
    if (protocol[k] && !has_fresh_match(a, x, c.lhs(k))) out.never_fired.push_back(k);
  }
  if (out.never_fired.empty()) return out;

  std::vector<std::vector<TransitionId>> by_symbol(f.symbols.size());
  for (TransitionId u = 0; u < static_cast<TransitionId>(a.size()); ++u) {
    by_symbol[static_cast<size_t>(a[u].symbol)].push_back(u);
  }
  const Smallest small = smallest_terms(a);
  Shower show{f, a, small, type_wrappers(f, protocol)};
  const int32_t iknows = symbol_of(f, "iknows");

  const size_t rule = out.never_fired.front();
  const FlatTerm& t = c.lhs(rule);
  Walk walk(a, x, t, by_symbol);
  const bool whole = walk.run();
  const Furthest& far = walk.furthest();
  DeadRuleAccount d;
  d.rule = rule;
  // The walk keeps every substitution, so it finds no whole match either;
  // should its budget have cut it short, or the intersections it asks
  // differ from the enumeration's, the account names the whole left-hand
  // side.
  d.whole_only = whole || (far.node <= 0 && t.nodes[0].kind == NodeKind::Symbol &&
                           !by_symbol[static_cast<size_t>(t.nodes[0].name)].empty());
  const FlatTerm::Node& root = t.nodes[0];
  d.state = root.kind == NodeKind::Symbol ? f.symbols[static_cast<size_t>(root.name)] : "";
  const int32_t at = std::max(far.node, 0);
  // The root's child the place is in.
  int32_t top = at;
  while (top > 0 && t.nodes[static_cast<size_t>(top)].parent != 0) top = t.nodes[static_cast<size_t>(top)].parent;
  int32_t message = -1;  // the received message's node
  if (!root.kids.empty()) {
    const FlatTerm::Node& last = t.nodes[static_cast<size_t>(root.kids.back())];
    if (last.kind == NodeKind::Symbol && last.name == iknows && last.kids.size() == 1) message = last.kids[0];
  }
  if (at > 0) {
    if (message >= 0 && top == root.kids.back()) {
      d.in_message = true;
      d.whole = show.pattern(t, message, d.state);
      d.part = show.pattern(t, at == top ? message : at, d.state);
    } else {
      d.argument = t.nodes[static_cast<size_t>(top)].index + 1;
      d.whole = show.pattern(t, top, d.state);
      d.part = show.pattern(t, at, d.state);
    }
  } else {
    d.whole = d.part = show.pattern(t, 0, d.state);
  }
  if (d.whole_only) {
    d.in_message = false;
    d.argument = 0;
    d.whole = d.part = show.pattern(t, 0, d.state);
  }
  if (!d.whole_only) d.instead = show.some_terms(std::vector<State>(far.required.begin(), far.required.end()));

  // Remedies.
  const std::vector<char> enc = encryption_symbols(f);
  const int32_t start = symbol_of(f, "start");
  if (d.in_message && message >= 0 && contains_symbol(t, message, start) &&
      (contains_symbol(t, at, start) || at == root.kids.back())) {
    d.remedy = "the intruder never learns start: add iknows(start) to the initial state";
  }
  // A variable the state gave a constant, met again in the message.
  if (d.remedy.empty() && d.in_message) {
    const std::vector<int32_t> created = created_symbols(f, protocol);
    std::vector<int32_t> todo{at};
    while (!todo.empty() && d.remedy.empty()) {
      const FlatTerm::Node& n = t.nodes[static_cast<size_t>(todo.back())];
      todo.pop_back();
      todo.insert(todo.end(), n.kids.begin(), n.kids.end());
      if (n.kind != NodeKind::Variable) continue;
      const std::vector<State>& held = far.bindings[static_cast<size_t>(n.slot)];
      if (held.empty()) continue;
      // Its first occurrence must be in the state fact.
      int32_t first = -1;
      for (size_t m = 0; m < t.nodes.size() && first < 0; ++m) {
        if (t.nodes[m].kind == NodeKind::Variable && t.nodes[m].slot == n.slot) first = static_cast<int32_t>(m);
      }
      if (first < 0 || (message >= 0 && first >= message)) continue;
      // A received value: the variable alone below a type wrapper (not an
      // agent's name, not a key). In a file without the translation's
      // wrappers: the variable below the message's iknows or another
      // symbol, not as a key, where what the automaton gives at the place
      // includes a value a protocol rule creates.
      const FlatTerm::Node& up = t.nodes[static_cast<size_t>(n.parent)];
      if (up.kind != NodeKind::Symbol || up.name == symbol_of(f, "agt")) continue;
      const bool wrapped = up.kids.size() == 1 && show.wrapper[static_cast<size_t>(up.name)] != 0;
      if (wrapped && up.parent >= 0 && up.index == 0) {
        const FlatTerm::Node& over = t.nodes[static_cast<size_t>(up.parent)];
        if (over.kind == NodeKind::Symbol && enc[static_cast<size_t>(over.name)]) continue;
      }
      if (!wrapped) {
        if (enc[static_cast<size_t>(up.name)] && n.index == 0) continue;
        bool fresh = false;
        for (State q : far.required) {
          for (int32_t s : created) fresh = fresh || !a.by_target(s, q).empty();
        }
        if (!fresh) continue;
      }
      const TransitionId v = small.via[static_cast<size_t>(held[0])];
      if (v < 0 || a[v].arity != 0) continue;
      const std::string constant = f.symbols[static_cast<size_t>(a[v].symbol)];
      const std::string name = show.variable(t.slot_variable[static_cast<size_t>(n.slot)], d.state);
      d.remedy = "the state holds the constant " + constant + " where the message brings a fresh value for " +
                 name + " (the state argument and the received value share the variable " + name +
                 "): use a different variable in the state";
    }
  }
  // An encryption awaited in the message that a protocol step sends with a
  // plaintext of the awaited shape, under another key.
  if (d.remedy.empty() && message >= 0) {
    const std::vector<Reach>& reach = walk.reach();
    for (int32_t e = message; e < static_cast<int32_t>(t.nodes.size()) && d.remedy.empty(); ++e) {
      const FlatTerm::Node& awaited = t.nodes[static_cast<size_t>(e)];
      if (awaited.kind != NodeKind::Symbol || awaited.kids.size() != 2 || !enc[static_cast<size_t>(awaited.name)]) {
        continue;
      }
      // The constants the state gives the awaited key's variables.
      std::string bound;
      bool known = true;
      std::vector<int32_t> todo{awaited.kids[0]};
      while (!todo.empty()) {
        const FlatTerm::Node& n = t.nodes[static_cast<size_t>(todo.back())];
        todo.pop_back();
        todo.insert(todo.end(), n.kids.begin(), n.kids.end());
        if (n.kind != NodeKind::Variable) continue;
        const std::vector<State>& held = far.bindings[static_cast<size_t>(n.slot)];
        if (held.empty()) {
          known = false;
        } else {
          bound = show.smallest(held[0]);
        }
      }
      if (!known || bound.empty()) continue;
      const std::string want = show.pattern(t, awaited.kids[0], d.state);
      for (TransitionId u : by_symbol[static_cast<size_t>(awaited.name)]) {
        const int32_t r = maker_rule(c, u);
        if (r < 0 || static_cast<size_t>(r) >= protocol.size() || !protocol[static_cast<size_t>(r)]) continue;
        if (!reach[static_cast<size_t>(awaited.kids[1])].has(a.args(u)[1])) continue;
        const std::string sent_key = show.smallest(a.args(u)[0]);
        const State key_state = a.args(u)[0];
        if (reach[static_cast<size_t>(awaited.kids[0])].has(key_state) && sent_key == bound) continue;
        if (sent_key == bound) continue;
        // The sender's own words for its key: the first encryption of
        // that symbol in its right-hand side.
        std::unordered_map<int32_t, int32_t> rhs_slots;
        const FlatTerm sent = flatten(f, f.rules[static_cast<size_t>(r)].rhs, &rhs_slots);
        const std::string sender_state =
            sent.nodes[0].kind == NodeKind::Symbol ? f.symbols[static_cast<size_t>(sent.nodes[0].name)] : "";
        std::string sender_key = sent_key;
        for (size_t m = 0; m < sent.nodes.size(); ++m) {
          const FlatTerm::Node& n = sent.nodes[m];
          if (n.kind == NodeKind::Symbol && n.name == awaited.name && n.kids.size() == 2) {
            sender_key = show.pattern(sent, n.kids[0], sender_state);
            break;
          }
        }
        d.sender = static_cast<size_t>(r);
        d.remedy = "%s encrypts under " + sender_key + " (" + sent_key + ") what this step awaits under " + want +
                   " (" + bound + "): the key differs between sender and receiver";
        break;
      }
    }
  }
  out.first = std::move(d);
  return out;
}

std::string dead_rule_remedy(const DeadRuleAccount& d, const std::vector<std::string>& rule_names) {
  std::string remedy = d.remedy;
  const size_t at = remedy.find("%s");
  if (at != std::string::npos) {
    const std::string name = d.sender < rule_names.size() && !rule_names[d.sender].empty()
                                 ? rule_names[d.sender]
                                 : "rule " + std::to_string(d.sender);
    remedy.replace(at, 2, name);
  }
  return remedy;
}

std::vector<std::string> dead_rule_lines(const DeadRuleAccount& d, const std::vector<std::string>& rule_names) {
  std::vector<std::string> out;
  if (d.in_message) {
    out.push_back(d.part == d.whole ? "  nothing reachable fits the received message " + d.whole
                                    : "  nothing reachable fits " + d.part + " in the received message " + d.whole);
  } else if (d.argument > 0) {
    const std::string where = "argument " + std::to_string(d.argument) + " of its state " + d.state;
    out.push_back(d.part == d.whole ? "  nothing reachable fits " + where + ": " + d.whole
                                    : "  nothing reachable fits " + d.part + " in " + where + ": " + d.whole);
  } else if (d.whole_only) {
    out.push_back("  no match of its left-hand side as a whole: " + d.whole);
  } else {
    out.push_back("  no state " + d.state + " of the role is reachable");
  }
  if (d.whole_only) {
    // No place to show terms at.
  } else if (d.instead.empty()) {
    out.push_back("  the automaton gives nothing there");
  } else {
    std::string line = "  the automaton gives there instead: ";
    for (size_t k = 0; k < d.instead.size(); ++k) line += (k ? ", " : "") + d.instead[k];
    out.push_back(line);
  }
  if (!d.remedy.empty()) out.push_back("  remedy: " + dead_rule_remedy(d, rule_names));
  return out;
}

}  // namespace velor::check
