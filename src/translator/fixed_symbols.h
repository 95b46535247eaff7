// The operator symbols that normalisation and protection declare at every
// node they pass: their declarations in the signature, each made once. A
// symbol's first declaration puts it in operator_signature (or finds it
// there); a bit of the signature remembers it, so that the later ones
// neither build nor look up its name.
#ifndef VELOR_TRANSLATOR_FIXED_SYMBOLS_H_
#define VELOR_TRANSLATOR_FIXED_SYMBOLS_H_

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "core/run_context.h"

namespace velor {

enum class FixedSymbol : uint8_t {
  kPair,
  kXor,
  kExp,
  kCrypt,
  kScrypt,
  kApply,
  kProtect,
  kAgt,
  kNonce,
  kSk,
  kPk,
  kNat,
  kFunc,
  kMsg,
  kText,
  kCount
};

// Its name and arity in the signature.
struct FixedSymbolDeclaration {
  const char* name;
  int arity;
};

inline FixedSymbolDeclaration declaration_of(FixedSymbol s) {
  static constexpr FixedSymbolDeclaration kDeclarations[] = {
      {"pair", 2}, {"xor", 2},  {"exp", 2}, {"crypt", 2}, {"scrypt", 2},
      {"apply", 2}, {"protect", 1}, {"agt", 1}, {"nonce", 1}, {"sk", 1},
      {"pk", 1},   {"nat", 1},  {"func", 1}, {"msg", 1},   {"text", 1},
  };
  static_assert(std::size(kDeclarations) == static_cast<size_t>(FixedSymbol::kCount));
  return kDeclarations[static_cast<size_t>(s)];
}

// operator_signature.push_front_unique of the symbol's declaration.
inline void declare_symbol(RunContext& ctx, FixedSymbol s) {
  OperatorSignature& signature = ctx.translation.operator_signature;
  const uint32_t bit = uint32_t{1} << static_cast<unsigned>(s);
  if (signature.fixed_declared & bit) return;
  const FixedSymbolDeclaration d = declaration_of(s);
  signature.push_front_unique({d.name, d.arity});
  signature.fixed_declared |= bit;
}

}  // namespace velor

#endif  // VELOR_TRANSLATOR_FIXED_SYMBOLS_H_
