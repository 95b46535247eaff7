/*
 * Pairs each non-empty list of secret facts with its rule's zero-based position, so rules without
 * secrets leave gaps.
 */
#include "translator/secrets.h"

namespace velor {

std::vector<SecretRule> construct_secret_terms(const std::vector<FinalRule>& rules) {
  std::vector<SecretRule> out;
  for (size_t i = 0; i < rules.size(); ++i) {
    if (!rules[i].secrets.empty()) {
      out.push_back(SecretRule{static_cast<int>(i), rules[i].secrets});
    }
  }
  return out;
}

}  // namespace velor
