// The header lines that declare: the Ops line (W1, W6), the Vars line (W3),
// the States lines and the Final States line (W5).
#include "output/well_formedness_reader.h"

#include <string>

namespace velor {

// Stops at the first fault. The names kept here decide what the Vars line may declare and what
// each term's symbols are checked against, so this line has to be read before them.
void WellFormednessCheck::Reader::ops_line(cf::Tokenizer& lx) {
  while (lx.kind() != TokenKind::End) {
    if (lx.kind() != TokenKind::Name) {
      unreadable(lx, "a name");
      return;
    }
    const std::string_view name = lx.text();
    lx.next();
    if (!expect(lx, TokenKind::Colon, "\":\"")) return;
    if (lx.kind() != TokenKind::Name || !cf::all_digits(lx.text())) {
      unreadable(lx, "an arity");
      return;
    }
    const long arity = wf::number_of(lx.text());
    // Spans from the first byte of the name to the last digit, blanks included, so that the
    // message can quote the second declaration as written. It must be taken before next() moves lx
    // off the number.
    const std::string_view group(name.data(), lx.text().data() + lx.text().size() - name.data());
    lx.next();
    if (cf::all_digits(name)) {
      fail("W6", std::string(name) + " is declared on the Ops line but is made of digits only",
           name);
      return;
    }
    // A non-null result is the arity kept from the earlier declaration: for "f:1 f:2" the message
    // names f:1 and f:2.
    if (const long* first = ops.insert(name, arity)) {
      fail("W1", std::string(name) + " is declared twice on the Ops line (" +
                     std::string(name) + ":" + std::to_string(*first) + " and " +
                     std::string(group) + ")",
           name);
      return;
    }
  }
}

// Keeps variables and symbols disjoint, which kind_of relies on when it stops at a variable
// without looking in ops.
void WellFormednessCheck::Reader::vars_line(cf::Tokenizer& lx) {
  while (lx.kind() != TokenKind::End) {
    if (lx.kind() != TokenKind::Name) {
      unreadable(lx, "a name");
      return;
    }
    const std::string_view name = lx.text();
    lx.next();
    if (ops.contains(name)) {
      fail("W3", std::string(name) + " is declared both on the Ops line and on the Vars line",
           name);
      return;
    }
    // The result is dropped, so a variable named twice is no fault. The 0 only fills the table's
    // value; leaf and kind_of ask just whether the name is there.
    vars.insert(name, 0);
  }
}

// Both a plain name and a range can follow one another on the line. The token after the name tells
// them apart, so the name is saved before moving on.
void WellFormednessCheck::Reader::states_line(cf::Tokenizer& lx, StateDecls& decls) {
  while (lx.kind() != TokenKind::End) {
    if (lx.kind() != TokenKind::Name) {
      unreadable(lx, "a state");
      return;
    }
    const std::string_view name = lx.text();
    lx.next();
    if (lx.kind() != TokenKind::LBracket) {
      decls.declare(name);
      continue;
    }
    lx.next();
    if (lx.kind() != TokenKind::Name || !cf::all_digits(lx.text())) {
      unreadable(lx, "a number");
      return;
    }
    const long low = wf::number_of(lx.text());
    lx.next();
    if (!expect(lx, TokenKind::DashDash, "\"--\"")) return;
    if (lx.kind() != TokenKind::Name || !cf::all_digits(lx.text())) {
      unreadable(lx, "a number");
      return;
    }
    const long high = wf::number_of(lx.text());
    lx.next();
    if (!expect(lx, TokenKind::RBracket, "\"]\"")) return;
    // A range stays one entry however wide it is: q[0--500] adds a single prefix with its two
    // bounds. It is added only once its "]" is read.
    decls.ranges.push_back({std::string(name), low, high});
  }
}

// Requires the automaton's States line to have been read, since each name is looked up there at
// once.
void WellFormednessCheck::Reader::final_line(cf::Tokenizer& lx) {
  while (lx.kind() != TokenKind::End) {
    if (lx.kind() != TokenKind::Name) {
      unreadable(lx, "a state");
      return;
    }
    const std::string_view q = lx.text();
    lx.next();
    if (!automaton_states.has(q)) {
      fail("W5", "the final state " + std::string(q) +
                     " is not declared on the automaton's States line",
           q);
      return;
    }
  }
}

}  // namespace velor
