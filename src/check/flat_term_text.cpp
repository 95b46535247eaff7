/*
 * Renders a term depth first into one string, each stack entry pairing a node with the next
 * argument to visit.
 */
#include "check/flat_term_text.h"

#include <utility>
#include <vector>

namespace velor::check {

std::string flat_term_text(const TimbukFile& f, const FlatTerm& t, int32_t from,
                           const std::function<std::string(const FlatTerm::Node&)>& leaf,
                           const std::function<bool(int32_t symbol)>& dropped) {
  std::string out;
  std::vector<std::pair<int32_t, size_t>> stack{{from, 0}};
  while (!stack.empty()) {
    auto& [n, j] = stack.back();
    const FlatTerm::Node& node = t.nodes[static_cast<size_t>(n)];
    if (node.kind != NodeKind::Symbol) {
      out += leaf(node);
      stack.pop_back();
      continue;
    }
    // Calling an empty `dropped`, the default, would throw, so it is tested first. A dropped g in
    // f(g(x),y) gives f(x,y).
    const bool drop = node.kids.size() == 1 && dropped && dropped(node.name);
    if (j == 0 && !drop) {
      out += f.symbols[static_cast<size_t>(node.name)];
      if (!node.kids.empty()) out += "(";
    }
    if (j < node.kids.size()) {
      if (j > 0) out += ",";
      const int32_t kid = node.kids[j];
      // Must precede the push, which may reallocate the stack and leave n and j dangling.
      ++j;
      stack.push_back({kid, 0});
      continue;
    }
    if (!node.kids.empty() && !drop) out += ")";
    stack.pop_back();
  }
  return out;
}

}  // namespace velor::check
