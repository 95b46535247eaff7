// The facts of a step as the user wrote them, read back from the text.
#ifndef VELOR_EXPLAIN_STEP_TEXT_H_
#define VELOR_EXPLAIN_STEP_TEXT_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/model.h"

namespace velor {

// A fact's text on one line (blanks squeezed) and the line it starts on.
struct WrittenFact {
  std::string text;
  int line = 0;
};

struct WrittenStep {
  std::vector<WrittenFact> left, right;  // the facts of each side, in order
  std::string exists;                    // "=[exists Na]=>" or "" for "=>"
  // The arguments of the iknows facts of each side (what the step receives
  // and sends), in order.
  std::vector<WrittenFact> received, sent;
};

// The step whose name starts at `name_pos`: the facts after its ":=", up to
// the next step or section. Comments (% to the end of the line) are passed
// over. An unreadable step gives an empty result.
WrittenStep written_step(std::string_view text, SourcePos name_pos);

// The same, with the name at byte `at`, on line `line`.
WrittenStep written_step_at(std::string_view text, size_t at, int line);

// The byte offsets at which the lines of a text start, for finding many
// positions in one text.
class LineStarts {
 public:
  explicit LineStarts(std::string_view text);
  // The offset of `pos` (line and column, 1-based), or npos past the text.
  size_t offset(SourcePos pos) const;

 private:
  std::vector<size_t> starts_;
  size_t size_;
};

// The facts after the ":=" that follows `pos` (an initial state's), up to
// the next step, initial state or section.
std::vector<WrittenFact> written_facts_after(std::string_view text, SourcePos pos);

// The values an exists clause creates: "=[exists Na, (K=fk(A,B))]=>" gives
// "Na, K".
std::string created_names(std::string_view exists);

// The arguments of a fact's text "f(a,g(b),c)": "a", "g(b)", "c"; none for a
// text without "(".
std::vector<std::string> written_arguments(std::string_view fact);

// The line of the first line of `text` that starts (after blanks) with
// `prefix`, or 0.
int line_starting_with(std::string_view text, std::string_view prefix);

// The first line of `text` on which the name `name` occurs as a whole word,
// or 0.
int first_line_with_name(std::string_view text, std::string_view name);

}  // namespace velor

#endif  // VELOR_EXPLAIN_STEP_TEXT_H_
