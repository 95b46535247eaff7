// Where the model is narrower than the protocol, so that the checker says
// so instead of hiding it: encryptions no intruder rule can open, and
// message variables the translation specialised to the honest execution's
// shape.
#ifndef VELOR_CHECK_MODEL_LIMITS_H_
#define VELOR_CHECK_MODEL_LIMITS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "check/timbuk.h"

namespace velor::check {

// An encryption a protocol rule sends whose key no decryption rule among
// the intruder's rules fits: in the model it is never opened.
struct UnopenedEncryption {
  size_t rule = 0;
  // The key and the whole encryption in the specification's words
  // ("pkf(B)"); each encryption of a rule once.
  std::string key;
  std::string encrypted;
  TermId term = -1;       // the encryption in the rule's right-hand side
};

// Variables of a protocol rule's received message that the translation
// read only in the honest execution's shape (X read only as nonce(...)).
struct SpecialisedVariables {
  size_t rule = 0;
  std::vector<std::string> variables;
};

struct ModelLimits {
  std::vector<UnopenedEncryption> unopened;
  std::vector<SpecialisedVariables> specialised;  // known only from a translation
};

// Per symbol, whether it is an encryption: the head of the encrypted term
// of some decryption rule (pair(K', e(K, z)) -> z), or crypt or scrypt.
std::vector<char> encryption_symbols(const TimbukFile& f);

// The encryptions of the protocol rules (`protocol[k]` set) that no
// decryption rule opens: an encryption is a term headed by a symbol that
// some decryption rule opens (or crypt, scrypt), and a decryption rule
// pair(K', e(K, z)) -> z opens e(k, m) when K fits k.
ModelLimits find_model_limits(const TimbukFile& f, const std::vector<char>& protocol);

// The unopened encryption (index into `limits.unopened`) that secret item
// `item` sits under, or -1: the secret's term itself, one of its fresh
// values (a symbol of two or more arguments other than pair and the
// encryptions) or, for a secret without fresh values, in the secret's own
// rule, one of its variables occurs in the encrypted part.
int unopened_for_secret(const TimbukFile& f, const ModelLimits& limits, size_t item);

}  // namespace velor::check

#endif  // VELOR_CHECK_MODEL_LIMITS_H_
