// The side table of source positions that an observed parse keeps: the names
// of steps and initial states and the place of a refused construct. None of
// it changes what the parser builds or throws.
#include <string>
#include <utility>

#include "frontend/parser.h"

namespace velor {

void SpecParser::reset_left_positions() {
  if (!tracking()) return;
  left_first_pos_.fill(SourcePos{});
  left_state_pos_.clear();
}

void SpecParser::note_fact(const TermIF& into, FactKind kind, int line, int column) {
  if (!tracking() || &into != &left_) return;
  SourcePos& first = left_first_pos_[static_cast<size_t>(kind)];
  if (first.line == 0) first = SourcePos{line, column};
  if (kind == FactKind::W) left_state_pos_.push_back(SourcePos{line, column});
}

void SpecParser::note_refusal(std::string construct, int line, int column) {
  if (!tracking()) return;
  Refusal& r = ctx_.observer->source.refusal;
  if (r.noted) return;
  r.noted = true;
  r.construct = std::move(construct);
  r.pos = SourcePos{line, column};
  r.within = std::string(where_kind_) + " " + std::string(where_name_);
}

void SpecParser::note_named(std::vector<NamedSource>& into, const Token& name) {
  if (!tracking()) return;
  NamedSource n;
  n.name = std::string(name.text);
  n.pos = SourcePos{name.line, name.column};
  into.push_back(std::move(n));
}

}  // namespace velor
