// The checks made on a specification before it is translated: every use of
// a fact, function, constant or variable in the initial states and the
// steps is held against what the signature and types sections declare.
// Each problem names its place, the declaration it contradicts and what to
// write instead; all of them are found in one pass over the tokens.
#ifndef VELOR_LINT_STATIC_CHECKS_H_
#define VELOR_LINT_STATIC_CHECKS_H_

#include <string_view>
#include <vector>

#include "diagnostics/diagnostic.h"

namespace velor {

// What is checked:
//   a fact or function given another number of arguments than its
//   signature declaration;
//   a fact whose name the signature does not declare (when it declares
//   facts at all), with the closest declared name;
//   a constant or variable that no types section declares (the intruder i,
//   true, false and start excepted), with the closest declared name;
//   a value created fresh (exists) declared of another type than a nonce
//   or a key can have (agent, nat, bool, protocol_id, message, hash_func,
//   function, a set), and the key of crypt/scrypt declared agent, nat, bool,
//   protocol_id or text.
// The problems that the translation cannot get past are errors: a fact's
// number of arguments, an undeclared fact, a fresh value of a type that
// cannot be fresh. The others are warnings: the translation goes on, but
// the model likely says something else than was meant.
// The problems come in text order; at most kMaxProblems are reported, the
// last one saying how many more there are.
std::vector<Diagnostic> static_problems(std::string_view text);

inline constexpr size_t kMaxProblems = 50;

}  // namespace velor

#endif  // VELOR_LINT_STATIC_CHECKS_H_
