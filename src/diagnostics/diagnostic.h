// How velor-check and velor-explain show a problem of an input file to a
// person: "FILE:LINE:COL: message", the source line with a caret under the
// column, the notes that explain it, and the hint about CR LF line ends; or,
// for a file that cannot be read, the system's reason.
#ifndef VELOR_DIAGNOSTICS_DIAGNOSTIC_H_
#define VELOR_DIAGNOSTICS_DIAGNOSTIC_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/model.h"

namespace velor {

// A problem at a place of a specification: the headline, then lines that
// say what is declared where and what to write.
struct Diagnostic {
  SourcePos pos;
  std::string message;
  std::vector<std::string> notes;
  // A warning does not stop the run; it is shown as "warning: message".
  bool warning = false;
};

// The name a file is shown under: "<stdin>" for "" and "-", the name with
// its control bytes escaped otherwise.
std::string shown_file_name(const std::string& file);

// `text` with every control byte but the tab, and every byte 0x7f, shown
// escaped: \r, \n, \0 as \x00, \x1b, ...
std::string escape_bytes(std::string_view text);

// True when `text` has a CR LF line end.
bool has_crlf(std::string_view text);

// The two lines that show a position: the source line indented by four
// spaces, then a caret under byte column `column` (tabs before it kept, so
// that the caret lines up however tabs are shown; control bytes escaped,
// the caret moved past them). A line longer than 140 bytes is cut to 60
// bytes on either side of the column, "..." marking each cut.
std::string caret_lines(std::string_view text, int line, int column);

// "the file has CR LF line ends; convert them, e.g. with dos2unix FILE".
std::string crlf_hint(const std::string& file);

// The whole text of one problem: "FILE:LINE:COL: message", the caret lines
// (when the position is known), each note indented by two spaces, and the
// CR LF hint when `text` has such line ends and `crlf` is set.
std::string format_diagnostic(const std::string& file, std::string_view text,
                              const Diagnostic& d, bool crlf = true);

// Several problems of one file, in the order given; the CR LF hint once,
// after the last.
std::string format_diagnostics(const std::string& file, std::string_view text,
                               const std::vector<Diagnostic>& ds);

// "FILE: cannot read the file: REASON" and a line feed; `reason` is the
// system's ("No such file or directory", "Is a directory").
std::string unreadable_file(const std::string& file, const std::string& reason);

}  // namespace velor

#endif  // VELOR_DIAGNOSTICS_DIAGNOSTIC_H_
