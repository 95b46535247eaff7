/*
 * Files every indexed rule once, at construction, under the parts of its left side that decide its
 * tests: the head of the state, its first constant argument and the left message. For each step,
 * candidates starts from the rules that need a look regardless, adds those whose test may
 * register, then those whose two tests may both fit. The fit checks overestimate: a rule they let
 * through must still be tested. candidates fills heads_ first, since state_fit_lists and
 * state_may_fit read it, and the memos and scratch vectors carry over between calls.
 */
#include "simulator/runnable_index.h"

#include <algorithm>
#include <functional>

#include "core/hash_mix.h"

namespace velor {

size_t RunnableIndex::PairHash::operator()(const std::pair<uint64_t, uint32_t>& k) const {
  return static_cast<size_t>(hash_mix(hash_combine(k.first, k.second)));
}

// Keeps references to ctx and rules, so both must outlive the index, and the rules must keep their
// positions and contents. facts_ is sized for all rules so that a rule number indexes it directly,
// but only the indexed entries are filled.
RunnableIndex::RunnableIndex(const RunContext& ctx, const std::vector<SessionRule>& rules,
                             const std::vector<size_t>& indexed, Term start)
    : ctx_(ctx), start_(start), rules_(rules) {
  const TermStore& s = ctx.terms;
  facts_.resize(rules.size());
  for (size_t i : indexed) {
    const SessionRule& rule = rules[i];
    RuleFacts& f = facts_[i];
    // The order of the cases matters: iknows(X) with X of type message is kVariable, although the
    // last test alone would make it kOther.
    f.message = !has_var(rule.lmsg) ? Message::kGround
                : s.kind(rule.lmsg) == Kind::Iknows && s.kind(s.inner(rule.lmsg)) == Kind::Var
                    ? Message::kVariable
                : !has_message_var(rule.lmsg) ? Message::kClosed
                                              : Message::kOther;
    // These rules enter no other list and their head stays unset, so the lists below hold only
    // rules whose left state is a state term.
    if (s.kind(rule.lstate) != Kind::StateFact || f.message == Message::kOther) {
      always_.push_back(i);
      continue;
    }
    f.head = s.head(rule.lstate);
    by_head_[f.head].push_back(i);
    if (f.message == Message::kGround) {
      ground_message_.push_back(i);
      by_message_[rule.lmsg].push_back(i);
    } else if (f.message == Message::kClosed) {
      closed_message_.push_back(i);
    } else {
      variable_message_.push_back(i);
      if (ctx.type_table.type_of(s.inner(rule.lmsg)) == ctx.message) message_typed_.push_back(i);
    }
    const bool closed = !has_message_var(rule.lstate);
    if (!closed) registering_by_head_[f.head].push_back(i);
    const auto args = s.args(rule.lstate);
    // For arguments (X, c, d) with constants c and d, p stops at 1 and the key is c at position 1.
    // With no constant, p ends at args.size() and the rule is unkeyed.
    uint32_t p = 0;
    while (p < args.size() && s.kind(args[p]) != Kind::Const) ++p;
    f.keyed = closed && p < args.size();
    if (!f.keyed) {
      unkeyed_by_head_[f.head].push_back(i);
      continue;
    }
    f.position = p;
    f.constant = args[p];
    by_constant_[{key(f.head, p), f.constant.id}].push_back(i);
    by_position_[key(f.head, p)].push_back(i);
    std::vector<uint32_t>& positions = positions_[f.head];
    // Each position is kept once per head; a repeat would make state_fit_lists visit the same list
    // again and inflate the count taken from it.
    if (std::find(positions.begin(), positions.end(), p) == positions.end()) {
      positions.push_back(p);
    }
  }
}

// Walks the term with an explicit stack, children before parents, so deep terms do not use up the
// call stack. Answers are kept by term id across calls, which relies on the types of variables
// staying fixed.
bool RunnableIndex::holds(Term t, std::vector<int8_t>& memo, bool message_only) {
  const TermStore& s = ctx_.terms;
  if (memo.size() < s.size()) memo.resize(s.size(), -1);
  if (memo[t.id] >= 0) return memo[t.id] != 0;
  std::vector<Term>& stack = stack_;
  stack.assign(1, t);
  while (!stack.empty()) {
    Term u = stack.back();
    // A shared subterm can be pushed more than once before it is decided; later copies are just
    // dropped.
    if (memo[u.id] >= 0) {
      stack.pop_back();
      continue;
    }
    if (s.kind(u) == Kind::Var) {
      memo[u.id] = !message_only || ctx_.type_table.type_of(u) == ctx_.message;
      stack.pop_back();
      continue;
    }
    bool pending = false, any = false;
    for (Term c : s.children(u)) {
      if (memo[c.id] < 0) {
        stack.push_back(c);
        pending = true;
      } else if (memo[c.id] == 1) {
        any = true;
      }
    }
    // While a child was pending, any was incomplete; the term stays on the stack and is scanned
    // again once its children are decided.
    if (!pending) {
      memo[u.id] = any ? 1 : 0;
      stack.pop_back();
    }
  }
  return memo[t.id] != 0;
}

template <class Visit>
void RunnableIndex::state_fit_lists(const std::vector<Term>& states, Visit&& visit) const {
  const TermStore& s = ctx_.terms;
  for (Term head : heads_) {
    auto it = unkeyed_by_head_.find(head);
    if (it != unkeyed_by_head_.end()) visit(it->second);
  }
  for (Term e : states) {
    auto positions = positions_.find(s.head(e));
    if (positions == positions_.end()) continue;
    const auto args = s.args(e);
    for (uint32_t p : positions->second) {
      // A state too short to have this argument cannot fit, because argument lists of different
      // lengths never match.
      if (p >= args.size()) continue;
      const Term a = args[p];
      if (s.kind(a) == Kind::Const) {
        auto it = by_constant_.find({key(s.head(e), p), a.id});
        if (it != by_constant_.end()) visit(it->second);
      } else if (s.kind(a) == Kind::Var) {
        // A variable may face any constant here, so every keyed rule with this head and position
        // is visited, without comparing types.
        auto it = by_position_.find(key(s.head(e), p));
        if (it != by_position_.end()) visit(it->second);
      }
    }
  }
}

bool RunnableIndex::state_may_fit(size_t rule, const std::vector<Term>& states) const {
  const RuleFacts& f = facts_[rule];
  if (!std::binary_search(heads_.begin(), heads_.end(), f.head)) return false;
  if (!f.keyed) return true;
  const TermStore& s = ctx_.terms;
  for (Term e : states) {
    if (s.head(e) != f.head) continue;
    const auto args = s.args(e);
    if (f.position < args.size() &&
        (args[f.position] == f.constant || s.kind(args[f.position]) == Kind::Var)) {
      return true;
    }
  }
  return false;
}

bool RunnableIndex::message_may_fit(size_t rule, const std::vector<Term>& knowledge) {
  if (facts_[rule].message != Message::kGround) return true;
  const Term m = rules_[rule].lmsg;
  for (Term k : knowledge) {
    if (k == m || has_var(k)) return true;
  }
  return false;
}

bool RunnableIndex::candidates(const std::vector<Term>& knowledge, const std::vector<Term>& states,
                           std::vector<size_t>* out) {
  const TermStore& s = ctx_.terms;
  for (Term k : knowledge) {
    if (has_message_var(k)) return false;
  }
  bool closed_states = true;
  for (Term e : states) {
    if (s.kind(e) != Kind::StateFact) return false;
    closed_states = closed_states && !has_message_var(e);
  }
  heads_.clear();
  for (Term e : states) heads_.push_back(s.head(e));
  std::sort(heads_.begin(), heads_.end());
  heads_.erase(std::unique(heads_.begin(), heads_.end()), heads_.end());

  std::vector<size_t>& c = *out;
  c = always_;
  // The state tests that may register (every one that may fit, when the
  // states are not closed).
  const Lists& by_state = closed_states ? registering_by_head_ : by_head_;
  for (Term head : heads_) {
    auto it = by_state.find(head);
    if (it != by_state.end()) c.insert(c.end(), it->second.begin(), it->second.end());
  }
  // The message tests that may register.
  for (Term k : knowledge) {
    if (s.kind(k) != Kind::Iknows || s.inner(k) == start_) continue;
    const Term m = s.inner(k);
    if (s.kind(m) != Kind::Var && ctx_.type_table.type_of(m) != ctx_.message) {
      c.insert(c.end(), message_typed_.begin(), message_typed_.end());
    }
    // Only the first iknows whose content is not start counts, whether or not it added the list.
    break;
  }
  // by_head_ has already supplied every rule whose state could fit, so no fit filtering is needed.
  if (!closed_states) {
    std::sort(c.begin(), c.end(), std::greater<size_t>());
    c.erase(std::unique(c.begin(), c.end()), c.end());
    return true;
  }
  // The rules whose two tests may both fit: the shorter of the two lists of
  // rules that may fit one test, filtered by the other test.
  size_t state_fits = 0;
  // Sums list lengths, so a rule reached through two states counts twice; this only steers the
  // choice of side, not the result.
  state_fit_lists(states, [&](const std::vector<size_t>& l) { state_fits += l.size(); });
  bool open_knowledge = false;
  size_t by_message = variable_message_.size() + closed_message_.size();
  for (Term k : knowledge) {
    if (has_var(k)) {
      open_knowledge = true;
    } else if (auto it = by_message_.find(k); it != by_message_.end()) {
      by_message += it->second.size();
    }
  }
  // Knowledge with a variable may fit any ground message. With 2 variable, 1 closed and 5 ground
  // rules the count is 8, so a state count of 7 takes the state side; with closed knowledge equal
  // to one ground message it is 4, and the message side is walked.
  if (open_knowledge) {
    by_message = variable_message_.size() + closed_message_.size() + ground_message_.size();
  }

  std::vector<size_t>& fits = scratch_;
  fits.clear();
  if (state_fits <= by_message) {
    state_fit_lists(states, [&](const std::vector<size_t>& l) {
      fits.insert(fits.end(), l.begin(), l.end());
    });
    for (size_t r : fits) {
      if (message_may_fit(r, knowledge)) c.push_back(r);
    }
  } else {
    fits = variable_message_;
    fits.insert(fits.end(), closed_message_.begin(), closed_message_.end());
    if (open_knowledge) {
      fits.insert(fits.end(), ground_message_.begin(), ground_message_.end());
    } else {
      for (Term k : knowledge) {
        auto it = by_message_.find(k);
        if (it != by_message_.end()) fits.insert(fits.end(), it->second.begin(), it->second.end());
      }
    }
    for (size_t r : fits) {
      if (state_may_fit(r, states)) c.push_back(r);
    }
  }
  // Sorting brings repeats together for unique: {4, 2, 4} becomes {4, 4, 2}, then {4, 2}.
  std::sort(c.begin(), c.end(), std::greater<size_t>());
  c.erase(std::unique(c.begin(), c.end()), c.end());
  return true;
}

}  // namespace velor
