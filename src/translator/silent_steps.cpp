/*
 * Joins a rule that sends nothing with the first rule that can go on from its right state without
 * receiving. merge_silent_steps indexes the rules of R once, looks up each silent rule of L
 * through find_super_indexed, and applies the returned bindings to build the merged right side.
 * find_super offers the same search for a single state and builds an index for that one call.
 */
#include "translator/silent_steps.h"

#include "core/failure.h"
#include "translator/substitution.h"
#include "translator/unification.h"

namespace velor {

namespace {

// The rules of R that receive nothing, indexed by their first left state
// term; `first_bare` is the position of the first of them without a left
// state fact (reaching it is an internal error).
struct Candidates {
  MatchIndex index;
  size_t first_bare = MatchIndex::npos;
};

Candidates index_candidates(const TermStore& s, const std::vector<StepRule>& R) {
  Candidates c;
  for (size_t i = 0; i < R.size(); ++i) {
    if (!R[i].left.received.empty()) continue;
    if (R[i].left.states.empty()) {
      if (c.first_bare == MatchIndex::npos) c.first_bare = i;
      continue;
    }
    c.index.add(s, i, R[i].left.states.front().term);
  }
  return c;
}

SuperMatch find_super_indexed(const TermStore& s, const std::vector<WFact>& st,
                              const std::vector<StepRule>& R, const Candidates& c) {
  if (st.empty()) throw failure("Error in function find_super");
  const Term probe = st.front().term;
  const size_t limit = c.first_bare;
  // Past the bare rule a position is accepted without a fit test, because the outcome is already
  // settled there. With a bare rule at 2 and indexed rules at 1 and 4, a fit at 1 is returned;
  // otherwise 4 ends the search and the check below throws.
  size_t pos = c.index.first(s, probe, [&](size_t p) {
    return p > limit ||
           rule_fits(s, R[p].left.states.front().term, probe);
  });
  if (pos == MatchIndex::npos && limit == MatchIndex::npos) return {};
  if (pos == MatchIndex::npos || pos > limit) {
    throw failure("Error in function find_super");
  }
  const StepRule& r = R[pos];
  return SuperMatch{r.right.states, r.right.sent, r.right.secrets, r.left.exists,
                    super_unification(s, r.left.states.front().term, probe)};
}

}  // namespace

SuperMatch find_super(const TermStore& s, const std::vector<WFact>& st,
                      const std::vector<StepRule>& R) {
  return find_super_indexed(s, st, R, index_candidates(s, R));
}

std::vector<StepRule> merge_silent_steps(RunContext& ctx, const std::vector<StepRule>& L,
                                      const std::vector<StepRule>& R) {
  TermStore& s = ctx.terms;
  const Candidates candidates = index_candidates(s, R);
  std::vector<StepRule> out;
  out.reserve(L.size());
  for (const StepRule& r : L) {
    if (r.right.sent.empty()) {
      SuperMatch f = find_super_indexed(s, r.right.states, R, candidates);
      if (f.states.empty()) {
        out.push_back(r);
        continue;
      }
      const SubstIndex sigma(f.subst);
      StepRule n;
      // The merged rule still starts from r's left state and receives what r received; only its
      // right side moves on.
      n.left = r.left;
      n.left.exists.insert(n.left.exists.end(), f.exists.begin(), f.exists.end());
      n.right.states = apply_state(s, sigma, f.states);
      n.right.sent = apply_terms(s, sigma, f.sent);
      n.right.secrets.reserve(r.right.secrets.size() + f.secrets.size());
      for (const Secret& sec : r.right.secrets) {
        n.right.secrets.push_back(apply_secret(s, sigma, sec));
      }
      n.right.secrets.insert(n.right.secrets.end(), f.secrets.begin(), f.secrets.end());
      out.push_back(std::move(n));
    } else if (!r.left.received.empty()) {
      // A rule that sends without receiving matches neither branch, so out can be shorter than L
      // and positions in the two may differ.
      out.push_back(r);
    }
  }
  return out;
}

}  // namespace velor
