/*
 * Carries the contains groups over from the initial state's terms to rule variables, and fills
 * secret facts from such groups. fix_the_contains inverts each substitution and reads every group
 * through those inverses, giving one group per substitution that knows the set.
 * update_secret_agents then looks groups up by their set term. Both first check that they were
 * given nothing but ContainsGroup conditions.
 */
#include "translator/contains.h"

#include <string>
#include <unordered_map>

#include "core/failure.h"

namespace velor {

namespace {

void check_groups(const std::vector<Condition>& groups, const char* operation) {
  for (const Condition& g : groups) {
    if (g.kind != CondKind::ContainsGroup) {
      throw failure(std::string("Error in function ") + operation);
    }
  }
}

}  // namespace

std::vector<Condition> fix_the_contains(RunContext& ctx,
                                        const std::vector<Subst>& substitutions,
                                        const std::vector<Condition>& groups) {
  (void)ctx;
  if (groups.empty()) throw failure("Error in function fix_the_contains");
  check_groups(groups, "fix_the_contains");
  // Per substitution, its inverse (image -> first variable mapped to it); per
  // image, the substitutions that hold it, in order.
  std::vector<std::unordered_map<Term, Term, TermHash>> inverse(substitutions.size());
  std::unordered_map<Term, std::vector<size_t>, TermHash> holders;
  for (size_t j = 0; j < substitutions.size(); ++j) {
    for (const auto& [var, image] : substitutions[j]) {
      // emplace keeps the first variable of an image, and its result lists j once per image: with
      // A -> a and B -> a, a leads back to A and j enters holders[a] once.
      if (inverse[j].emplace(image, var).second) holders[image].push_back(j);
    }
  }
  std::vector<Condition> out;
  for (const Condition& g : groups) {
    auto h = holders.find(g.b);
    // A group whose set is no variable's image gives no result.
    if (h == holders.end()) continue;
    for (size_t j : h->second) {
      const auto& inv = inverse[j];
      Condition r;
      r.kind = CondKind::ContainsGroup;
      // at() cannot miss: holders lists j only for images entered in inverse[j].
      r.b = inv.at(g.b);
      // For elements {a, b, c} and a substitution A -> a, C -> c, the new group holds {A, C}; b is
      // left out. The group is kept even if no element remains.
      for (Term e : g.elements) {
        auto it = inv.find(e);
        if (it != inv.end()) r.elements.push_back(it->second);
      }
      out.push_back(std::move(r));
    }
  }
  return out;
}

std::pair<std::vector<SessionRule>, std::vector<SessionRule>> update_secret_agents(
    RunContext& ctx, const std::vector<SessionRule>& A,
    const std::vector<SessionRule>& B, const std::vector<Condition>& groups) {
  (void)ctx;
  check_groups(groups, "trouve_le_bon");
  // The first group of each set.
  std::unordered_map<Term, const Condition*, TermHash> first;
  // Holds pointers into groups, which outlives the map; emplace ignores later groups with the same
  // set.
  for (const Condition& g : groups) first.emplace(g.b, &g);
  auto update = [&first](const std::vector<SessionRule>& rules) {
    std::vector<SessionRule> out = rules;
    for (SessionRule& r : out) {
      for (Secret& sec : r.secrets) {
        auto it = first.find(sec.set);
        // Replaces the old members instead of adding to them, and copies, since several secrets
        // may use the same group.
        if (it != first.end()) sec.members = it->second->elements;
      }
    }
    return out;
  };
  std::vector<SessionRule> a = update(A);
  std::vector<SessionRule> b = update(B);
  return {std::move(a), std::move(b)};
}

}  // namespace velor
