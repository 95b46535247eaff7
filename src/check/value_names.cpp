/*
 * Recovers which variable a fresh-value symbol stands for by repeating the translation's
 * numbering. The exists clauses of the prepared rules give a list of names in order, and the
 * digits of an abstraction symbol give an index into it. Symbols that do not decode, or whose
 * number is past the list, get no entry, and printing then falls back to a short name made from
 * their digits.
 */
#include "check/value_names.h"

#include <vector>

#include "core/render.h"
#include "driver/observed_run.h"

namespace velor::check {

namespace {

// The prefix and digits of an abstraction symbol, or false.
bool abstraction_parts(const std::string& s, std::string* prefix, std::string* digits) {
  for (const char* p : {"sdefault", "pdefault", "default"}) {
    const std::string want(p);
    if (s.size() <= want.size() || s.compare(0, want.size(), want) != 0) continue;
    const std::string rest = s.substr(want.size());
    for (char c : rest) {
      if (c < '0' || c > '9') return false;
    }
    *prefix = want;
    *digits = rest;
    return true;
  }
  return false;
}

}  // namespace

ValueNames value_names_from_run(const ObservedRun& run, const TimbukFile& f) {
  ValueNames out;
  if (!run.ctx) return out;
  const TermStore& s = run.ctx->terms;
  // The abstraction counter: advanced by every plain exists clause, rule by
  // rule, unless abstractions are coarser (then every clause has number 0).
  std::vector<std::string> by_number;
  const bool coarser = run.ctx->options.coarser_abstractions;
  for (const StepRule& r : run.observer.pipeline.prepared) {
    for (const Condition& c : r.left.exists) {
      if (c.kind != CondKind::Equal) continue;
      const std::string name = str_term(s, c.a);
      if (coarser) {
        if (by_number.empty()) {
          by_number.push_back(name);
        } else if (by_number[0].find(name) == std::string::npos) {
          by_number[0] += "/" + name;
        }
      } else {
        by_number.push_back(name);
      }
    }
  }
  for (size_t k = 0; k < f.symbols.size(); ++k) {
    std::string prefix, digits;
    if (!abstraction_parts(f.symbols[k], &prefix, &digits)) continue;
    // The digits are the arity followed by the clause number: default30 of arity 3 is number 0,
    // and sdefault42 of arity 4 is number 2.
    const std::string width = std::to_string(f.arity[k]);
    if (digits.size() <= width.size() || digits.compare(0, width.size(), width) != 0) continue;
    const std::string number = digits.substr(width.size());
    // At most nine digits keeps stoul from throwing on overflow, and refusing leading zeros leaves
    // one spelling per number.
    if (number.size() > 9 || (number.size() > 1 && number[0] == '0')) continue;
    const size_t n = std::stoul(number);
    if (n < by_number.size()) out.fresh.emplace(f.symbols[k], by_number[n]);
  }
  return out;
}

std::string value_symbol_text(const ValueNames& names, const std::string& symbol) {
  const auto it = names.fresh.find(symbol);
  if (it != names.fresh.end()) return it->second;
  std::string prefix, digits;
  if (!abstraction_parts(symbol, &prefix, &digits)) return symbol;
  if (prefix == "sdefault") return "K" + digits;
  if (prefix == "pdefault") return "PK" + digits;
  return "N" + digits;
}

}  // namespace velor::check
