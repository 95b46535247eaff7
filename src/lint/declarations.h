// What the signature and types sections of a specification declare, with
// the place of each declaration, read from the tokens alone so that the
// static checks can name the declaration a use contradicts.
#ifndef VELOR_LINT_DECLARATIONS_H_
#define VELOR_LINT_DECLARATIONS_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/model.h"
#include "frontend/lexer.h"
#include "diagnostics/names.h"

namespace velor {

// name : t1 * ... * tn -> result, in a signature section.
struct SymbolDeclaration {
  std::string name;
  SourcePos pos;
  std::vector<std::string> arguments;  // the argument types as written
  std::string result;                  // "fact" for a fact
};

// name : type, in a types section.
struct TypeDeclaration {
  std::string name;
  SourcePos pos;
  std::string type;  // as written, blanks removed: "agent", "set(agent)"
};

// Hashing of names that finds a std::string key from a std::string_view.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Whether token kind `k` begins a section (or ends the input).
bool is_section(Tok k);

struct Declarations {
  std::unordered_map<std::string, SymbolDeclaration, NameHash, std::equal_to<>> symbols;
  std::unordered_map<std::string, TypeDeclaration, NameHash, std::equal_to<>> types;
  bool has_signature_facts = false;
};

// The declarations of every signature and types section of `text` (the
// leading block's and the body's); the first declaration of a name is kept.
Declarations read_declarations(std::string_view text);

}  // namespace velor

#endif  // VELOR_LINT_DECLARATIONS_H_
