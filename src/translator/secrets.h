// The secret facts of the final rules, by rule position.
#ifndef VELOR_TRANSLATOR_SECRETS_H_
#define VELOR_TRANSLATOR_SECRETS_H_

#include <vector>

#include "core/model.h"

namespace velor {

// construct_secret_terms from index 0: (position, secret facts) for every
// rule whose right side carries secret facts, in rule order.
std::vector<SecretRule> construct_secret_terms(const std::vector<FinalRule>& rules);

}  // namespace velor

#endif  // VELOR_TRANSLATOR_SECRETS_H_
