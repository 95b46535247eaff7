// The intruder's decryption rules for the cipher shapes of the honest
// messages, and the removal of repeated rules.
#ifndef VELOR_TRANSLATOR_ADDITIONAL_RULES_H_
#define VELOR_TRANSLATOR_ADDITIONAL_RULES_H_

#include <vector>

#include "core/model.h"
#include "core/run_context.h"

namespace velor {

// construct_additional_rules, by the alternative of t (x is the constant
// "x", z the variable "z"):
//   Pair, App        the rules of each element, first element first
//   crypt(inv(..), m)  pair(pk(x), crypt(inv(pk(x)), z)) -> z, unless the
//                    rules of m already hold it, followed by the rules of m
//   crypt(pk(..), m) pair(inv(pk(x)), crypt(pk(x), z)) -> z, the same way
//   crypt(k, m)      none for any other key; m is not searched
//   scrypt(k, m)     pair(k, scrypt(k, z)) -> z, then the rules of m
//   apply(a, b)      the rules of a, then those of b
//   iknows(u)        the rules of u
//   anything else    none
// Linear in the size of t.
std::vector<FinalRule> construct_additional_rules(RunContext& ctx, Term t);

// remove_duplicates: drops every rule equal to a later one; the others keep
// their order. Hash-indexed.
std::vector<FinalRule> remove_duplicates(const std::vector<FinalRule>& rules);

}  // namespace velor

#endif  // VELOR_TRANSLATOR_ADDITIONAL_RULES_H_
