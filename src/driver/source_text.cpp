/*
 * Works on the raw specification text by byte offset. Line numbers are turned into offsets by
 * scanning for line feeds from the start, with npos for a position outside the text, which the
 * extracting functions turn into an empty result. The caret display builds on the line lookup and
 * the escaping, and the first-fact lookup only finds its place and leaves the extraction to
 * construct_text. Nothing is cached, so each lookup scans again.
 */
#include "driver/source_text.h"

#include <algorithm>
#include <cstdio>
#include <vector>


namespace velor {

std::string escape_bytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if ((u < 0x20 && c != '\t') || u == 0x7f) {
      char buf[8];
      // Two digits are forced, so a zero byte becomes \x00 and a following digit cannot be
      // mistaken for part of a shorter escape.
      std::snprintf(buf, sizeof buf, "\\x%02x", u);
      out += buf;
    } else {
      out += c;
    }
  }
  return out;
}

size_t line_start(std::string_view text, int line) {
  size_t at = 0;
  for (int l = 1; l < line; ++l) {
    size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) return std::string_view::npos;
    at = nl + 1;
  }
  return at;
}

namespace {

size_t offset_of(std::string_view text, SourcePos pos) {
  if (pos.line <= 0) return std::string_view::npos;
  size_t at = line_start(text, pos.line);
  if (at == std::string_view::npos) return at;
  // Columns count bytes from 1, and a smaller one is taken as 1. An offset equal to the size of
  // the text is still accepted.
  at += static_cast<size_t>(std::max(pos.column, 1) - 1);
  return at <= text.size() ? at : std::string_view::npos;
}

}  // namespace

std::string_view source_line(std::string_view text, int line) {
  size_t at = line > 0 ? line_start(text, line) : std::string_view::npos;
  if (at == std::string_view::npos || at > text.size()) return {};
  size_t nl = text.find('\n', at);
  return text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
}

std::string caret_lines(std::string_view text, int line, int column) {
  std::string_view l = source_line(text, line);
  size_t caret = static_cast<size_t>(std::max(column, 1) - 1);
  // A long line is shown as a window around the column.
  constexpr size_t kWindow = 60;
  std::string before, after;
  if (l.size() > 2 * kWindow + 20) {
    // For a line of 200 bytes and column 101, caret is 100, from is 40 and to is 160. Both cuts
    // are marked, and caret becomes 60, its place within the window.
    size_t from = caret > kWindow ? caret - kWindow : 0;
    size_t to = std::min(l.size(), caret + kWindow);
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
    // The padding grows by the shown width, not by one per byte: a carriage return before the
    // caret is shown as two characters and adds two blanks.
    if (k < caret) pad += l[k] == '\t' ? std::string("\t") : std::string(piece.size(), ' ');
  }
  // A column past the end of the line is reached with extra blanks.
  for (size_t k = l.size(); k < caret; ++k) pad += ' ';
  std::string out =
      "    " + before + shown + after + "\n    " + std::string(before.size(), ' ') + pad;
  out += "^\n";
  return out;
}

std::string construct_text(std::string_view text, SourcePos pos) {
  size_t at = offset_of(text, pos);
  if (at == std::string_view::npos) return {};
  std::string out;
  int depth = 0;
  bool opened = false;
  for (size_t k = at; k < text.size(); ++k) {
    char c = text[k];
    // A line feed ends the text only before the first parenthesis; after it, a construct may span
    // lines.
    if (!opened && c == '\n') break;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (!out.empty() && out.back() != ' ') out += ' ';
      continue;
    }
    out += c;
    if (c == '(') {
      // For f(a,g(b)) the depth goes 1, 2, 1, 0, and the scan stops at the last parenthesis.
      ++depth;
      opened = true;
    } else if (c == ')' && --depth == 0) {
      break;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string step_first_fact_text(std::string_view text, SourcePos name_pos) {
  size_t at = offset_of(text, name_pos);
  if (at == std::string_view::npos) return {};
  size_t def = text.find(":=", at);
  if (def == std::string_view::npos) return {};
  size_t k = def + 2;
  int line = name_pos.line;
  // construct_text wants a line and a column, so the line number and the offset where that line
  // begins are kept in step as k moves on.
  size_t line_begin = line_start(text, line);
  for (size_t j = at; j < k; ++j) {
    if (text[j] == '\n') {
      ++line;
      line_begin = j + 1;
    }
  }
  while (k < text.size() && (text[k] == ' ' || text[k] == '\t' || text[k] == '\n')) {
    if (text[k] == '\n') {
      ++line;
      line_begin = k + 1;
    }
    ++k;
  }
  const size_t col = k - line_begin + 1;
  return construct_text(text, SourcePos{line, static_cast<int>(col)});
}

size_t edit_distance(std::string_view a, std::string_view b) {
  // One row of the distance table is enough. After round i, row[j] is the distance from the first
  // i bytes of a to the first j of b; at the start it is j insertions.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // The old row[j] is saved before it is overwritten, because it is the diagonal neighbour of
      // the next column.
      size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string where(const std::string& file, SourcePos pos) {
  std::string name = file.empty() ? "<stdin>" : escape_bytes(file);
  if (pos.line <= 0) return name;
  return name + ":" + std::to_string(pos.line) + ":" + std::to_string(pos.column);
}

}  // namespace velor
