// The approximation's rules: [pattern -> target] -> [body].
#include "output/well_formedness_reader.h"

namespace velor {

// The loop needs no test for the end of the line: there, term finds no name and refuses, so it
// cannot spin. An empty body, "[]", passes.
void WellFormednessCheck::Reader::approximation_rule(cf::Tokenizer& lx) {
  if (!expect(lx, TokenKind::LBracket, "\"[\"") || !term(lx, Leaves::Approx) ||
      !expect(lx, TokenKind::Arrow, "\"->\"") || !term_name(lx) ||
      !expect(lx, TokenKind::RBracket, "\"]\"") || !expect(lx, TokenKind::Arrow, "\"->\"") ||
      !expect(lx, TokenKind::LBracket, "\"[\"")) {
    return;
  }
  while (lx.kind() != TokenKind::RBracket) {
    if (!term(lx, Leaves::Approx) || !expect(lx, TokenKind::Arrow, "\"->\"") || !term_name(lx)) {
      return;
    }
  }
  lx.next();
  end_of_line(lx);
}

// Only the name is read here. If a "(" follows, the caller refuses it, since it is neither "]" nor
// the start of a term.
bool WellFormednessCheck::Reader::term_name(cf::Tokenizer& lx) {
  if (lx.kind() != TokenKind::Name) return unreadable(lx, "a name");
  const std::string_view name = lx.text();
  lx.next();
  return leaf(name, Leaves::Approx);
}

}  // namespace velor
