/*
 * Builds the printable text of diagnostics: a header with the position, the source line with a
 * caret below it, then notes and a hint about line ends. Lines and columns count from 1; a line of
 * 0 or less means no position, and both the numbers and the source line are left out.
 * format_diagnostics joins several results and switches off the hint in each, so that it comes
 * once at the end.
 */
#include "diagnostics/diagnostic.h"

#include <algorithm>
#include <cstdio>

namespace velor {

std::string escape_bytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up would be negative and pass the test for control
    // bytes; as unsigned they are copied unchanged, which keeps UTF-8 text whole.
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if ((u < 0x20 && c != '\t') || u == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", u);
      out += buf;
    } else {
      out += c;
    }
  }
  return out;
}

bool has_crlf(std::string_view text) { return text.find("\r\n") != std::string_view::npos; }

std::string shown_file_name(const std::string& file) {
  return file.empty() || file == "-" ? std::string("<stdin>") : escape_bytes(file);
}

namespace {

std::string_view line_of(std::string_view text, int line) {
  if (line <= 0) return {};
  size_t at = 0;
  for (int l = 1; l < line; ++l) {
    const size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) return {};
    at = nl + 1;
  }
  const size_t nl = text.find('\n', at);
  return text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
}

}  // namespace

std::string caret_lines(std::string_view text, int line, int column) {
  std::string_view l = line_of(text, line);
  size_t caret = static_cast<size_t>(std::max(column, 1) - 1);
  // A long line is shown as a window around the column.
  constexpr size_t kWindow = 60;
  std::string before, after;
  // Lines of up to 140 bytes are shown whole.
  if (l.size() > 2 * kWindow + 20) {
    const size_t from = caret > kWindow ? caret - kWindow : 0;
    const size_t to = std::min(l.size(), caret + kWindow);
    if (from > 0) before = "...";
    if (to < l.size()) after = "...";
    l = l.substr(from, to - from);
    caret -= from;
  }
  // Control bytes are shown escaped (\r, \x00), and the caret moves with
  // them; tabs stay tabs so that the caret lines up however they are shown.
  std::string shown, pad;
  for (size_t k = 0; k < l.size(); ++k) {
    const std::string piece = l[k] == '\t' ? std::string("\t") : escape_bytes(l.substr(k, 1));
    shown += piece;
    // The pad grows by the width of the escaped piece: a 0x01 byte before the caret is shown as
    // four characters and adds four spaces.
    if (k < caret) pad += l[k] == '\t' ? std::string("\t") : std::string(piece.size(), ' ');
  }
  // A column past the end of the line puts the caret beyond the text.
  for (size_t k = l.size(); k < caret; ++k) pad += ' ';
  return "    " + before + shown + after + "\n    " + std::string(before.size(), ' ') + pad + "^\n";
}

std::string crlf_hint(const std::string& file) {
  return "the file has CR LF line ends; convert them, e.g. with dos2unix " +
         (file.empty() || file == "-" ? std::string("FILE") : file);
}

std::string format_diagnostic(const std::string& file, std::string_view text, const Diagnostic& d,
                              bool crlf) {
  std::string out = shown_file_name(file);
  if (d.pos.line > 0) out += ":" + std::to_string(d.pos.line) + ":" + std::to_string(d.pos.column);
  out += std::string(": ") + (d.warning ? "warning: " : "") + d.message + "\n";
  if (d.pos.line > 0) out += caret_lines(text, d.pos.line, d.pos.column);
  for (const std::string& n : d.notes) out += "  " + n + "\n";
  if (crlf && has_crlf(text)) out += crlf_hint(file) + "\n";
  return out;
}

std::string format_diagnostics(const std::string& file, std::string_view text,
                               const std::vector<Diagnostic>& ds) {
  std::string out;
  for (const Diagnostic& d : ds) out += format_diagnostic(file, text, d, false);
  // An empty list gives an empty string, even when the text has CR LF line ends.
  if (!ds.empty() && has_crlf(text)) out += crlf_hint(file) + "\n";
  return out;
}

std::string unreadable_file(const std::string& file, const std::string& reason) {
  return shown_file_name(file) + ": cannot read the file: " + reason + "\n";
}

}  // namespace velor
