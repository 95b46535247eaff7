/*
 * Wraps label text greedily, word by word, and passes the escaping of control bytes on to
 * escape_bytes.
 */
#include "check/chart_text.h"

#include "diagnostics/diagnostic.h"

namespace velor::check {

std::vector<std::string> wrap_words(std::string_view text, size_t width) {
  if (width == 0) width = 1;
  std::vector<std::string> out;
  std::string line;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    end = end == std::string_view::npos ? text.size() : end + 1;  // the word and its space
    const std::string_view word = text.substr(start, end - start);
    start = end;
    // The trailing space is not counted, so a word may fill a line exactly; the last loop drops
    // that space.
    const size_t letters = word.size() - (word.back() == ' ' ? 1 : 0);
    if (!line.empty() && line.size() + letters > width) {
      out.push_back(line);
      line.clear();
    }
    size_t cut = 0;  // the part of `word` already on lines of its own
    // With width 3, "abcdefgh" gives "abc" and "def" here, and "gh" starts the next line.
    while (letters - cut > width) {
      out.emplace_back(word.substr(cut, width));
      cut += width;
    }
    line += word.substr(cut);
  }
  if (!line.empty() || out.empty()) out.push_back(line);
  for (auto& l : out) {
    while (!l.empty() && l.back() == ' ') l.pop_back();
  }
  return out;
}

std::string shown_bytes(std::string_view text) { return escape_bytes(text); }

}  // namespace velor::check
