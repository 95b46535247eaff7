/*
 * Reads the completion-tool input line by line and keeps the first fault it meets. Chunks given to
 * feed are cut at newlines, and each line goes to read_line, which either passes it by comparison
 * with earlier lines, takes it as the next header, or hands it to the reader of the current
 * section. Header lines move the section forward and load the declarations that later items are
 * checked against, so the text has to arrive in order. After the last chunk, finish handles what
 * remains and throws the kept fault.
 */
#include "output/well_formedness_reader.h"

#include <cstring>
#include <memory>
#include <string>

namespace velor {

// Only the first call stores its details; later ones leave them untouched. The result is false in
// either case, so a caller can return it directly.
bool WellFormednessCheck::Reader::fail(const char* check, std::string problem, std::string_view name) {
  if (!fault) {
    IllFormedOutputFailure::Detail d;
    d.check = check;
    d.problem = std::move(problem);
    d.name = std::string(name);
    d.section = std::string(section_name);
    d.item = item;
    d.item_text = std::string(line);
    fault = std::move(d);
  }
  return false;
}

bool WellFormednessCheck::Reader::unreadable(const cf::Tokenizer& lx, const char* expected) {
  std::string got = lx.kind() == TokenKind::End ? "the end of the line"
                                         : "\"" + std::string(lx.text()) + "\"";
  return fail("W2", std::string("the line does not read: ") + expected + " expected, " + got +
                        " found",
              lx.text());
}

bool WellFormednessCheck::Reader::expect(cf::Tokenizer& lx, TokenKind t, const char* what) {
  if (lx.kind() != t) return unreadable(lx, what);
  lx.next();
  return true;
}

bool WellFormednessCheck::Reader::is_next_header(const cf::Tokenizer& first) const {
  if (next_header >= cf::kSectionCount || first.kind() != TokenKind::Name) return false;
  const cf::SectionHeader& h = cf::kSectionHeaders[next_header];
  // A line holding "->" is an item even when it starts with the next header's word, as a symbol
  // may be spelled the same.
  if (first.text() != h.word || line.find("->") != std::string_view::npos) return false;
  if (h.second.empty()) return true;
  // Looks ahead on a copy, so the caller's tokenizer still stands at the first word.
  cf::Tokenizer second = first;
  second.next();
  return second.kind() == TokenKind::Name && second.text() == h.second;
}

void WellFormednessCheck::Reader::header_line(cf::Tokenizer& lx) {
  // Kept answers about names depend on the declarations, which this header may change.
  kinds.clear();
  ++seen_generation;
  const cf::SectionHeader& h = cf::kSectionHeaders[next_header++];
  section = h.section;
  section_name = h.name;
  item = 0;
  lx.next();
  if (!h.second.empty()) lx.next();
  switch (section) {
    case Section::Ops: ops_line(lx); return;
    case Section::Vars: vars_line(lx); return;
    case Section::Trs:
    case Section::Automaton:
    case Section::Approximation:
      if (expect(lx, TokenKind::Name, "a name")) end_of_line(lx);
      return;
    case Section::States: states_line(lx, automaton_states); return;
    case Section::ApproximationStates: states_line(lx, approx_states); return;
    case Section::FinalStates: final_line(lx); return;
    default: end_of_line(lx); return;
  }
}

void WellFormednessCheck::Reader::read_line(std::string_view l) {
  line = l;
  if (section == Section::Prior || section == Section::Transitions) {
    if (section == Section::Transitions && repeats_prior_item(l)) {
      ++item;
      return;
    }
    // The writer often prints one transition several times in a row: a
    // line equal to the transition before it, in the same section, passes
    // as that one did.
    if (l.size() == last_passed.size() && !l.empty() &&
        std::memcmp(l.data(), last_passed.data(), l.size()) == 0) {
      ++item;
      // A line passed by comparison is still recorded as a Prior item, as one read in full is.
      if (section == Section::Prior) prior_item(l);
      return;
    }
    if (transition_passes(l)) {
      ++item;
      if (section == Section::Prior) prior_item(l);
      // Taken from the kept entry because l may view pending, which feed clears after this call.
      last_passed = passed[newest].text;
      return;
    }
  }
  forget_passed();
  if ((section == Section::Trs || section == Section::Rules) &&
      term_line_passes(l, section == Section::Rules)) {
    ++item;
    return;
  }
  cf::Tokenizer lx(l);
  if (lx.kind() == TokenKind::End) return;  // a blank line
  if (is_next_header(lx)) {
    header_line(lx);
    return;
  }
  // Counted before reading, so a fault carries the item's 1-based number; blank lines and headers
  // have returned already.
  ++item;
  switch (section) {
    case Section::Trs: rule(lx); return;
    case Section::Prior:
      prior_item(l);
      transition(lx);
      return;
    case Section::Transitions: transition(lx); return;
    case Section::Rules: approximation_rule(lx); return;
    case Section::Properties: property(lx); return;
    default:
      // Between header lines that have no items of their own.
      fail("W2", "a line that no section of the text holds", lx.text());
      return;
  }
}

void WellFormednessCheck::Reader::end_of_text() {
  // A last line without a newline is still waiting here.
  if (!pending.empty()) {
    read_line(pending);
    pending.clear();
  }
  if (fault) return;
  // Every section is there; the properties may be missing.
  if (next_header + 1 < cf::kSectionCount) {
    const cf::SectionHeader& h = cf::kSectionHeaders[next_header];
    // No line is at fault, so the detail must not show the last one read.
    line = {};
    item = 0;
    section_name = h.name;
    fail("W2", "the text ends before its " + std::string(h.word) + " line", h.word);
  }
}


WellFormednessCheck::WellFormednessCheck() : reader_(std::make_unique<Reader>()) {}
WellFormednessCheck::~WellFormednessCheck() = default;

void WellFormednessCheck::feed(std::string_view chunk) {
  Reader& r = *reader_;
  while (!r.fault && !chunk.empty()) {
    const size_t nl = chunk.find('\n');
    if (nl == std::string_view::npos) {
      // An unfinished line waits for its newline: "f(q1)-" then ">q2\n" is read once, as
      // "f(q1)->q2".
      r.pending.append(chunk);
      return;
    }
    if (r.pending.empty()) {
      r.read_line(chunk.substr(0, nl));
    } else {
      r.pending.append(chunk.substr(0, nl));
      r.read_line(r.pending);
      r.pending.clear();
    }
    chunk.remove_prefix(nl + 1);
  }
}

void WellFormednessCheck::finish() {
  Reader& r = *reader_;
  if (!r.fault) r.end_of_text();
  if (r.fault) throw IllFormedOutputFailure(*r.fault);
}

const std::optional<IllFormedOutputFailure::Detail>& WellFormednessCheck::fault() const {
  return reader_->fault;
}

void check_well_formedness(std::string_view text) {
  WellFormednessCheck check;
  // Set before feeding, since lines are read during feed; the text outlives the local check, so
  // views into it stay valid.
  check.reader_->whole_text = true;
  check.feed(text);
  check.finish();
}

}  // namespace velor
