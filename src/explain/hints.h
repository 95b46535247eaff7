// Small pieces of advice the accounts share: what to do about a rejection, a
// name that looks misspelt, the user's own names for relabelled variables,
// and bytes that must not reach a terminal raw.
#ifndef VELOR_EXPLAIN_HINTS_H_
#define VELOR_EXPLAIN_HINTS_H_

#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/diagnostic.h"

namespace velor {

// `text` cut to `width` bytes for a listing, "... (N characters)" marking
// the cut.
std::string shortened(const std::string& text, size_t width = 100);

// The names the specification uses (words made of letters, digits and "_"
// that start with a letter, outside comments), each once, in text order.
std::vector<std::string> specification_names(std::string_view text);

// The name of `candidates` that `name` most likely stands for: equal but
// for case, or one typing slip away (a letter inserted, deleted or
// replaced, or two neighbouring letters swapped); "" when
// none or `name` itself is a candidate.
std::string did_you_mean(const std::string& name, const std::vector<std::string>& candidates);

// A variable relabelled for its role ("Nastate_Alice", "Dummy_Nbstate_bob")
// as the user wrote it ("Na", "Dummy_Nb"); every such name inside `text`.
std::string user_names(std::string_view text);

// The remedy of one of the parser's rejections (its printed message).
std::string rejection_remedy(std::string_view message);

}  // namespace velor

#endif  // VELOR_EXPLAIN_HINTS_H_
