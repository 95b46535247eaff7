// The TRS section: rewrite rules left -> right.
#include "output/well_formedness_reader.h"

#include <algorithm>

namespace velor {

void WellFormednessCheck::Reader::rule(cf::Tokenizer& lx) {
  left_vars.clear();
  if (!term(lx, Leaves::Left) || !expect(lx, TokenKind::Arrow, "\"->\"")) return;
  std::sort(left_vars.begin(), left_vars.end());
  if (!term(lx, Leaves::Right)) return;
  end_of_line(lx);
}

}  // namespace velor
