#include "core/contains_groups.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "core/failure.h"

namespace velor {

namespace {

uint64_t key(uint32_t high, uint32_t low) { return (static_cast<uint64_t>(high) << 32) | low; }

}  // namespace

// The grouping takes, pass after pass, the set of the first fact not yet
// grouped and the first remaining occurrence of each of its elements. So the
// k-th occurrence of a fact (e, s) lands in the k-th group of s, and the
// groups come in the order of their first facts. One walk finds both: per
// fact its occurrence number, per (set, occurrence number) its group.
std::vector<Condition> group_contains(const std::vector<Condition>& facts) {
  for (const Condition& c : facts) {
    if (c.kind != CondKind::ContainsCond) {
      throw failure("Error in function rassembler_les_contains");
    }
  }
  std::vector<Condition> groups;
  std::unordered_map<uint64_t, uint32_t> occurrences;  // (element, set) -> seen so far
  std::unordered_map<uint64_t, size_t> group_of;       // (set, occurrence) -> group
  occurrences.reserve(facts.size());
  for (const Condition& c : facts) {
    const uint32_t k = occurrences[key(c.a.id, c.b.id)]++;
    auto [it, added] = group_of.emplace(key(c.b.id, k), groups.size());
    if (added) {
      Condition g;
      g.kind = CondKind::ContainsGroup;
      g.b = c.b;
      groups.push_back(std::move(g));
    }
    groups[it->second].elements.push_back(c.a);
  }
  // Each group's elements newest first.
  for (Condition& g : groups) std::reverse(g.elements.begin(), g.elements.end());
  return groups;
}

}  // namespace velor
