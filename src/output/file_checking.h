// Admissibility check of the final rewriting system, made before the status
// files are written.
#ifndef VELOR_OUTPUT_FILE_CHECKING_H_
#define VELOR_OUTPUT_FILE_CHECKING_H_

#include <vector>

#include "core/model.h"
#include "core/run_context.h"

namespace velor {

// extract_message_variable_of: the variables of type message in t, in the
// order they occur: sequences item by item, crypt/scrypt/apply first field
// then second, inside inv; no other alternative is searched. Duplicates stay.
std::vector<Term> message_variables_of(const RunContext& ctx, Term t);

// extract_message_variable_from_secret: for each secret fact in order, the
// message variables of its term followed by those of its label.
std::vector<Term> message_variables_of_secrets(const RunContext& ctx,
                                               const std::vector<Secret>& secrets);

// check_non_left_linearity: computes the message variables of the secret
// facts of every protocol rule (left term a state fact) and accepts the
// rewriting system whatever they are: always true, never throws.
bool check_non_left_linearity(RunContext& ctx, const std::vector<FinalRule>& rules);

}  // namespace velor

#endif  // VELOR_OUTPUT_FILE_CHECKING_H_
