#include "check/attack_search.h"

#include <string>

#include <algorithm>
#include <cctype>
#include <deque>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "check/attack_trace.h"

namespace velor::check {

namespace {

using GId = int32_t;

struct VecHash {
  size_t operator()(const std::vector<int32_t>& v) const {
    uint64_t h = 1469598103934665603ull;
    for (int32_t x : v) {
      h ^= static_cast<uint32_t>(x);
      h *= 1099511628211ull;
    }
    return static_cast<size_t>(h ^ (h >> 29));
  }
};

// Interned ground terms: a symbol over argument terms. A role's state is
// kept as its state symbol over the arguments but the message slot.
class GroundStore {
 public:
  GId make(int32_t symbol, const std::vector<GId>& args) {
    key_.assign(1, symbol);
    key_.insert(key_.end(), args.begin(), args.end());
    const auto it = index_.find(key_);
    if (it != index_.end()) return it->second;
    uint32_t size = 1;
    for (GId a : args) size += nodes_[static_cast<size_t>(a)].size;
    nodes_.push_back(Node{symbol, args, size});
    const GId id = static_cast<GId>(nodes_.size() - 1);
    index_.emplace(key_, id);
    return id;
  }
  // The term if it was made before, else -1 (it is then known to nobody).
  GId find(int32_t symbol, const std::vector<GId>& args) {
    key_.assign(1, symbol);
    key_.insert(key_.end(), args.begin(), args.end());
    const auto it = index_.find(key_);
    return it == index_.end() ? -1 : it->second;
  }
  int32_t symbol(GId t) const { return nodes_[static_cast<size_t>(t)].symbol; }
  const std::vector<GId>& args(GId t) const { return nodes_[static_cast<size_t>(t)].args; }
  uint32_t size(GId t) const { return nodes_[static_cast<size_t>(t)].size; }
  PlainTerm plain(GId t) const {
    PlainTerm out;
    std::vector<std::pair<GId, PlainTerm*>> todo{{t, &out}};
    while (!todo.empty()) {
      const auto [u, to] = todo.back();
      todo.pop_back();
      to->symbol = symbol(u);
      const std::vector<GId>& a = args(u);
      to->args.resize(a.size());
      for (size_t k = a.size(); k-- > 0;) todo.push_back({a[k], &to->args[k]});
    }
    return out;
  }

 private:
  struct Node {
    int32_t symbol;
    std::vector<GId> args;
    uint32_t size;
  };
  std::vector<Node> nodes_;
  std::unordered_map<std::vector<int32_t>, GId, VecHash> index_;
  std::vector<int32_t> key_;
};

// What the intruder knows in one configuration: the analysed set, with the
// indices derivation and matching use.
// A configuration's successor knows its knowledge and what it learnt on
// top of it (`base`, which outlives it), so that nothing is copied.
struct Knowledge {
  const Knowledge* base = nullptr;
  std::vector<GId> terms;  // learnt here (on top of base), in the order learnt
  std::unordered_set<GId> set;
  std::unordered_map<int32_t, std::vector<GId>> by_symbol;
  // The chain of bases is as long as the run that led here: it is walked
  // with loops, not calls.
  bool has(GId t) const {
    for (const Knowledge* k = this; k != nullptr; k = k->base) {
      if (k->set.count(t) > 0) return true;
    }
    return false;
  }
  bool add(const GroundStore& g, GId t) {
    if (base != nullptr && base->has(t)) return false;
    if (!set.insert(t).second) return false;
    terms.push_back(t);
    by_symbol[g.symbol(t)].push_back(t);
    return true;
  }
  bool empty() const {
    for (const Knowledge* k = this; k != nullptr; k = k->base) {
      if (!k->terms.empty()) return false;
    }
    return true;
  }
  // The first term learnt, by the innermost base that learnt any.
  // REQUIRES: !empty().
  GId first() const {
    const Knowledge* found = nullptr;
    for (const Knowledge* k = this; k != nullptr; k = k->base) {
      if (!k->terms.empty()) found = k;
    }
    return found->terms.front();
  }
  // Every term, the base's first: each one's terms backwards from this
  // knowledge in, then the whole turned around.
  void all(std::vector<GId>* out) const {
    const size_t start = out->size();
    for (const Knowledge* k = this; k != nullptr; k = k->base) {
      out->insert(out->end(), k->terms.rbegin(), k->terms.rend());
    }
    std::reverse(out->begin() + static_cast<std::ptrdiff_t>(start), out->end());
  }
  void with_symbol(int32_t symbol, std::vector<GId>* out) const {
    const size_t start = out->size();
    for (const Knowledge* k = this; k != nullptr; k = k->base) {
      const auto it = k->by_symbol.find(symbol);
      if (it != k->by_symbol.end()) out->insert(out->end(), it->second.rbegin(), it->second.rend());
    }
    std::reverse(out->begin() + static_cast<std::ptrdiff_t>(start), out->end());
  }
};

// Where a term of the knowledge came from, for the account of a run.
struct Learnt {
  int32_t rule = -1;  // analysis rule, or -1 (initial or sent)
  GId premise = -1;   // the rule's left-hand side instance
  size_t epoch = 0;   // firings before it was learnt
  size_t order = 0;
};

struct Instance {
  int32_t symbol = 0;
  GId state = 0;        // the initial state (state symbol over its arguments but the last)
  int32_t target = 0;   // the state of the initial automaton the state fact goes to
  std::string name;     // alice(a)
  std::vector<GId> agents;  // its arguments, for its name
};

struct Config {
  int32_t parent = -1;
  int32_t instance = -1, rule = -1;
  GId received = -1, sent = -1, lhs = -1, rhs = -1;
  std::vector<GId> states;
  std::vector<uint8_t> fired;
  int32_t knows = 0;  // the intruder's knowledge, by its number (Search::known_)
  std::vector<std::pair<uint32_t, GId>> secrets;  // counted instances created
};

constexpr size_t kOtherRuleApplications = 16;
constexpr size_t kTermsPerState = 4096;
constexpr size_t kEnumerationDepth = 32;

class Search {
 public:
  Search(const TimbukFile& f, const std::vector<RuleInfo>& rules, const ValueNames& names,
         const SearchBounds& bounds)
      : f_(f), info_(rules), bounds_(bounds), text_(f, names) {}

  SearchOutcome run();

 private:
  // Setup.
  bool setup(SearchOutcome* out);
  const std::vector<GId>& terms_of(int32_t q, size_t depth);
  bool subterm_of(TermId small, TermId big) const;
  TermId path_to(TermId small, TermId big, std::vector<char>* on) const;
  bool same_term(TermId a, TermId b) const;

  // Matching under sigma_ (variables to ground terms, -1 unbound) with an
  // undo trail.
  bool struct_match(TermId p, GId g);
  void undo(size_t mark);
  bool ground_under(TermId p) const;
  GId build(TermId p);
  GId existing(TermId p);
  GId instance(TermId p, bool make);
  const std::vector<int32_t>& variables_of(TermId p);
  void restrict_free_variables(const Knowledge& k, TermId p);
  bool derivable_instance(const Knowledge& k, TermId p);
  bool derivable(const Knowledge& k, GId t) const;
  void derive_match(const Knowledge& k, TermId p, bool candidates, bool required,
                    const std::function<void()>& cont);
  void derive_list(const Knowledge& k, const std::vector<TermId>& ps, size_t at, bool candidates,
                   bool required, const std::function<void()>& cont);
  const std::vector<GId>& candidates(const Knowledge& k);

  void saturate(Knowledge& k, std::unordered_map<GId, Learnt>* learnt, size_t epoch);
  Knowledge knowledge_of(const std::vector<GId>& terms) const;
  bool counted(GId item_term) const;
  void expand(size_t c);
  void follow_honest_run(SearchOutcome* out);
  void note_known_fresh_values(AttackResult* r) const;
  int32_t learn(int32_t knows, const Knowledge& k, GId sent, std::vector<GId>* added);
  bool plan_openings();
  GId opened(uint32_t opening, GId t) const;
  void open(Knowledge& k, std::vector<std::pair<uint32_t, GId>>* waiting);
  std::vector<std::pair<uint32_t, GId>> waiting_in(const Knowledge& k);
  int32_t intern(std::vector<GId> terms, std::vector<std::pair<uint32_t, GId>> waiting, bool* made);
  bool derivable_in(const std::vector<GId>& sorted, GId t) const;
  void reveal(size_t c, SearchOutcome* out);
  void account(size_t item, size_t c, AttackResult* r);
  std::string key_of(const Config& c) const;

  const TimbukFile& f_;
  const std::vector<RuleInfo>& info_;
  SearchBounds bounds_;
  MessageText text_;
  GroundStore g_;

  int32_t net_ = -1;
  std::vector<char> composed_;
  std::vector<char> protocol_;
  std::vector<size_t> analysis_, other_;
  std::unordered_map<int32_t, std::vector<TermId>> state_terms_memo_;
  std::unordered_map<int32_t, std::vector<GId>> terms_memo_;
  std::unordered_set<int32_t> in_progress_;
  std::unordered_set<int32_t> truncated_;
  std::vector<Instance> instances_;
  std::vector<GId> initial_;  // the intruder's initial knowledge, unanalysed

  std::vector<GId> sigma_;
  std::vector<int32_t> trail_;
  std::vector<std::pair<TermId, GId>> match_stack_;  // struct_match's, kept for its capacity
  std::vector<GId> candidates_;
  bool candidates_ready_ = false;
  // The analysis rules as openings: an analysis rule takes a known term
  // whole at one node on the path down to its right-hand side (every node
  // above composed by the intruder), and gives that term's subterm where
  // the right-hand side stands, when the other arguments along the way
  // (`sides`) are derivable. When every side is ground once the term is
  // bound, a saturation only looks at the terms learnt and at the openings
  // still waiting on their sides (`incremental_`); otherwise every round
  // goes over the whole knowledge.
  struct Opening {
    size_t rule = 0;
    size_t order = 0;  // the rule's place among the analysis rules
    uint32_t level = 0;  // depth of `node` on the path
    TermId node = 0;
    std::vector<uint32_t> down;  // arguments from `node` to the right-hand side's place
    std::vector<TermId> sides;
  };
  std::vector<Opening> openings_;
  std::unordered_map<int32_t, std::vector<uint32_t>> openings_of_symbol_;
  bool incremental_ = false;
  // The distinct saturated knowledges met, numbered: each one's terms
  // ascending, and the openings (opening, term) of its terms whose result
  // it lacks (their sides are not derivable).
  struct KnownSet {
    std::vector<GId> terms;
    std::vector<std::pair<uint32_t, GId>> waiting;
  };
  std::vector<KnownSet> known_;
  std::unordered_map<uint64_t, std::vector<int32_t>> known_by_hash_;
  std::unordered_map<uint64_t, int32_t> learnt_;  // (knowledge, message sent) -> knowledge
  std::unordered_set<GId> sent_;
  bool greedy_ = false;             // following one run: no bound, no merging, no secrets
  std::vector<char> seen_rule_;     // rules the followed run fired
  // Per configuration expanded: the subterms of the knowledge under each
  // symbol the intruder does not compose (each once: a term is marked with
  // the number of the walk that met it), the candidate values kept for each
  // (symbol, argument) place (and whether some were cut), and per variable
  // the values it may take (none: any).
  bool places_ready_ = false;
  std::unordered_map<int32_t, std::vector<GId>> wrapped_;
  std::vector<uint32_t> walked_;
  uint32_t walk_ = 0;
  std::unordered_map<uint64_t, std::pair<std::unordered_set<GId>, bool>> domains_;
  std::vector<const std::unordered_set<GId>*> allowed_;
  std::unordered_map<TermId, std::vector<int32_t>> variables_;  // of a pattern, each once
  // Per analysis rule, the nodes of its left-hand side from the root down to
  // its right-hand side's place, and that place.
  std::unordered_map<size_t, std::pair<std::vector<char>, TermId>> on_paths_;
  const std::vector<char>* on_path_ = nullptr;
  TermId need_ = -1;  // subterms of the messages sent on the way to the configuration expanded

  std::vector<Config> configs_;
  std::unordered_set<std::string> seen_;
  bool cut_firings_ = false, cut_candidates_ = false, cut_configurations_ = false;
  bool stopped_ = false;  // the run's time or memory bound stopped the search
  std::vector<long> found_at_;
  std::vector<std::string> warnings_;
  std::unordered_set<GId> reached_knowledge_;
  std::unordered_set<uint64_t> reached_states_;
  SearchOutcome* out_ = nullptr;
};

const std::vector<GId>& Search::terms_of(int32_t q, size_t depth) {
  static const std::vector<GId> kNone;
  const auto memo = terms_memo_.find(q);
  if (memo != terms_memo_.end()) return memo->second;
  if (depth > kEnumerationDepth || in_progress_.count(q) > 0) return kNone;
  in_progress_.insert(q);
  std::vector<GId> out;
  std::unordered_set<GId> have;
  for (const FlatTransition& t : f_.transitions) {
    if (t.target != q || out.size() >= kTermsPerState) continue;
    if (q == net_ && composed_[static_cast<size_t>(t.symbol)] != 0 && !t.args.empty()) {
      bool all_net = true;
      for (int32_t a : t.args) all_net = all_net && a == net_;
      if (all_net) continue;
    }
    // Every combination of the arguments' terms, first ones first.
    std::vector<const std::vector<GId>*> parts;
    bool empty = false;
    for (int32_t a : t.args) {
      parts.push_back(&terms_of(a, depth + 1));
      empty = empty || parts.back()->empty();
    }
    if (empty) continue;
    std::vector<size_t> at(parts.size(), 0);
    while (out.size() < kTermsPerState) {
      std::vector<GId> args;
      for (size_t k = 0; k < parts.size(); ++k) args.push_back((*parts[k])[at[k]]);
      const GId term = g_.make(t.symbol, args);
      if (have.insert(term).second) out.push_back(term);
      size_t k = 0;
      while (k < at.size() && ++at[k] == parts[k]->size()) at[k++] = 0;
      if (k == at.size()) break;
    }
  }
  in_progress_.erase(q);
  if (out.size() >= kTermsPerState && truncated_.insert(q).second) {
    warnings_.push_back("state " + f_.states[static_cast<size_t>(q)] + " names more than " +
                        std::to_string(kTermsPerState) + " ground terms: only the first are searched");
  }
  return terms_memo_.emplace(q, std::move(out)).first->second;
}

bool Search::same_term(TermId a, TermId b) const {
  std::vector<std::pair<TermId, TermId>> todo{{a, b}};
  while (!todo.empty()) {
    const auto [u, v] = todo.back();
    todo.pop_back();
    const TermNode& x = f_.terms[u];
    const TermNode& y = f_.terms[v];
    if (x.kind != y.kind || x.name != y.name || x.args.size() != y.args.size()) return false;
    for (size_t k = 0; k < x.args.size(); ++k) todo.push_back({x.args[k], y.args[k]});
  }
  return true;
}

// Marks the nodes of `big` from its root down to the first place holding
// `small`, and returns that place (-1 when none does).
TermId Search::path_to(TermId small, TermId big, std::vector<char>* on) const {
  if (same_term(small, big)) {
    (*on)[static_cast<size_t>(big)] = 1;
    return big;
  }
  // Depth first, the arguments in order; the stack holds the path from the
  // root to the node looked at, with the next argument of each.
  std::vector<std::pair<TermId, size_t>> path{{big, 0}};
  while (!path.empty()) {
    auto& [node, next] = path.back();
    const std::vector<TermId>& args = f_.terms[node].args;
    if (next == args.size()) {
      path.pop_back();
      continue;
    }
    const TermId a = args[next++];
    path.push_back({a, 0});
    if (same_term(small, a)) {
      for (const auto& step : path) (*on)[static_cast<size_t>(step.first)] = 1;
      return a;
    }
  }
  return -1;
}

bool Search::subterm_of(TermId small, TermId big) const {
  std::vector<TermId> todo{big};
  while (!todo.empty()) {
    const TermId t = todo.back();
    todo.pop_back();
    if (same_term(small, t)) return true;
    const std::vector<TermId>& args = f_.terms[t].args;
    todo.insert(todo.end(), args.rbegin(), args.rend());
  }
  return false;
}

bool Search::setup(SearchOutcome* out) {
  const auto net = f_.state_index.find("qnet");
  if (net == f_.state_index.end()) {
    warnings_.push_back("no state qnet: the intruder's knowledge is unknown, nothing was searched");
    return false;
  }
  net_ = net->second;
  composed_.assign(f_.symbols.size(), 0);
  for (const FlatTransition& t : f_.transitions) {
    if (t.target != net_ || t.args.empty()) continue;
    bool all = true;
    for (int32_t a : t.args) all = all && a == net_;
    if (all) composed_[static_cast<size_t>(t.symbol)] = 1;
  }
  protocol_.assign(f_.rules.size(), 0);
  std::unordered_map<int32_t, std::string> role_of;
  for (size_t k = 0; k < f_.rules.size(); ++k) {
    const TermNode& l = f_.terms[f_.rules[k].lhs];
    if (k < info_.size() && info_[k].protocol && l.kind == NodeKind::Symbol && !l.args.empty()) {
      protocol_[k] = 1;
      if (!info_[k].role.empty()) role_of.emplace(l.name, info_[k].role);
    } else if (subterm_of(f_.rules[k].rhs, f_.rules[k].lhs)) {
      analysis_.push_back(k);
      std::vector<char> on(f_.terms.size(), 0);
      const TermId at = path_to(f_.rules[k].rhs, f_.rules[k].lhs, &on);
      if (at >= 0) on_paths_.emplace(k, std::make_pair(std::move(on), at));
    } else {
      other_.push_back(k);
      warnings_.push_back("rule " + std::to_string(k) + (k < info_.size() && !info_[k].where.empty() ? " (" + info_[k].where + ")" : "") +
                          " is an intruder rule that builds a new term: applied at most " +
                          std::to_string(kOtherRuleApplications) + " times per configuration");
    }
  }
  out->fired.assign(f_.rules.size(), 0);
  seen_rule_.assign(f_.rules.size(), 0);
  initial_ = terms_of(net_, 0);
  // Role instances: one per ground combination of the arguments of each
  // initial state-fact transition, the message slot left out.
  std::set<std::pair<int32_t, std::vector<GId>>> made;
  for (const FlatTransition& t : f_.transitions) {
    bool head = false;
    for (size_t k = 0; k < f_.rules.size() && !head; ++k) {
      head = protocol_[k] != 0 && f_.terms[f_.rules[k].lhs].name == t.symbol &&
             f_.terms[f_.rules[k].lhs].args.size() == t.args.size();
    }
    if (!head) continue;
    std::vector<const std::vector<GId>*> parts;
    bool empty = false;
    for (size_t a = 0; a + 1 < t.args.size(); ++a) {
      parts.push_back(&terms_of(t.args[a], 0));
      empty = empty || parts.back()->empty();
    }
    if (empty) continue;
    std::vector<size_t> at(parts.size(), 0);
    for (;;) {
      std::vector<GId> args;
      for (size_t k = 0; k < parts.size(); ++k) args.push_back((*parts[k])[at[k]]);
      if (made.emplace(t.symbol, args).second) {
        Instance in;
        in.symbol = t.symbol;
        in.state = g_.make(t.symbol, args);
        in.target = t.target;
        std::string role = role_of.count(t.symbol) > 0 ? role_of[t.symbol] : f_.symbols[static_cast<size_t>(t.symbol)];
        if (role.rfind("state_", 0) == 0) role = role.substr(6);
        for (char& c : role) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        in.name = role;
        in.agents = args;
        instances_.push_back(std::move(in));
      }
      size_t k = 0;
      while (k < at.size() && ++at[k] == parts[k]->size()) at[k++] = 0;
      if (k == at.size()) break;
    }
  }
  // An instance is named by its role and its first argument (its agent),
  // and by as many more arguments as tell it apart from the others; two
  // that no argument tells apart are numbered.
  size_t width = instances_.empty() ? 0 : 1;
  auto name_of = [&](const Instance& in, size_t w) {
    std::string s = in.name;
    if (in.agents.empty() || w == 0) return s;
    s += "(";
    for (size_t a = 0; a < w && a < in.agents.size(); ++a) s += (a ? "," : "") + text_(g_.plain(in.agents[a]));
    return s + ")";
  };
  for (;; ++width) {
    std::set<std::string> names;
    bool apart = true;
    size_t longest = 0;
    for (const Instance& in : instances_) {
      apart = names.insert(name_of(in, width)).second && apart;
      longest = std::max(longest, in.agents.size());
    }
    if (apart || width >= longest) break;
  }
  std::map<std::string, size_t> count, seen;
  for (Instance& in : instances_) {
    in.name = name_of(in, width);
    ++count[in.name];
  }
  for (Instance& in : instances_) {
    if (count[in.name] > 1) in.name += "#" + std::to_string(++seen[in.name]);
  }
  sigma_.assign(f_.variables.size(), -1);
  incremental_ = plan_openings();
  return true;
}

// Lists the openings of the analysis rules: at each node on the path from
// the root down to the right-hand side's place where derive_match would
// take a known term whole (the root, and below each node that is neither
// ground nor closed to the intruder's composition). Returns whether a
// saturation can be incremental: no intruder rule of another shape, and
// every side ground once its opening's term is bound, so that whether an
// opening gives its result depends only on the knowledge, and grows with it.
bool Search::plan_openings() {
  if (!other_.empty()) return false;
  for (size_t order = 0; order < analysis_.size(); ++order) {
    const size_t r = analysis_[order];
    const auto path = on_paths_.find(r);
    if (path == on_paths_.end()) return false;
    const std::vector<char>& on = path->second.first;
    const TermId need = path->second.second;
    std::vector<TermId> todo{f_.rules[r].lhs};
    while (!todo.empty()) {
      const TermNode& n = f_.terms[todo.back()];
      todo.pop_back();
      if (n.kind != NodeKind::Symbol && n.kind != NodeKind::Variable) return false;
      for (TermId a : n.args) todo.push_back(a);
    }
    std::vector<TermId> sides;
    for (TermId p = f_.rules[r].lhs, level = 0; p != need; ++level) {
      const TermNode& n = f_.terms[p];
      if (n.kind != NodeKind::Symbol) break;
      Opening o;
      o.rule = r;
      o.order = order;
      o.level = static_cast<uint32_t>(level);
      o.node = p;
      o.sides = sides;
      for (TermId q = p; q != need;) {
        const std::vector<TermId>& args = f_.terms[q].args;
        uint32_t j = 0;
        while (j < args.size() && on[static_cast<size_t>(args[j])] == 0) ++j;
        if (j == args.size()) return false;
        o.down.push_back(j);
        q = args[j];
      }
      const std::vector<int32_t> bound = variables_of(p);
      for (TermId side : sides) {
        for (int32_t v : variables_of(side)) {
          if (std::find(bound.begin(), bound.end(), v) == bound.end()) return false;
        }
      }
      openings_of_symbol_[n.name].push_back(static_cast<uint32_t>(openings_.size()));
      openings_.push_back(std::move(o));
      if (bound.empty() || composed_[static_cast<size_t>(n.name)] == 0) break;
      TermId next = -1;
      for (TermId a : n.args) {
        if (on[static_cast<size_t>(a)] != 0) {
          next = a;
        } else {
          sides.push_back(a);
        }
      }
      p = next;
    }
  }
  return true;
}

// The result of opening `opening` on the known term t (which it matches).
GId Search::opened(uint32_t opening, GId t) const {
  for (uint32_t a : openings_[opening].down) t = g_.args(t)[a];
  return t;
}

// The openings of k's terms whose result k lacks.
std::vector<std::pair<uint32_t, GId>> Search::waiting_in(const Knowledge& k) {
  std::vector<std::pair<uint32_t, GId>> out;
  std::vector<GId> all;
  k.all(&all);
  for (GId t : all) {
    const auto os = openings_of_symbol_.find(g_.symbol(t));
    if (os == openings_of_symbol_.end()) continue;
    for (uint32_t o : os->second) {
      const size_t mark = trail_.size();
      if (struct_match(openings_[o].node, t) && !k.has(opened(o, t))) out.push_back({o, t});
      undo(mark);
    }
  }
  return out;
}

// Saturates k, whose base is saturated and whose own terms are new, given
// the openings waiting in the base: each round looks at the openings of the
// terms learnt in the round before and at those still waiting, and learns
// what the full rounds of saturate() would learn, in the same order (the
// order of the analysis rules, then of the nodes on each path, then of the
// terms, the base's first), so that the same premises are made.
void Search::open(Knowledge& k, std::vector<std::pair<uint32_t, GId>>* waiting) {
  std::unordered_map<GId, uint64_t> rank_of_new;
  std::vector<GId> delta = k.terms;
  for (GId t : delta) rank_of_new.emplace(t, (uint64_t{1} << 32) + rank_of_new.size());
  auto rank = [&](GId t) {
    const auto it = rank_of_new.find(t);
    return it == rank_of_new.end() ? static_cast<uint64_t>(static_cast<uint32_t>(t)) : it->second;
  };
  struct Candidate {
    size_t order;
    uint32_t level;
    uint64_t rank;
    std::pair<uint32_t, GId> at;
  };
  std::vector<Candidate> candidates;
  std::unordered_set<GId> fresh;
  std::vector<GId> news;
  for (;;) {
    candidates.clear();
    auto consider = [&](uint32_t o, GId t) {
      if (k.has(opened(o, t))) return;
      candidates.push_back(Candidate{openings_[o].order, openings_[o].level, rank(t), {o, t}});
    };
    for (GId t : delta) {
      const auto os = openings_of_symbol_.find(g_.symbol(t));
      if (os == openings_of_symbol_.end()) continue;
      for (uint32_t o : os->second) {
        const size_t mark = trail_.size();
        const bool fits = struct_match(openings_[o].node, t);
        undo(mark);
        if (fits) consider(o, t);
      }
    }
    for (const auto& [o, t] : *waiting) consider(o, t);
    waiting->clear();
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
      if (a.order != b.order) return a.order < b.order;
      if (a.level != b.level) return a.level < b.level;
      return a.rank < b.rank;
    });
    fresh.clear();
    news.clear();
    for (const Candidate& c : candidates) {
      const Opening& o = openings_[c.at.first];
      const size_t mark = trail_.size();
      struct_match(o.node, c.at.second);
      bool done = false;
      bool sides = true;
      for (TermId side : o.sides) sides = sides && derivable_instance(k, side);
      if (sides) {
        const GId result = opened(c.at.first, c.at.second);
        if (fresh.count(result) > 0) {
          done = true;
        } else {
          const GId premise = build(f_.rules[o.rule].lhs);
          if (premise >= 0 && derivable(k, premise)) {
            fresh.insert(result);
            news.push_back(result);
            if (out_ != nullptr) out_->fired[o.rule] = 1;
            done = true;
          }
        }
      }
      undo(mark);
      if (!done) waiting->push_back(c.at);
    }
    if (news.empty()) return;
    delta.clear();
    for (GId t : news) {
      if (!k.add(g_, t)) continue;
      delta.push_back(t);
      rank_of_new.emplace(t, (uint64_t{1} << 32) + rank_of_new.size());
    }
  }
}

// The number of the knowledge of these terms (ascending), made if new.
int32_t Search::intern(std::vector<GId> terms, std::vector<std::pair<uint32_t, GId>> waiting, bool* made) {
  const uint64_t h = VecHash()(terms);
  std::vector<int32_t>& same = known_by_hash_[h];
  for (int32_t id : same) {
    if (known_[static_cast<size_t>(id)].terms == terms) {
      *made = false;
      return id;
    }
  }
  *made = true;
  known_.push_back(KnownSet{std::move(terms), std::move(waiting)});
  same.push_back(static_cast<int32_t>(known_.size() - 1));
  return static_cast<int32_t>(known_.size() - 1);
}

// derivable() over a knowledge given by its terms, ascending.
bool Search::derivable_in(const std::vector<GId>& sorted, GId t) const {
  std::vector<GId> todo{t};
  while (!todo.empty()) {
    const GId u = todo.back();
    todo.pop_back();
    if (std::binary_search(sorted.begin(), sorted.end(), u)) continue;
    const std::vector<GId>& args = g_.args(u);
    if (args.empty() || composed_[static_cast<size_t>(g_.symbol(u))] == 0) return false;
    todo.insert(todo.end(), args.rbegin(), args.rend());
  }
  return true;
}

bool Search::struct_match(TermId p, GId g) {
  // The pattern's nodes in order, left to right, so that its variables are
  // bound where they first occur.
  std::vector<std::pair<TermId, GId>>& todo = match_stack_;
  todo.assign(1, {p, g});
  while (!todo.empty()) {
    const auto [q, h] = todo.back();
    todo.pop_back();
    const TermNode& n = f_.terms[q];
    if (n.kind == NodeKind::Variable) {
      GId& v = sigma_[static_cast<size_t>(n.name)];
      if (v >= 0) {
        if (v != h) return false;
        continue;
      }
      v = h;
      trail_.push_back(n.name);
      continue;
    }
    const std::vector<GId>& args = g_.args(h);
    if (n.kind != NodeKind::Symbol || n.name != g_.symbol(h) || n.args.size() != args.size()) return false;
    for (size_t k = n.args.size(); k-- > 0;) todo.push_back({n.args[k], args[k]});
  }
  return true;
}

void Search::undo(size_t mark) {
  while (trail_.size() > mark) {
    sigma_[static_cast<size_t>(trail_.back())] = -1;
    trail_.pop_back();
  }
}

bool Search::ground_under(TermId p) const {
  std::vector<TermId> todo{p};
  while (!todo.empty()) {
    const TermNode& n = f_.terms[todo.back()];
    todo.pop_back();
    if (n.kind == NodeKind::Variable) {
      if (sigma_[static_cast<size_t>(n.name)] < 0) return false;
      continue;
    }
    if (n.kind != NodeKind::Symbol) return false;
    todo.insert(todo.end(), n.args.begin(), n.args.end());
  }
  return true;
}

// The instance of `p` under sigma_, its subterms made bottom-up and left to
// right when they are new, or -1 when a variable of `p` is unbound. With
// `make` false, only a term made before is given (-1 otherwise).
GId Search::instance(TermId p, bool make) {
  struct Frame {
    TermId p;
    std::vector<GId> args;
  };
  std::vector<Frame> stack;
  TermId at = p;
  for (;;) {
    // Down the first arguments to a leaf.
    while (f_.terms[at].kind != NodeKind::Variable && !f_.terms[at].args.empty()) {
      stack.push_back({at, {}});
      stack.back().args.reserve(f_.terms[at].args.size());
      at = f_.terms[at].args[0];
    }
    const TermNode& leaf = f_.terms[at];
    GId done = leaf.kind == NodeKind::Variable ? sigma_[static_cast<size_t>(leaf.name)]
               : make                          ? g_.make(leaf.name, {})
                                               : g_.find(leaf.name, {});
    // Up through the operators whose arguments are all there.
    for (;;) {
      if (done < 0 || stack.empty()) return done;
      Frame& top = stack.back();
      top.args.push_back(done);
      const TermNode& n = f_.terms[top.p];
      if (top.args.size() < n.args.size()) {
        at = n.args[top.args.size()];
        break;
      }
      done = make ? g_.make(n.name, top.args) : g_.find(n.name, top.args);
      stack.pop_back();
    }
  }
}

GId Search::build(TermId p) { return instance(p, true); }

bool Search::derivable(const Knowledge& k, GId t) const {
  std::vector<GId> todo{t};
  while (!todo.empty()) {
    const GId u = todo.back();
    todo.pop_back();
    if (k.has(u)) continue;
    const std::vector<GId>& args = g_.args(u);
    if (args.empty() || composed_[static_cast<size_t>(g_.symbol(u))] == 0) return false;
    todo.insert(todo.end(), args.rbegin(), args.rend());
  }
  return true;
}

// Each free variable of the message pattern p (unbound by the role's state)
// that stands below a symbol f the intruder does not compose (a type
// wrapper: nonce(X), agt(A)) at argument j may take only the smallest
// candidates_per_variable of the terms that stand at argument j of an f in
// the knowledge (smallest first; of equal size, the values sent on the way
// first) when that f(...) is taken from the knowledge by itself, so that a
// message of several free variables is not tried in every combination of
// everything the intruder knows. A variable bound by a larger known term
// taken whole (a ticket, a ciphertext) takes the value that term holds.
void Search::restrict_free_variables(const Knowledge& k, TermId p) {
  allowed_.assign(sigma_.size(), nullptr);
  if (!places_ready_) {
    places_ready_ = true;
    for (auto& [symbol, terms] : wrapped_) terms.clear();
    domains_.clear();
    ++walk_;
    std::vector<GId> todo;
    k.all(&todo);
    while (!todo.empty()) {
      const GId t = todo.back();
      todo.pop_back();
      if (walked_.size() <= static_cast<size_t>(t)) walked_.resize(static_cast<size_t>(t) + 1 + walked_.size() / 2, 0);
      if (walked_[static_cast<size_t>(t)] == walk_) continue;
      walked_[static_cast<size_t>(t)] = walk_;
      const std::vector<GId>& a = g_.args(t);
      if (a.empty()) continue;
      if (composed_[static_cast<size_t>(g_.symbol(t))] == 0) wrapped_[g_.symbol(t)].push_back(t);
      for (GId x : a) todo.push_back(x);
    }
  }
  // Walk the pattern with each node's parent and place.
  struct At {
    TermId node, parent;
    uint32_t index;
  };
  std::vector<At> walk{{p, -1, 0}};
  while (!walk.empty()) {
    const At at = walk.back();
    walk.pop_back();
    const TermNode& n = f_.terms[at.node];
    if (n.kind == NodeKind::Variable) {
      const size_t v = static_cast<size_t>(n.name);
      // Below a symbol the intruder composes, the value may be any message
      // (a ticket it forwards): only type wrappers narrow it.
      if (sigma_[v] >= 0 || at.parent < 0 || allowed_[v] != nullptr ||
          composed_[static_cast<size_t>(f_.terms[at.parent].name)] != 0) {
        continue;
      }
      const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(f_.terms[at.parent].name)) << 32) | at.index;
      auto d = domains_.find(key);
      if (d == domains_.end()) {
        std::vector<GId> values;
        const auto pl = wrapped_.find(f_.terms[at.parent].name);
        if (pl != wrapped_.end()) {
          for (GId t : pl->second) {
            if (at.index < g_.args(t).size()) values.push_back(g_.args(t)[at.index]);
          }
        }
        std::sort(values.begin(), values.end());
        values.erase(std::unique(values.begin(), values.end()), values.end());
        std::sort(values.begin(), values.end(), [&](GId a, GId b) {
          if (g_.size(a) != g_.size(b)) return g_.size(a) < g_.size(b);
          const bool sa = sent_.count(a) > 0, sb = sent_.count(b) > 0;
          return sa != sb ? sa : a < b;
        });
        bool cut = false;
        if (values.size() > bounds_.candidates_per_variable) {
          values.resize(bounds_.candidates_per_variable);
          cut = true;
        }
        d = domains_.emplace(key, std::make_pair(std::unordered_set<GId>(values.begin(), values.end()), cut)).first;
      }
      // A cut matters only when the variable is free here.
      if (d->second.second) cut_candidates_ = true;
      allowed_[v] = &d->second.first;
      continue;
    }
    for (uint32_t j = 0; j < n.args.size(); ++j) walk.push_back({n.args[j], at.node, j});
  }
}

const std::vector<int32_t>& Search::variables_of(TermId p) {
  const auto it = variables_.find(p);
  if (it != variables_.end()) return it->second;
  std::vector<int32_t> out;
  std::vector<TermId> todo{p};
  while (!todo.empty()) {
    const TermNode& n = f_.terms[todo.back()];
    todo.pop_back();
    if (n.kind == NodeKind::Variable && std::find(out.begin(), out.end(), n.name) == out.end()) out.push_back(n.name);
    for (TermId a : n.args) todo.push_back(a);
  }
  return variables_.emplace(p, std::move(out)).first->second;
}

GId Search::existing(TermId p) { return instance(p, false); }

// derivable(k, build(p)) for a pattern whose variables are all bound,
// without making the terms that nobody knows.
bool Search::derivable_instance(const Knowledge& k, TermId p) {
  std::vector<TermId> todo{p};
  while (!todo.empty()) {
    const TermId q = todo.back();
    todo.pop_back();
    const TermNode& n = f_.terms[q];
    if (n.kind == NodeKind::Variable) {
      if (!derivable(k, sigma_[static_cast<size_t>(n.name)])) return false;
      continue;
    }
    const GId t = existing(q);
    if (t >= 0) {
      if (!derivable(k, t)) return false;
      continue;
    }
    if (n.args.empty() || composed_[static_cast<size_t>(n.name)] == 0) return false;
    todo.insert(todo.end(), n.args.rbegin(), n.args.rend());
  }
  return true;
}

const std::vector<GId>& Search::candidates(const Knowledge& k) {
  if (candidates_ready_) return candidates_;
  candidates_ready_ = true;
  candidates_.clear();
  std::unordered_set<GId> seen;
  std::vector<GId> todo;
  k.all(&todo);
  while (!todo.empty()) {
    const GId t = todo.back();
    todo.pop_back();
    if (!seen.insert(t).second) continue;
    if (derivable(k, t)) candidates_.push_back(t);
    for (GId a : g_.args(t)) todo.push_back(a);
  }
  std::sort(candidates_.begin(), candidates_.end(), [&](GId a, GId b) {
    return g_.size(a) != g_.size(b) ? g_.size(a) < g_.size(b) : a < b;
  });
  if (candidates_.size() > bounds_.candidates_per_variable) {
    candidates_.resize(bounds_.candidates_per_variable);
    cut_candidates_ = true;
  }
  return candidates_;
}

void Search::derive_list(const Knowledge& k, const std::vector<TermId>& ps, size_t at, bool cands,
                         bool required, const std::function<void()>& cont) {
  if (at == ps.size()) {
    cont();
    return;
  }
  const bool here = required && on_path_ != nullptr && (*on_path_)[static_cast<size_t>(ps[at])] != 0;
  derive_match(k, ps[at], cands, here, [&]() { derive_list(k, ps, at + 1, cands, required, cont); });
}

// Calls `cont` under every extension of sigma_ with which p's instance is
// derivable: taken whole from the knowledge (binding p's variables by its
// structure) or composed from derivable arguments. An unbound variable
// takes the candidate values (messages), or stays unbound (analysis: any
// derivable term does, checked by the caller). `required`: p lies on the
// path to the analysis rule's right-hand side and nothing above took a
// known term whole, so p or a node below it on the path must (else the
// right-hand side's instance is composed, derivable already).
void Search::derive_match(const Knowledge& k, TermId p, bool cands, bool required,
                          const std::function<void()>& cont) {
  const TermNode& n = f_.terms[p];
  if (n.kind == NodeKind::Variable) {
    if (required) return;
    const GId v = sigma_[static_cast<size_t>(n.name)];
    if (v >= 0) {
      if (derivable(k, v)) cont();
      return;
    }
    if (!cands) {
      cont();
      return;
    }
    const std::vector<GId> values = candidates(k);
    for (GId c : values) {
      sigma_[static_cast<size_t>(n.name)] = c;
      trail_.push_back(n.name);
      const size_t mark = trail_.size() - 1;
      cont();
      undo(mark);
    }
    return;
  }
  if (n.kind != NodeKind::Symbol) return;
  if (ground_under(p)) {
    if (required) {
      const GId t = existing(p);
      if (t >= 0 && k.has(t)) cont();
    } else if (derivable_instance(k, p)) {
      cont();
    }
    return;
  }
  std::vector<GId> known;
  k.with_symbol(n.name, &known);
  if (!known.empty()) {
    // A type wrapper over a free variable taken from the knowledge: only
    // the variable's candidate values (see restrict_free_variables).
    const bool narrowed = !allowed_.empty() && composed_[static_cast<size_t>(n.name)] == 0;
    for (GId t : known) {
      if (narrowed) {
        bool fits = true;
        for (size_t j = 0; j < n.args.size() && fits; ++j) {
          const TermNode& a = f_.terms[n.args[j]];
          if (a.kind != NodeKind::Variable) continue;
          const size_t v = static_cast<size_t>(a.name);
          fits = sigma_[v] >= 0 || allowed_[v] == nullptr || allowed_[v]->count(g_.args(t)[j]) > 0;
        }
        if (!fits) continue;
      }
      const size_t mark = trail_.size();
      if (struct_match(p, t)) cont();
      undo(mark);
    }
  }
  if (composed_[static_cast<size_t>(n.name)] == 0) return;
  if (required && p == need_) return;
  if (!required) {
    derive_list(k, n.args, 0, cands, required, cont);
    return;
  }
  // The argument on the path first: it must take a known term whole, which
  // binds the variables the others share with it.
  std::vector<TermId> order;
  order.reserve(n.args.size());
  for (TermId a : n.args) {
    if ((*on_path_)[static_cast<size_t>(a)] != 0) order.push_back(a);
  }
  for (TermId a : n.args) {
    if ((*on_path_)[static_cast<size_t>(a)] == 0) order.push_back(a);
  }
  derive_list(k, order, 0, cands, required, cont);
}

void Search::saturate(Knowledge& k, std::unordered_map<GId, Learnt>* learnt, size_t epoch) {
  size_t others = 0;
  for (bool changed = true; changed;) {
    changed = false;
    std::vector<std::pair<GId, Learnt>> news;
    std::unordered_set<GId> fresh;
    auto rule_pass = [&](size_t r, bool other) {
      const RewriteRule& rule = f_.rules[r];
      // An analysis rule gives something new only through a known term
      // taken whole on the way down to its right-hand side.
      const auto path = other ? on_paths_.end() : on_paths_.find(r);
      on_path_ = path == on_paths_.end() ? nullptr : &path->second.first;
      need_ = path == on_paths_.end() ? -1 : path->second.second;
      derive_match(k, rule.lhs, false, on_path_ != nullptr, [&]() {
        // A variable left unbound stood where any derivable term does: the
        // smallest known term stands in for it.
        const size_t mark = trail_.size();
        const GId result = build(rule.rhs);
        if (result >= 0 && !k.has(result) && fresh.count(result) == 0 &&
            (!other || others < kOtherRuleApplications)) {
          for (size_t v = 0; v < sigma_.size(); ++v) {
            if (sigma_[v] < 0 && !k.empty()) {
              sigma_[v] = k.first();
              trail_.push_back(static_cast<int32_t>(v));
            }
          }
          const GId premise = build(rule.lhs);
          if (premise >= 0 && derivable(k, premise)) {
            fresh.insert(result);
            news.push_back({result, Learnt{static_cast<int32_t>(r), premise, epoch, 0}});
            if (other) ++others;
            if (out_ != nullptr) out_->fired[r] = 1;
          }
        }
        undo(mark);
      });
    };
    for (size_t r : analysis_) rule_pass(r, false);
    for (size_t r : other_) rule_pass(r, true);
    on_path_ = nullptr;
    need_ = -1;
    for (auto& [t, why] : news) {
      if (k.add(g_, t)) {
        changed = true;
        if (learnt != nullptr) {
          why.order = learnt->size();
          learnt->emplace(t, why);
        }
      }
    }
  }
}

Knowledge Search::knowledge_of(const std::vector<GId>& terms) const {
  Knowledge k;
  for (GId t : terms) k.add(g_, t);
  return k;
}

// Whether a secret item's instance counts: every member may be honest.
bool Search::counted(GId item) const {
  const std::vector<GId>& a = g_.args(item);
  // secret(t, label, set, members...); a secret for one agent puts agt(X)
  // where the set would be, and that agent is a member too.
  const bool agent_set =
      a.size() > 2 && f_.symbols[static_cast<size_t>(g_.symbol(a[2]))] == "agt" && g_.args(a[2]).size() == 1;
  for (size_t m = agent_set ? 2 : 3; m < a.size(); ++m) {
    GId v = a[m];
    if (f_.symbols[static_cast<size_t>(g_.symbol(v))] == "agt" && g_.args(v).size() == 1) v = g_.args(v)[0];
    if (g_.args(v).empty() && f_.symbols[static_cast<size_t>(g_.symbol(v))] == "i") return false;
  }
  return true;
}

std::string Search::key_of(const Config& c) const {
  std::string key;
  auto put = [&](int32_t x) { key.append(reinterpret_cast<const char*>(&x), sizeof x); };
  for (GId s : c.states) put(s);
  for (uint8_t n : c.fired) put(n);
  put(-1);
  put(c.knows);
  put(-1);
  for (const auto& [item, t] : c.secrets) {
    put(static_cast<int32_t>(item));
    put(t);
  }
  return key;
}

// The knowledge `k` (number `knows`) with `sent` added, saturated: many
// configurations share their knowledge, so the results are kept. `added`
// gets the terms of a knowledge met for the first time that `k` lacks,
// ascending (else nothing).
int32_t Search::learn(int32_t knows, const Knowledge& k, GId sent, std::vector<GId>* added) {
  added->clear();
  if (k.has(sent)) return knows;
  const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(knows)) << 32) | static_cast<uint32_t>(sent);
  const auto it = learnt_.find(key);
  if (it != learnt_.end()) return it->second;
  Knowledge nk;
  nk.base = &k;
  nk.add(g_, sent);
  std::vector<std::pair<uint32_t, GId>> waiting;
  if (incremental_) {
    waiting = known_[static_cast<size_t>(knows)].waiting;
    open(nk, &waiting);
  } else {
    saturate(nk, nullptr, 0);
  }
  std::vector<GId> news = nk.terms;
  std::sort(news.begin(), news.end());
  const std::vector<GId>& old = known_[static_cast<size_t>(knows)].terms;
  std::vector<GId> terms;
  terms.reserve(old.size() + news.size());
  std::merge(old.begin(), old.end(), news.begin(), news.end(), std::back_inserter(terms));
  bool made = false;
  const int32_t id = intern(std::move(terms), std::move(waiting), &made);
  if (made) *added = std::move(news);
  learnt_.emplace(key, id);
  return id;
}

void Search::expand(size_t at) {
  const Config base = configs_[at];
  Knowledge k = knowledge_of(known_[static_cast<size_t>(base.knows)].terms);
  candidates_ready_ = false;
  places_ready_ = false;
  sent_.clear();
  for (long c = static_cast<long>(at); c > 0; c = configs_[static_cast<size_t>(c)].parent) {
    std::vector<GId> todo{configs_[static_cast<size_t>(c)].sent};
    while (!todo.empty()) {
      const GId t = todo.back();
      todo.pop_back();
      if (!sent_.insert(t).second) continue;
      for (GId a : g_.args(t)) todo.push_back(a);
    }
  }
  for (size_t i = 0; i < instances_.size(); ++i) {
    const GId state = base.states[i];
    for (size_t r = 0; r < f_.rules.size(); ++r) {
      if (protocol_[r] == 0) continue;
      const RewriteRule& rule = f_.rules[r];
      const TermNode& l = f_.terms[rule.lhs];
      if (l.name != g_.symbol(state) || l.args.size() != g_.args(state).size() + 1) continue;
      const size_t mark = trail_.size();
      bool fits = true;
      for (size_t a = 0; a + 1 < l.args.size() && fits; ++a) fits = struct_match(l.args[a], g_.args(state)[a]);
      if (fits && base.fired[i] >= bounds_.firings_per_instance) {
        cut_firings_ = true;
        fits = false;
      }
      if (fits) {
        restrict_free_variables(k, l.args.back());
        std::vector<std::pair<GId, std::vector<GId>>> found;  // received, sigma
        // Deliveries told apart by the values of the message's variables
        // (the message is made only for those kept).
        std::unordered_set<std::vector<GId>, VecHash> messages;
        const std::vector<int32_t>& vars = variables_of(l.args.back());
        std::vector<GId> values;
        derive_match(k, l.args.back(), true, false, [&]() {
          values.clear();
          for (int32_t v : vars) values.push_back(sigma_[static_cast<size_t>(v)]);
          if (std::find(values.begin(), values.end(), -1) == values.end() && messages.insert(values).second) {
            found.push_back({-1, sigma_});
          }
        });
        undo(mark);
        std::fill(allowed_.begin(), allowed_.end(), nullptr);
        for (auto& [received, sigma] : found) {
          sigma_.swap(sigma);
          received = build(l.args.back());
          sigma_.swap(sigma);
        }
        std::vector<GId> added;
        for (const auto& [received, sigma] : found) {
          if (!greedy_ && configs_.size() >= bounds_.configurations) {
            cut_configurations_ = true;
            return;
          }
          const std::vector<GId> saved = sigma_;
          sigma_ = sigma;
          const GId lhs = build(rule.lhs);
          const GId rhs = build(rule.rhs);
          std::vector<std::pair<uint32_t, GId>> secrets = base.secrets;
          for (size_t p = 0; p < f_.properties.size(); ++p) {
            if (static_cast<size_t>(f_.properties[p].rule) != r) continue;
            const GId item = build(f_.properties[p].term);
            if (item >= 0 && !g_.args(item).empty() && counted(item)) {
              const std::pair<uint32_t, GId> s{static_cast<uint32_t>(p), g_.args(item)[0]};
              if (std::find(secrets.begin(), secrets.end(), s) == secrets.end()) secrets.push_back(s);
            }
          }
          sigma_ = saved;
          if (lhs < 0 || rhs < 0 || g_.args(rhs).empty()) continue;
          out_->fired[r] = 1;
          Config next;
          next.parent = static_cast<int32_t>(at);
          next.instance = static_cast<int32_t>(i);
          next.rule = static_cast<int32_t>(r);
          next.received = received;
          next.lhs = lhs;
          next.rhs = rhs;
          next.sent = g_.args(rhs).back();
          next.states = base.states;
          std::vector<GId> rest(g_.args(rhs).begin(), g_.args(rhs).end() - 1);
          next.states[i] = g_.make(g_.symbol(rhs), rest);
          next.fired = base.fired;
          ++next.fired[i];
          next.knows = learn(base.knows, k, next.sent, &added);
          std::sort(secrets.begin(), secrets.end());
          next.secrets = std::move(secrets);
          const uint64_t sk = (static_cast<uint64_t>(static_cast<uint32_t>(lhs)) << 32) |
                              static_cast<uint32_t>(instances_[i].target);
          const uint64_t rk = (static_cast<uint64_t>(static_cast<uint32_t>(rhs)) << 32) |
                              static_cast<uint32_t>(instances_[i].target);
          if (reached_states_.insert(sk).second) {
            out_->reached.push_back(ReachedTerm{g_.plain(lhs), instances_[i].target, false});
          }
          if (reached_states_.insert(rk).second) {
            out_->reached.push_back(ReachedTerm{g_.plain(rhs), instances_[i].target, false});
          }
          for (GId t : added) {
            if (reached_knowledge_.insert(t).second) out_->reached.push_back(ReachedTerm{g_.plain(t), net_, true});
          }
          if (greedy_) {
            configs_.push_back(std::move(next));
            continue;
          }
          if (!seen_.insert(key_of(next)).second) continue;
          configs_.push_back(std::move(next));
          reveal(configs_.size() - 1, out_);
        }
      } else {
        undo(mark);
      }
    }
  }
}

void Search::reveal(size_t c, SearchOutcome* out) {
  const Config& config = configs_[c];
  for (const auto& [item, t] : config.secrets) {
    if (found_at_[item] >= 0) continue;
    if (!derivable_in(known_[static_cast<size_t>(config.knows)].terms, t)) continue;
    found_at_[item] = static_cast<long>(c);
    AttackResult& r = out->results[item];
    account(item, c, &r);
  }
}

// Replays the run that ends at configuration c, revealing `item`, with the
// ground rewriter, and writes its trace.
void Search::account(size_t item, size_t c, AttackResult* r) {
  std::vector<size_t> path;
  for (long at = static_cast<long>(c); at > 0; at = configs_[static_cast<size_t>(at)].parent) {
    path.push_back(static_cast<size_t>(at));
  }
  std::reverse(path.begin(), path.end());
  GId secret = -1;
  for (const auto& [it, t] : configs_[c].secrets) {
    if (it == item && secret < 0) {
      Knowledge k = knowledge_of(known_[static_cast<size_t>(configs_[c].knows)].terms);
      if (derivable(k, t)) secret = t;
    }
  }
  // The knowledge along the run, with where each term came from.
  std::unordered_map<GId, Learnt> learnt;
  Knowledge k;
  for (GId t : initial_) {
    if (k.add(g_, t)) learnt.emplace(t, Learnt{-1, -1, 0, learnt.size()});
  }
  saturate(k, &learnt, 0);
  std::vector<Knowledge> before;  // the knowledge each firing met
  for (size_t e = 0; e < path.size(); ++e) {
    before.push_back(k);
    const Config& step = configs_[path[e]];
    if (k.add(g_, step.sent)) learnt.emplace(step.sent, Learnt{-1, -1, e + 1, learnt.size()});
    saturate(k, &learnt, e + 1);
  }
  // The analysis steps the run needs: those behind each delivered message
  // and behind the secret, found from the terms each derivation took whole.
  std::set<std::pair<size_t, GId>> needed;  // (order, term)
  std::vector<GId> todo;
  // The known subterms of t met first from its root, left to right, into todo.
  std::vector<GId> walk;
  auto leaves = [&](const Knowledge& kk, GId t) {
    walk.assign(1, t);
    while (!walk.empty()) {
      const GId u = walk.back();
      walk.pop_back();
      if (kk.has(u)) {
        todo.push_back(u);
        continue;
      }
      const std::vector<GId>& args = g_.args(u);
      walk.insert(walk.end(), args.rbegin(), args.rend());
    }
  };
  for (size_t e = 0; e < path.size(); ++e) leaves(before[e], configs_[path[e]].received);
  leaves(k, secret);
  std::unordered_set<GId> done;
  while (!todo.empty()) {
    const GId t = todo.back();
    todo.pop_back();
    if (!done.insert(t).second) continue;
    const auto it = learnt.find(t);
    if (it == learnt.end() || it->second.rule < 0) continue;
    needed.insert({it->second.order, t});
    leaves(k, it->second.premise);
  }
  RunToReplay run;
  for (const Instance& in : instances_) run.states.push_back(g_.plain(in.state));
  for (GId t : initial_) run.knowledge.push_back(g_.plain(t));
  std::vector<std::pair<size_t, GId>> ordered(needed.begin(), needed.end());
  std::stable_sort(ordered.begin(), ordered.end(), [&](const auto& a, const auto& b) {
    return learnt[a.second].epoch < learnt[b.second].epoch;
  });
  std::vector<std::pair<bool, size_t>> events;  // (firing, index into path or ordered)
  size_t o = 0;
  for (size_t e = 0; e <= path.size(); ++e) {
    while (o < ordered.size() && learnt[ordered[o].second].epoch == e) {
      const Learnt& why = learnt[ordered[o].second];
      run.steps.push_back(RunStep{false, static_cast<size_t>(why.rule), 0, g_.plain(why.premise)});
      events.push_back({false, o});
      ++o;
    }
    if (e == path.size()) break;
    const Config& step = configs_[path[e]];
    run.steps.push_back(RunStep{true, static_cast<size_t>(step.rule), static_cast<size_t>(step.instance),
                                g_.plain(step.received)});
    events.push_back({true, e});
  }
  run.secret = g_.plain(secret);
  const Replay replay = replay_run(f_, protocol_, run);
  if (!replay.ok) {
    r->found = false;
    r->warnings.push_back("a run was found but the ground rewriter refused it: " + replay.failure);
    return;
  }
  r->found = true;
  r->instance = text_(run.secret);
  for (size_t s = 0; s < events.size(); ++s) {
    const ReplayedStep& done_step = replay.steps[s];
    const size_t rule = run.steps[s].rule;
    const RuleInfo info = rule < info_.size() ? info_[rule] : RuleInfo{};
    if (!events[s].first) {
      if (info.name == "projection" || info.name == "reading a sent message") continue;
      r->trace.push_back(TraceEvent{true, text_(done_step.lhs), "i", text_(done_step.rhs), info.name, info.where});
      continue;
    }
    const Config& step = configs_[path[events[s].second]];
    const Instance& in = instances_[static_cast<size_t>(step.instance)];
    const TermNode& l = f_.terms[f_.rules[rule].lhs];
    const TermNode& rr = f_.terms[f_.rules[rule].rhs];
    std::string as = "i";
    const std::vector<GId>& st = g_.args(g_.make(in.symbol, std::vector<GId>(g_.args(step.lhs).begin(), g_.args(step.lhs).end() - 1)));
    if (st.size() > 1 && f_.symbols[static_cast<size_t>(g_.symbol(st[1]))] == "agt") {
      const std::string partner = text_(g_.plain(st[1]));
      if (partner != "i") as = "i(" + partner + ")";
    }
    auto has_var = [&](TermId p) {
      std::vector<TermId> below{p};
      while (!below.empty()) {
        const TermNode& n = f_.terms[below.back()];
        below.pop_back();
        if (n.kind == NodeKind::Variable) return true;
        below.insert(below.end(), n.args.begin(), n.args.end());
      }
      return false;
    };
    if (has_var(l.args.back())) {
      r->trace.push_back(TraceEvent{false, as, in.name, text_(done_step.lhs.args.back()), info.name, info.where});
    }
    if (!rr.args.empty() && has_var(rr.args.back())) {
      r->trace.push_back(TraceEvent{false, in.name, "i", text_(done_step.rhs.args.back()), info.name, info.where});
    }
  }
  note_known_fresh_values(r);
  r->trace.push_back(TraceEvent{true, "", "i", r->instance, "the secret", ""});
}

// The model gives the intruder, from the start, the fresh values of the
// sessions it takes part in (one value per agent tuple). A run may then use
// such a value before its maker sends it; a reader is told so before the
// first message, rather than left to wonder where it came from.
void Search::note_known_fresh_values(AttackResult* r) const {
  auto is_abstraction = [&](GId t) {
    const std::string& name = f_.symbols[static_cast<size_t>(g_.symbol(t))];
    for (const char* p : {"sdefault", "pdefault", "default"}) {
      const size_t n = std::char_traits<char>::length(p);
      if (name.size() > n && name.compare(0, n, p) == 0 &&
          name.find_first_not_of("0123456789", n) == std::string::npos) {
        return true;
      }
    }
    return false;
  };
  std::vector<std::string> values;
  std::unordered_set<GId> seen;
  std::vector<GId> todo(initial_.begin(), initial_.end());
  while (!todo.empty()) {
    const GId t = todo.back();
    todo.pop_back();
    if (!seen.insert(t).second) continue;
    const std::vector<GId>& a = g_.args(t);
    if (a.size() == 1 && is_abstraction(a[0])) {
      const std::string shown = text_(g_.plain(t));
      if (std::find(values.begin(), values.end(), shown) == values.end()) values.push_back(shown);
      continue;
    }
    for (GId c : a) todo.push_back(c);
  }
  std::vector<TraceEvent> notes;
  for (const std::string& v : values) {
    for (const TraceEvent& e : r->trace) {
      if (e.deduction || e.message.find(v) == std::string::npos) continue;
      if (e.from.rfind("i", 0) == 0 && (e.from.size() == 1 || e.from[1] == '(')) {
        notes.push_back(TraceEvent{true, "", "i", v, "known from the start", ""});
      }
      break;
    }
  }
  r->trace.insert(r->trace.begin(), notes.begin(), notes.end());
}

// When the breadth-first search stopped at a bound before every protocol
// rule fired, one more run is followed from the start, for what it reaches
// (the completion's oracle) and which rules it fires: at each configuration
// the firing of a rule not fired yet, else the one whose message carries the
// most recently sent one, as an honest execution would. Its secrets are not
// looked at: an attack is a shortest run, found breadth-first.
void Search::follow_honest_run(SearchOutcome* out) {
  bool all = true;
  for (size_t r = 0; r < protocol_.size(); ++r) all = all && (protocol_[r] == 0 || out->fired[r] != 0);
  if (all || configs_.empty()) return;
  greedy_ = true;
  const bool cuts[] = {cut_firings_, cut_candidates_, cut_configurations_};
  const size_t depth = instances_.size() * bounds_.firings_per_instance;
  size_t at = 0;
  std::vector<size_t> path;
  const size_t cap = configs_.size() + bounds_.configurations;  // successors made on the way
  for (size_t d = 0; d < depth && configs_.size() < cap; ++d) {
    const size_t from = configs_.size();
    expand(at);
    if (configs_.size() == from) break;
    // Subterms of the messages sent so far, each with the step that sent it.
    std::unordered_map<GId, size_t> sent_at;
    for (size_t e = 0; e < path.size(); ++e) {
      std::vector<GId> todo{configs_[path[e]].sent};
      while (!todo.empty()) {
        const GId t = todo.back();
        todo.pop_back();
        if (g_.args(t).empty()) continue;
        sent_at[t] = e + 1;
        for (GId a : g_.args(t)) todo.push_back(a);
      }
    }
    size_t best = from;
    std::pair<int, size_t> best_score{-1, 0};
    for (size_t c = from; c < configs_.size(); ++c) {
      const Config& n = configs_[c];
      size_t recent = 0;
      std::vector<GId> todo{n.received};
      while (!todo.empty()) {
        const GId t = todo.back();
        todo.pop_back();
        const auto it = sent_at.find(t);
        if (it != sent_at.end()) recent = std::max(recent, it->second);
        for (GId a : g_.args(t)) todo.push_back(a);
      }
      const std::pair<int, size_t> score{seen_rule_[static_cast<size_t>(n.rule)] ? 0 : 1, recent};
      if (score > best_score) {
        best_score = score;
        best = c;
      }
    }
    seen_rule_[static_cast<size_t>(configs_[best].rule)] = 1;
    path.push_back(best);
    at = best;
  }
  greedy_ = false;
  cut_firings_ = cuts[0];
  cut_candidates_ = cuts[1];
  cut_configurations_ = cuts[2];
}

SearchOutcome Search::run() {
  SearchOutcome out;
  out_ = &out;
  out.results.resize(f_.properties.size());
  for (size_t p = 0; p < out.results.size(); ++p) out.results[p].item = p;
  found_at_.assign(f_.properties.size(), -1);
  if (!setup(&out)) {
    for (AttackResult& r : out.results) r.warnings = warnings_;
    return out;
  }
  Config first;
  for (const Instance& in : instances_) first.states.push_back(in.state);
  first.fired.assign(instances_.size(), 0);
  Knowledge k = knowledge_of(initial_);
  saturate(k, nullptr, 0);
  std::vector<GId> terms = k.terms;
  std::sort(terms.begin(), terms.end());
  bool made = false;
  first.knows = intern(terms, incremental_ ? waiting_in(k) : std::vector<std::pair<uint32_t, GId>>{}, &made);
  for (GId t : terms) {
    if (reached_knowledge_.insert(t).second) out.reached.push_back(ReachedTerm{g_.plain(t), net_, true});
  }
  seen_.insert(key_of(first));
  configs_.push_back(std::move(first));
  for (size_t at = 0; at < configs_.size(); ++at) {
    // The search goes on until every secret is revealed and every protocol
    // rule has fired (what the run reached is the completion's oracle too).
    bool all = true;
    for (long f : found_at_) all = all && f >= 0;
    for (size_t r = 0; r < protocol_.size(); ++r) all = all && (protocol_[r] == 0 || out.fired[r] != 0);
    if (all || cut_configurations_) break;
    if (bounds_.keep_going && !bounds_.keep_going()) {
      stopped_ = true;
      break;
    }
    expand(at);
  }
  out.configurations = configs_.size();
  if (!stopped_) follow_honest_run(&out);
  std::string bound;
  if (stopped_) {
    bound = "the run's time and memory";
  } else if (cut_configurations_) {
    bound = "configurations (" + std::to_string(bounds_.configurations) + ")";
  } else if (cut_firings_) {
    bound = "firings per instance (" + std::to_string(bounds_.firings_per_instance) + ")";
  } else if (cut_candidates_) {
    bound = "candidates per variable (" + std::to_string(bounds_.candidates_per_variable) + ")";
  }
  for (AttackResult& r : out.results) {
    if (!r.found) r.bound_hit = bound;
    r.warnings.insert(r.warnings.end(), warnings_.begin(), warnings_.end());
  }
  return out;
}

}  // namespace

SearchOutcome search_model(const TimbukFile& f, const std::vector<RuleInfo>& rules,
                           const ValueNames& names, const SearchBounds& bounds) {
  Search s(f, rules, names, bounds);
  return s.run();
}

std::vector<AttackResult> search_attacks(const TimbukFile& f, const std::vector<RuleInfo>& rules,
                                         const ValueNames& names, const SearchBounds& bounds) {
  return search_model(f, rules, names, bounds).results;
}

}  // namespace velor::check
