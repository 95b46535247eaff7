// The completion loop. Contract: run() takes each transition added, in the
// order added, and for every rule node of its symbol finds the matches that
// use it there (examine); each match whose right-hand side does not reach
// its state yet is joined (join.cpp), with the widening policy's substitution
// (widening.cpp). A search cut by an empty intersection is made again once
// the intersection is not empty. The loop ends at the fixpoint (no queued
// transition and no search to make again) or at the first limit; at the
// fixpoint every critical pair is joined (debug builds check it with the
// plain enumerator, join_audit.cpp). The step and transition limits are
// never passed (a step that would pass one is not made); the clock and the
// memory are looked at between searches, every few thousand matches or
// search steps within one, and every 64 joins.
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
  initial_states_ = a_.state_count();
  contexts_.push_back({});
  context_index_[0xcbf29ce484222325ULL].push_back(0);
  by_symbol_.resize(f.symbols.size());
  rules_.resize(f.rules.size());
  rule_matches_.assign(f.rules.size(), 0);
  matchers_.resize(f.rules.size());
  for (size_t k = 0; k < f.rules.size(); ++k) plan(k);
}

double Completion::seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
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
  std::vector<int32_t> key;
  std::vector<State> sigma, key_sigma;
  const RulePlan& plan = rules_[static_cast<size_t>(at.rule)];
  current_ = at;
  TupleId last = -1;
  // Each search records each tuple that cut it once (a search is often cut
  // by one tuple many times in a row): a tuple is marked with the number of
  // the last search it cut.
  ++search_;
  const BlockedSink blocked = [this, &last](TupleId t) {
    if (t == last) return;
    last = t;
    if (cut_by_.size() <= static_cast<size_t>(t)) cut_by_.resize(static_cast<size_t>(t) + 1 + cut_by_.size() / 2, 0);
    if (cut_by_[static_cast<size_t>(t)] == search_) return;
    cut_by_[static_cast<size_t>(t)] = search_;
    if (blocked_at_.size() <= static_cast<size_t>(t)) blocked_at_.resize(cut_by_.size(), nullptr);
    std::vector<Anchor>*& list = blocked_at_[static_cast<size_t>(t)];
    if (list == nullptr) list = &blocked_[t];
    list->push_back(current_);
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
    for (Pending& p : pending_) {
      if (full()) break;
      link(p);
    }
    return true;
  }
  Matcher& matcher = *made;
  matcher.reset(&blocked, any_wild ? &wild : nullptr);
  // A long search that finds little looks at the limits too.
  bool stop = false;
  const std::function<bool()> poll = [&]() {
    if (limit_reached(why)) stop = true;
    return !stop;
  };
  matcher.set_poll(&poll);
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
  size_t count = 0;
  bool mixed = false;  // a projected variable met a state of a session context
  const MatchSink sink = [&](const Match& m) {
    ++count;
    if ((count & 4095) == 0 && limit_reached(why)) stop = true;
    sigma.assign(slots, -1);
    for (size_t s = 0; s < slots; ++s) {
      if (!m.occurrences[s].empty()) sigma[s] = m.occurrences[s][0];
    }
    for (size_t s = 0; s < slots && any_wild; ++s) {
      if (wild[s]) collect_links(at, m, static_cast<int32_t>(s));
    }
    if (any_wild) remember_groups(at, m);
    std::optional<std::vector<TupleId>> constraints;
    // Keeps the critical pair of root m.root, `sigma` and the transitions
    // `used` (per node) unless kept or joined already.
    auto keep = [&](const std::vector<State>& sigma, const std::vector<TransitionId>& used) {
      const uint32_t start = static_cast<uint32_t>(found.size());
      found.push_back(m.root);
      found.insert(found.end(), sigma.begin(), sigma.end());
      // Joined already: a projected slot whose state reaches the union
      // state is looked up with the union state.
      key_sigma = sigma;
      for (size_t s = 0; s < slots; ++s) {
        if (plan.union_state[s] >= 0 && sigma[s] >= 0 && (wild[s] || linked(at.rule, static_cast<int32_t>(s), sigma[s]))) {
          key_sigma[s] = union_for(at.rule, static_cast<int32_t>(s), sigma[s]);
        }
      }
      if (!distinct) distinct.emplace(16, hash, same);
      put_key(at.rule, m.root, context_of(at.rule, used[0]), key_sigma, &key);
      if (!distinct->insert(start).second || joined_.find(key) >= 0) {
        found.resize(start);
        return;
      }
      const size_t used_at = found.size();
      found.push_back(0);
      for (TransitionId t : used) {
        if (t >= 0) found.push_back(t);
      }
      found[used_at] = static_cast<int32_t>(found.size() - used_at - 1);
      if (!constraints) constraints = match_constraints(x_, m);
      found.push_back(static_cast<int32_t>(constraints->size()));
      found.insert(found.end(), constraints->begin(), constraints->end());
      starts.push_back(start);
    };
    for (int32_t v : projected) mixed = mixed || context_of_state(sigma[static_cast<size_t>(v)]) != 0;
    keep(sigma, m.used);
    if (any_wild && contexted_ > 0 && other_unions(m, sigma)) {
      // A wildcard stands for states whose union states may differ (one
      // per session context): one critical pair more for each other
      // combination of union states, through a transition of the group
      // that gives it.
      std::vector<int32_t> nodes;
      std::vector<const WildSpan*> spans;
      for (size_t s = 0; s < slots; ++s) {
        const WildSpan& w = m.wild[s];
        if (!wild[s] || w.count == 0 || std::find(nodes.begin(), nodes.end(), w.node) != nodes.end()) continue;
        nodes.push_back(w.node);
        spans.push_back(&w);
      }
      std::vector<std::vector<TransitionId>> reps(nodes.size());
      bool more = false;
      std::vector<std::vector<State>> tuples;
      std::vector<State> tuple;
      for (size_t i = 0; i < nodes.size(); ++i) {
        const FlatTerm::Node& parent = plan.lhs.nodes[static_cast<size_t>(nodes[i])];
        tuples.clear();
        for (size_t j = 0; j < spans[i]->count; ++j) {
          const TransitionId tr = spans[i]->members[j];
          tuple.clear();
          for (size_t c = 0; c < parent.kids.size(); ++c) {
            const FlatTerm::Node& kid = plan.lhs.nodes[static_cast<size_t>(parent.kids[c])];
            if (kid.kind == NodeKind::Variable && wild[static_cast<size_t>(kid.slot)]) {
              tuple.push_back(union_for(at.rule, kid.slot, a_.args(tr)[c]));
            }
          }
          if (std::find(tuples.begin(), tuples.end(), tuple) == tuples.end()) {
            tuples.push_back(tuple);
            reps[i].push_back(tr);
          }
        }
        more = more || reps[i].size() > 1;
      }
      std::vector<size_t> at_rep(nodes.size(), 0);
      std::vector<State> other;
      std::vector<TransitionId> used;
      while (more) {
        size_t i = 0;
        while (i < nodes.size() && ++at_rep[i] == reps[i].size()) at_rep[i++] = 0;
        if (i >= nodes.size()) break;
        other = sigma;
        used = m.used;
        for (size_t n = 0; n < nodes.size(); ++n) {
          const TransitionId tr = reps[n][at_rep[n]];
          const FlatTerm::Node& parent = plan.lhs.nodes[static_cast<size_t>(nodes[n])];
          used[static_cast<size_t>(nodes[n])] = tr;
          for (size_t c = 0; c < parent.kids.size(); ++c) {
            const FlatTerm::Node& kid = plan.lhs.nodes[static_cast<size_t>(parent.kids[c])];
            if (kid.kind == NodeKind::Variable && wild[static_cast<size_t>(kid.slot)]) {
              other[static_cast<size_t>(kid.slot)] = a_.args(tr)[c];
            }
          }
        }
        keep(other, used);
      }
    }
    return !stop;
  };
  matcher.anchored(at.node, at.transition, sink);
  // A state of the empty session context already known to reach its union
  // state needs nothing of such a match (mixed stays as it is, and the
  // link is there): the matcher passes over those states.
  int32_t skip_slot = -1;
  const std::function<bool(State)> skip = [&](State q) {
    return context_of_state(q) == 0 && known_linked(at.rule, skip_slot, q);
  };
  for (size_t w = 0; project && !stop && w < projected.size(); ++w) {
    const int32_t s = projected[w];
    matcher.distinguish(uint64_t{1} << s);
    skip_slot = s;
    matcher.skip_states(s, &skip);
    matcher.anchored(at.node, at.transition, [&](const Match& m) {
      ++count;
      if ((count & 4095) == 0 && limit_reached(why)) stop = true;
      collect_links(at, m, s);
      mixed = mixed || context_of_state(m.occurrences[static_cast<size_t>(s)][0]) != 0;
      return !stop;
    });
  }
  // Matches that differ only in a projected variable share their right-
  // hand side only when its states have one union state; when some state
  // has a session context of its own, the matches are told apart by every
  // variable after all.
  matcher.skip_states(-1, nullptr);
  if (project && mixed && !stop) {
    matcher.distinguish(~uint64_t{0});
    matcher.anchored(at.node, at.transition, sink);
  }
  examined_ += count;
  if (stop) return false;
  for (Pending& p : pending_) {
    if (full()) return true;
    link(p);
  }
  // The limits are looked at every 64 joins too: one search can find more
  // matches than the time or memory left can join.
  for (size_t j = 0; j < starts.size(); ++j) {
    if (full()) break;
    join(at.rule, found, starts[j]);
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
    blocked_at_[static_cast<size_t>(t)] = nullptr;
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
    if (full()) return true;
    if (!examine(at, why)) {
      *stopped = true;
      return true;
    }
  }
  return !again.empty();
}

size_t Completion::copies(State q, State u) const {
  size_t n = 0;
  for (TransitionId t : a_.into(q)) {
    n += !a_.contains(a_[t].symbol, a_.args(t), a_[t].arity, u);
  }
  return n;
}

bool Completion::full() const {
  return steps_.size() >= limits_.max_steps || a_.size() >= limits_.max_transitions || over_;
}

bool Completion::room_for(size_t adds) {
  if (steps_.size() >= limits_.max_steps) return false;
  if (a_.size() + adds > limits_.max_transitions) {
    over_ = true;  // the step would pass the bound: the completion stops here
    return false;
  }
  return true;
}

bool Completion::limit_reached(Outcome* why) {
  if (steps_.size() >= limits_.max_steps) {
    *why = Outcome::StepLimit;
    return true;
  }
  if (a_.size() >= limits_.max_transitions || over_) {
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
      if (full()) {
        limit_reached(&why);
        return why;
      }
    }
    bool stopped = false;
    const bool searched = retry_blocked(&why, &stopped);
    if (stopped) return why;
    if (full()) {
      limit_reached(&why);
      return why;
    }
    if (!searched && !a_.has_queued()) {
#ifndef NDEBUG
      // Debug builds check the fixpoint with the plain enumerator (within
      // a budget that only automata of tens of thousands of transitions
      // pass; the tests audit those in full).
      const JoinAudit audit = audit_joins(kDebugAuditBudget);
      if (!audit.unjoined.empty()) {
        const UnjoinedPair& u = audit.unjoined[0];
        std::string occ;
        for (const std::vector<State>& o : u.occurrences) {
          occ += " [";
          for (State q : o) occ += " " + a_.state_name(q);
          occ += " ]";
        }
        std::fprintf(stderr, "velor-check: internal fault (UnjoinedCriticalPair): rule %d into %s, node %d, variables%s\n",
                     u.rule, a_.state_name(u.root).c_str(), u.node, occ.c_str());
        std::abort();
      }
#endif
      return Outcome::Fixpoint;
    }
    if (limit_reached(&why)) return why;
  }
}

}  // namespace velor::check
