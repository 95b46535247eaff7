// Looking things up in the specification text for diagnostics: a line, a
// caret under a column, the text of a fact, and how close two names are.
#ifndef VELOR_DRIVER_SOURCE_TEXT_H_
#define VELOR_DRIVER_SOURCE_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "core/model.h"

namespace velor {

// `text` with every control byte but the tab, and every byte 0x7f, shown
// escaped: \r, \n, \0 as \x00, \x1b, ...
std::string escape_bytes(std::string_view text);

// Line `line` (1-based) of `text`, without its line feed; "" past the end.
std::string_view source_line(std::string_view text, int line);

// Byte offset of the start of line `line` (from 1) of `text`, or npos when
// the text has fewer lines.
size_t line_start(std::string_view text, int line);

// The two lines that show a position: the source line indented by four
// spaces, then a caret under byte column `column` (tabs before it kept, so
// that the caret lines up however tabs are shown; control bytes escaped,
// the caret moved past them). A line longer than 140
// bytes is cut to 60 bytes on either side of the column, "..." marking
// each cut.
std::string caret_lines(std::string_view text, int line, int column);

// The text of the construct that starts at `pos`: from there to the ")"
// that closes its first "(", on one line with runs of blanks squeezed; the
// rest of the line when there is no "(".
std::string construct_text(std::string_view text, SourcePos pos);

// The left-hand side's first fact of the step whose name is at `name_pos`:
// the construct after the first ":=" that follows.
std::string step_first_fact_text(std::string_view text, SourcePos name_pos);

// Levenshtein distance of two names (insertions, deletions, substitutions).
size_t edit_distance(std::string_view a, std::string_view b);

// "file:line:column" (only the file when the line is unknown).
std::string where(const std::string& file, SourcePos pos);

}  // namespace velor

#endif  // VELOR_DRIVER_SOURCE_TEXT_H_
