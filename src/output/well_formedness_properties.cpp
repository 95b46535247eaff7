// The PropertiesDeclaration section: [n:[secret ... ]] items.
#include "output/well_formedness_reader.h"

namespace velor {

// The rule number is checked only for being digits; its value is not used. The terms follow one
// another without commas, and at the end of the line term refuses, which ends the loop.
void WellFormednessCheck::Reader::property(cf::Tokenizer& lx) {
  if (!expect(lx, TokenKind::LBracket, "\"[\"")) return;
  if (lx.kind() != TokenKind::Name || !cf::all_digits(lx.text())) {
    unreadable(lx, "a rule number");
    return;
  }
  lx.next();
  if (!expect(lx, TokenKind::Colon, "\":\"") || !expect(lx, TokenKind::LBracket, "\"[\"")) return;
  while (lx.kind() != TokenKind::RBracket) {
    if (!term(lx, Leaves::Plain)) return;
  }
  lx.next();
  if (!expect(lx, TokenKind::RBracket, "\"]\"")) return;
  end_of_line(lx);
}

}  // namespace velor
