/*
 * Gives back the specification's spelling of a translated term. One scan over the protocol rules
 * marks the wrapper symbols, and the printer takes those marks together with a rule number, whose
 * left-hand root symbol is the suffix to cut from variables. Both walks keep their own stack
 * instead of recursing, so deep terms do not use up the call stack.
 */
#include "check/source_terms.h"

#include <utility>

namespace velor::check {

std::vector<char> type_wrappers(const TimbukFile& f, const std::vector<char>& protocol) {
  std::vector<char> out(f.symbols.size(), 0);
  auto it = f.symbol_index.find("iknows");
  // Symbol numbers start at 0, so -1 excludes nothing when the file has no iknows.
  const int32_t iknows = it == f.symbol_index.end() ? -1 : it->second;
  for (size_t k = 0; k < f.rules.size() && k < protocol.size(); ++k) {
    if (!protocol[k]) continue;
    std::vector<TermId> todo{f.rules[k].lhs};
    while (!todo.empty()) {
      const TermNode& n = f.terms[todo.back()];
      todo.pop_back();
      // iknows(M) has the shape of a wrapper too, and would vanish from printed terms if it were
      // marked.
      if (n.kind == NodeKind::Symbol && n.args.size() == 1 && n.name != iknows &&
          f.terms[n.args[0]].kind == NodeKind::Variable) {
        out[static_cast<size_t>(n.name)] = 1;
      }
      todo.insert(todo.end(), n.args.begin(), n.args.end());
    }
  }
  return out;
}

std::string source_variable(const TimbukFile& f, int32_t var, const std::string& state) {
  const std::string& n = f.variables[static_cast<size_t>(var)];
  // The strict size test keeps a variable whose whole name is the suffix from becoming empty.
  if (!state.empty() && n.size() > state.size() && n.compare(n.size() - state.size(), state.size(), state) == 0) {
    return n.substr(0, n.size() - state.size());
  }
  return n;
}

std::string source_term_text(const TimbukFile& f, TermId t, const std::vector<char>& wrappers, size_t rule) {
  std::string state;
  if (rule < f.rules.size()) {
    const TermNode& lhs = f.terms[f.rules[rule].lhs];
    if (lhs.kind == NodeKind::Symbol) state = f.symbols[static_cast<size_t>(lhs.name)];
  }
  std::string out;
  std::vector<std::pair<TermId, size_t>> stack{{t, 0}};
  while (!stack.empty()) {
    auto& [u, j] = stack.back();
    const TermNode& n = f.terms[u];
    if (n.kind == NodeKind::Variable) {
      out += source_variable(f, n.name, state);
      stack.pop_back();
      continue;
    }
    if (n.kind == NodeKind::State) {
      out += f.states[static_cast<size_t>(n.name)];
      stack.pop_back();
      continue;
    }
    // A dropped symbol prints neither its name nor its brackets, so agt(A) comes out as A.
    const bool drop = n.args.size() == 1 && wrappers[static_cast<size_t>(n.name)];
    if (j == 0 && !drop) {
      out += f.symbols[static_cast<size_t>(n.name)];
      if (!n.args.empty()) out += "(";
    }
    if (j < n.args.size()) {
      if (j > 0) out += ",";
      const TermId kid = n.args[j];
      // j refers into the stack, so it is advanced before push_back, which may move the elements
      // and leave it dangling.
      ++j;
      stack.push_back({kid, 0});
      continue;
    }
    if (!n.args.empty() && !drop) out += ")";
    stack.pop_back();
  }
  return out;
}

}  // namespace velor::check
