// Grouping of contains facts by set.
#ifndef VELOR_CORE_CONTAINS_GROUPS_H_
#define VELOR_CORE_CONTAINS_GROUPS_H_

#include <vector>

#include "core/model.h"

namespace velor {

// Groups ContainsCond(e, s) conditions into ContainsGroup(elements, s): one
// group per set in the order of first appearance, elements newest first. A
// repeated (element, set) fact is left over and starts a later group of the
// same set. An empty input gives no group.
std::vector<Condition> group_contains(const std::vector<Condition>& facts);

}  // namespace velor

#endif  // VELOR_CORE_CONTAINS_GROUPS_H_
