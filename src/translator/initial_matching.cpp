/*
 * Picks for each initial state fact the rule it can start from, and turns that rule into a session
 * rule. find_a_unifiable_rule_for_each indexes the rules by the first state term of their left
 * side, walks the facts from last to first and hands each chosen rule to construct_new_rule. Equal
 * session rules are kept once, with the help of SessionRuleHash, while every fact leaves its own
 * substitution. The calls share and change the RunContext, so the direction of the walk matters
 * beyond the order of the two result lists.
 */
#include "translator/initial_matching.h"

#include <algorithm>
#include <unordered_set>

#include "core/failure.h"
#include "core/hash_mix.h"
#include "core/render.h"
#include "core/utilities.h"
#include "translator/term_normalisation.h"
#include "translator/unification.h"

namespace velor {

namespace {

size_t mix(size_t h, size_t v) { return static_cast<size_t>(hash_combine(h, v)); }

// List lengths are not mixed in, so different rules may share a hash; the set then decides by
// comparing the rules themselves. Whatever is hashed here must also count in the rules' equality,
// or equal rules could hash differently and both be kept.
struct SessionRuleHash {
  size_t operator()(const SessionRule& r) const noexcept {
    size_t h = 0;
    for (Term t : {r.lstate, r.lmsg, r.rstate, r.rmsg}) h = mix(h, t.id);
    for (const Condition& c : r.exists) {
      h = mix(h, static_cast<size_t>(c.kind));
      h = mix(h, c.a.id);
      h = mix(h, c.b.id);
      for (Term e : c.elements) h = mix(h, e.id);
    }
    for (const Secret& s : r.secrets) {
      h = mix(h, s.term.id);
      h = mix(h, s.label.id);
      h = mix(h, s.set.id);
      for (Term m : s.members) h = mix(h, m.id);
    }
    return h;
  }
};

// The Pair term of a side's first state fact; it must hold at least the
// state symbol.
std::span<const Term> state_items(const TermStore& s, const std::vector<WFact>& facts) {
  // Emptiness is tested first because front() of an empty vector is undefined.
  if (facts.empty() || s.kind(facts.front().term) != Kind::Pair ||
      s.children(facts.front().term).empty()) {
    throw failure("Error in function construct_new_rule");
  }
  return s.children(facts.front().term);
}

}  // namespace

SessionRule construct_new_rule(RunContext& ctx, const StepRule& rule,
                               const InitialKnowledge& known) {
  TermStore& s = ctx.terms;
  auto left = state_items(s, rule.left.states);
  auto right = state_items(s, rule.right.states);
  // The left side's symbol heads both session states; the right side's own first item is dropped
  // by subspan(1).
  const Term h = left[0];
  std::vector<Term> a;
  a.reserve(left.size() - 1);
  for (size_t i = 1; i < left.size(); ++i) a.push_back(normalise_term(ctx, left[i], known));
  SessionRule n;
  n.lstate = s.state_fact(h, a);
  n.lmsg = s.iknows(s.pair(rule.left.received));
  n.exists = rule.left.exists;
  n.rstate = s.state_fact(h, right.subspan(1));
  n.rmsg = s.iknows(s.pair(rule.right.sent));
  n.secrets = rule.right.secrets;
  return n;
}

InitialMatches find_a_unifiable_rule_for_each(RunContext& ctx, const std::vector<WFact>& S,
                                              const std::vector<StepRule>& R,
                                              const InitialKnowledge& known) {
  TermStore& s = ctx.terms;
  MatchIndex index;
  size_t first_bare = MatchIndex::npos;
  for (size_t i = 0; i < R.size(); ++i) {
    if (R[i].left.states.empty()) {
      if (first_bare == MatchIndex::npos) first_bare = i;
      continue;
    }
    index.add(s, i, R[i].left.states.front().term);
  }

  // Each match goes in front of the ones before: they are collected newest
  // first and reversed at the end.
  std::unordered_set<SessionRule, SessionRuleHash> present;
  std::vector<SessionRule> new_rules;  // back to front
  std::vector<Subst> new_substs;       // back to front
  for (size_t f = S.size(); f-- > 0;) {
    const Term t = S[f].term;
    // Accepting any position past first_bare ends the search without a fit test. With rule 2 bare
    // and rules 0 and 1 not fitting, candidate 3 is returned and raises SomethingIsWrong below.
    // With no bare rule, first_bare is npos, no position exceeds it, and rule_fits alone decides.
    size_t pos = index.first(s, t, [&](size_t p) {
      return p > first_bare ||
             rule_fits(s, t, R[p].left.states.front().term);
    });
    if (pos == MatchIndex::npos && first_bare == MatchIndex::npos) {
      throw Failure(FailureKind::NoRuleUnifiable,
                    "There is no rule from the transitions section which can be unified to " +
                        str_term(s, t));
    }
    if (pos == MatchIndex::npos || pos > first_bare) {
      throw Failure(FailureKind::SomethingIsWrong,
                    "In function find_a_unifiable_rule_for_each");
    }
    const StepRule& rule = R[pos];
    const Term p = rule.left.states.front().term;
    SessionRule n = construct_new_rule(ctx, rule, known);
    new_substs.push_back(super_unification(s, p, t));
    // The set takes a copy, so n can still be moved. If facts 0 and 2 of three yield equal rules,
    // the one from fact 2 is kept, and the output holds two session rules but three substitutions.
    if (present.insert(n).second) new_rules.push_back(std::move(n));
    rule_match(ctx, t, p);
    get_the_name_role(s, rule.left.states);
  }
  InitialMatches out;
  out.session_rules.assign(std::make_move_iterator(new_rules.rbegin()),
                           std::make_move_iterator(new_rules.rend()));
  out.substitutions.assign(std::make_move_iterator(new_substs.rbegin()),
                           std::make_move_iterator(new_substs.rend()));
  return out;
}

}  // namespace velor
