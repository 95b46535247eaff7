#include "core/contains_groups.h"

#include <unordered_set>

#include "core/failure.h"

namespace velor {

std::vector<Condition> group_contains(const std::vector<Condition>& facts) {
  std::vector<Condition> groups;
  std::vector<Condition> rest = facts;
  while (!rest.empty()) {
    for (const Condition& c : rest) {
      if (c.kind != CondKind::ContainsCond) {
        throw failure("Error in function rassembler_les_contains");
      }
    }
    Condition group;
    group.kind = CondKind::ContainsGroup;
    group.b = rest.front().b;
    std::vector<Term> rev;  // elements back to front
    std::unordered_set<Term, TermHash> seen;
    std::vector<Condition> left;
    for (const Condition& c : rest) {
      if (c.b == group.b && seen.insert(c.a).second) {
        rev.push_back(c.a);
      } else {
        left.push_back(c);
      }
    }
    group.elements.assign(rev.rbegin(), rev.rend());
    groups.push_back(std::move(group));
    rest = std::move(left);
  }
  return groups;
}

}  // namespace velor
