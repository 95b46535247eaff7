// The names fresh values are printed under: a translated specification's
// fresh-value abstractions (default30, sdefault42, ...) stand for the
// variable of the exists clause that created them, so an attack reads
// Na(a,i) rather than default30(a,i,zeros).
#ifndef VELOR_CHECK_VALUE_NAMES_H_
#define VELOR_CHECK_VALUE_NAMES_H_

#include <string>
#include <unordered_map>

#include "check/timbuk.h"

namespace velor {
struct ObservedRun;
}

namespace velor::check {

struct ValueNames {
  // Abstraction symbol -> the specification's variable.
  std::unordered_map<std::string, std::string> fresh;
};

// The names of a translation: the exists clauses of its rules, in the order
// the translation numbered their abstractions, matched with the file's
// abstraction symbols by that number.
ValueNames value_names_from_run(const ObservedRun& run, const TimbukFile& f);

// What a fresh-value symbol is printed as: its variable when known, else a
// readable name made from the symbol (N30 for default30, K42 for sdefault42,
// PK45 for pdefault45); any other symbol as it is.
std::string value_symbol_text(const ValueNames& names, const std::string& symbol);

}  // namespace velor::check

#endif  // VELOR_CHECK_VALUE_NAMES_H_
