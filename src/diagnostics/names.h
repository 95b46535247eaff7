// "Did you mean ...?": the declared name or the option that a mistyped
// word most likely stands for.
#ifndef VELOR_DIAGNOSTICS_NAMES_H_
#define VELOR_DIAGNOSTICS_NAMES_H_

#include <string>
#include <string_view>
#include <vector>

namespace velor {

// The name of `candidates` closest to `name` when it is a likely slip: at
// most two edits (an insertion, a deletion, a replacement, or two
// neighbouring letters swapped) and fewer than half the letters of `name`,
// or equal but for case; "" when there is none or `name` is a candidate.
std::string closest_name(std::string_view name, const std::vector<std::string>& candidates);

// The option of `known` that `word` most likely stands for: the only one
// it abbreviates (three letters at least), else the closest name; "" for none.
std::string closest_option(const std::string& word, const std::vector<std::string>& known);

}  // namespace velor

#endif  // VELOR_DIAGNOSTICS_NAMES_H_
