// The table that ends a run of velor-explain on several files.
#ifndef VELOR_EXPLAIN_SUMMARY_TABLE_H_
#define VELOR_EXPLAIN_SUMMARY_TABLE_H_

#include <string>
#include <vector>

#include "explain/explanation.h"

namespace velor {

// One row per account, in order: file, outcome, cause, processor seconds,
// in columns padded to their widest entry, under a header row; then the
// line "N files: T translated, F not".
std::string summary_table(const std::vector<Account>& accounts);

}  // namespace velor

#endif  // VELOR_EXPLAIN_SUMMARY_TABLE_H_
