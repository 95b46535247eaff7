/*
 * Converts steps of the intermediate form into step rules with a left and a right side. The right
 * side folds the contains facts into the members of the secrets they concern. Proof mode starts
 * from the plain conversion and makes sure that the rule receives something.
 */
#include "queries/step_conversion.h"

#include <unordered_map>
#include <utility>

#include "core/contains_groups.h"

namespace velor {

StepRule::Right transform_term_if(const TermIF& rhs) {
  StepRule::Right right;
  right.states = rhs.states;
  right.sent = rhs.iknows;
  // Without a secret there is nothing to add the contains facts to, so they are left out of the
  // result.
  if (rhs.secret.empty()) return right;

  std::vector<Condition> facts;
  facts.reserve(rhs.contains.size());
  for (const ContainsFact& c : rhs.contains) {
    Condition cond;
    cond.kind = CondKind::ContainsCond;
    cond.a = c.element;
    cond.b = c.set;
    facts.push_back(std::move(cond));
  }
  const std::vector<Condition> groups = group_contains(facts);
  // The first group of each set.
  std::unordered_map<Term, size_t, TermHash> first_group;
  // emplace keeps the entry already there: for groups over S, T, S the map holds S at 0 and T at
  // 1.
  for (size_t g = 0; g < groups.size(); ++g) first_group.emplace(groups[g].b, g);

  right.secrets.reserve(rhs.secret.size());
  for (const Secret& s : rhs.secret) {
    Secret updated = s;
    auto it = first_group.find(s.set);
    if (it != first_group.end()) {
      const std::vector<Term>& elements = groups[it->second].elements;
      // The elements go after the secret's own members, and repeats are kept. A secret whose set
      // has no group passes unchanged.
      updated.members.insert(updated.members.end(), elements.begin(), elements.end());
    }
    right.secrets.push_back(std::move(updated));
  }
  return right;
}

StepRule transform_step_if(RunContext& /*ctx*/, const StepIF& step) {
  StepRule rule;
  rule.left.states = step.lstates;
  rule.left.received = step.lknows;
  rule.left.exists = step.exists;
  rule.right = transform_term_if(step.rhs);
  return rule;
}

StepRule transform_step_if_proof_mode(RunContext& ctx, const StepIF& step) {
  StepRule rule = transform_step_if(ctx, step);
  if (rule.left.received.empty()) {
    const Term vunk = ctx.terms.var("Vunk");
    rule.left.received.push_back(vunk);
    // The variable is sent only if nothing else is: with nothing received and m sent, the rule
    // receives Vunk and still sends just m.
    if (rule.right.sent.empty()) rule.right.sent.push_back(vunk);
  }
  return rule;
}

}  // namespace velor
