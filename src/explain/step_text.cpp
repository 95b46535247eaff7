/*
 * Recovers facts, created names and line numbers from the specification's own text, without a full
 * parse. A step is read from left to right: the position of its name leads to ":=", a SideReader
 * takes the left facts, the arrow is cut out, and a second reader takes the right facts. Each
 * stage starts at the offset and line where the one before stopped, so the line count must be
 * carried along with the offset. The remaining functions answer small questions about such text by
 * plain scanning.
 */
#include "explain/step_text.h"

#include <algorithm>
#include <cctype>

#include "driver/source_text.h"

namespace velor {

namespace {

bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Reads the facts of one side: from `at` up to the end of the side. Facts
// are separated by "." and conditions by "&" at depth 0; the side ends at
// "=" (the arrow) for a left side, and at the next "step", "section" or the
// end of the text for a right side.
class SideReader {
 public:
  SideReader(std::string_view text, size_t at, int line) : t_(text), at_(at), line_(line) {}

  std::vector<WrittenFact> read(bool left) {
    std::vector<WrittenFact> facts;
    WrittenFact cur;
    int depth = 0;
    bool in_condition = false;
    // Ends the current piece: a trailing blank is trimmed, and empty pieces and conditions are
    // dropped.
    auto close = [&] {
      while (!cur.text.empty() && cur.text.back() == ' ') cur.text.pop_back();
      if (!cur.text.empty() && !in_condition) facts.push_back(cur);
      cur = WrittenFact{};
    };
    while (at_ < t_.size()) {
      const char c = t_[at_];
      // The newline itself is left in place, so the code below still counts the line.
      if (c == '%') {
        while (at_ < t_.size() && t_[at_] != '\n') ++at_;
        continue;
      }
      if (depth == 0) {
        // Only an "=" outside parentheses is the arrow; one inside a fact's arguments is kept as
        // text.
        if (left && c == '=') break;
        // The next step, initial state or section ends a right side.
        const bool between = cur.text.empty() || cur.text.back() == ' ';
        if (!left && between &&
            (starts_word("step") || starts_word("section") || starts_word("initial_state"))) {
          break;
        }
        if (c == '.' || c == '&') {
          close();
          // The flag describes the piece that follows the separator, so it is set after the
          // previous piece is closed. In "a(X) & c(Y) . b(Z)" the middle piece is dropped and the
          // other two are kept.
          in_condition = c == '&';
          ++at_;
          continue;
        }
      }
      if (c == '\n') ++line_;
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        if (!cur.text.empty() && cur.text.back() != ' ') cur.text += ' ';
        ++at_;
        continue;
      }
      // The line is taken at the first character that is not blank, so a fact spread over several
      // lines reports where it begins.
      if (cur.text.empty()) cur.line = line_;
      if (c == '(') ++depth;
      // An unmatched ")" leaves the depth at 0, so later separators still work.
      if (c == ')' && depth > 0) --depth;
      cur.text += c;
      ++at_;
    }
    close();
    return facts;
  }
  size_t at() const { return at_; }
  int line() const { return line_; }

 private:
  bool starts_word(std::string_view w) const {
    return t_.substr(at_, w.size()) == w &&
           (at_ + w.size() >= t_.size() || !is_name_char(t_[at_ + w.size()])) &&
           (at_ == 0 || !is_name_char(t_[at_ - 1]));
  }
  std::string_view t_;
  size_t at_;
  int line_;
};

void knowledge_of(const std::vector<WrittenFact>& facts, std::vector<WrittenFact>& out) {
  for (const WrittenFact& f : facts) {
    if (f.text.rfind("iknows(", 0) != 0 || f.text.back() != ')') continue;
    // "iknows(" has 7 characters and the closing parenthesis 1: "iknows(Na)" has size 10, and 2
    // characters from index 7 give "Na".
    out.push_back({f.text.substr(7, f.text.size() - 8), f.line});
  }
}

}  // namespace

WrittenStep written_step(std::string_view text, SourcePos name_pos) {
  size_t at = line_start(text, name_pos.line);
  if (name_pos.line <= 0 || at == std::string_view::npos) return WrittenStep{};
  // Columns count from 1, and a column of 0 or less is taken as the start of the line.
  at += static_cast<size_t>(name_pos.column > 0 ? name_pos.column - 1 : 0);
  return written_step_at(text, at, name_pos.line);
}

LineStarts::LineStarts(std::string_view text) : starts_{0}, size_(text.size()) {
  for (size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '\n') starts_.push_back(k + 1);
  }
}

size_t LineStarts::offset(SourcePos pos) const {
  if (pos.line <= 0 || static_cast<size_t>(pos.line) > starts_.size()) {
    return std::string_view::npos;
  }
  const size_t at =
      starts_[static_cast<size_t>(pos.line) - 1] + static_cast<size_t>(std::max(pos.column, 1) - 1);
  // An offset equal to the size is accepted: it is the end of the text, not past it.
  return at <= size_ ? at : std::string_view::npos;
}

WrittenStep written_step_at(std::string_view text, size_t at, int name_line) {
  WrittenStep w;
  if (at > text.size()) return w;
  size_t def = text.find(":=", at);
  if (def == std::string_view::npos) return w;
  int line = name_line;
  // Adds one for each newline between the name and the definition, so the facts get their true
  // lines.
  for (size_t k = at; k < def; ++k) line += text[k] == '\n';
  SideReader left(text, def + 2, line);
  w.left = left.read(true);
  size_t arrow = left.at();
  line = left.line();
  size_t end = text.find("=>", arrow);
  // Without an arrow there is no step, so the left facts already read are given up as well.
  if (end == std::string_view::npos) return WrittenStep{};
  std::string_view arrow_text = text.substr(arrow, end + 2 - arrow);
  // A bare "=>" has length 2 and leaves the clause empty. In a longer arrow each run of blanks
  // shrinks to one space.
  if (arrow_text.size() > 2) {
    for (char c : arrow_text) {
      if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
        if (!w.exists.empty() && w.exists.back() != ' ') w.exists += ' ';
      } else {
        w.exists += c;
      }
    }
  }
  for (size_t k = arrow; k < end; ++k) line += text[k] == '\n';
  SideReader right(text, end + 2, line);
  w.right = right.read(false);
  knowledge_of(w.left, w.received);
  knowledge_of(w.right, w.sent);
  return w;
}

std::vector<WrittenFact> written_facts_after(std::string_view text, SourcePos pos) {
  size_t at = line_start(text, pos.line);
  if (pos.line <= 0 || at == std::string_view::npos) return {};
  at += static_cast<size_t>(pos.column > 0 ? pos.column - 1 : 0);
  size_t def = text.find(":=", at);
  if (def == std::string_view::npos) return {};
  int line = pos.line;
  for (size_t k = at; k < def; ++k) line += text[k] == '\n';
  // An initial state has no arrow, so its facts are read by the rules for a right side, which end
  // at the next step, initial state or section.
  return SideReader(text, def + 2, line).read(false);
}

std::string created_names(std::string_view exists) {
  const size_t open = exists.find("exists");
  if (open == std::string_view::npos) return {};
  std::string_view inner = exists.substr(open + 6);
  const size_t close = inner.rfind(']');
  if (close != std::string_view::npos) inner = inner.substr(0, close);
  std::string out, cur;
  int depth = 0;
  bool declared = false;  // after the "=" of (X=f(...))
  auto flush = [&] {
    if (!cur.empty()) out += (out.empty() ? "" : ", ") + cur;
    cur.clear();
    declared = false;
  };
  for (char c : inner) {
    if (c == '(') ++depth;
    if (c == ')') --depth;
    // A comma inside parentheses does not separate names. In "Na, (K=fk(A,B))" the first comma
    // ends "Na", and after "=" the rest is ignored until the next flush, leaving "K".
    if (c == ',' && depth == 0) {
      flush();
    } else if (c == '=') {
      declared = true;
    } else if (!declared && is_name_char(c)) {
      cur += c;
    }
  }
  flush();
  return out;
}

std::vector<std::string> written_arguments(std::string_view fact) {
  std::vector<std::string> args;
  size_t open = fact.find('(');
  if (open == std::string_view::npos) return args;
  int depth = 0;
  std::string cur;
  for (size_t k = open + 1; k < fact.size(); ++k) {
    const char c = fact[k];
    if (c == '(') ++depth;
    // The scan starts after the fact's own "(", so a ")" met at depth 0 closes the fact and ends
    // the list; others close a nested term.
    if (c == ')' && depth-- == 0) break;
    if (c == ',' && depth == 0) {
      args.push_back(cur);
      cur.clear();
      continue;
    }
    if (c != ' ') cur += c;
  }
  // "f()" has no arguments, but after a comma even an empty last argument counts: "f(a,)" gives
  // "a" and "".
  if (!cur.empty() || !args.empty()) args.push_back(cur);
  return args;
}

int line_starting_with(std::string_view text, std::string_view prefix) {
  int line = 1;
  size_t at = 0;
  // Equality is allowed so that the empty line after a final newline is examined too.
  while (at <= text.size()) {
    size_t k = at;
    while (k < text.size() && (text[k] == ' ' || text[k] == '\t')) ++k;
    if (text.substr(k, prefix.size()) == prefix) return line;
    size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) break;
    at = nl + 1;
    ++line;
  }
  return 0;
}

int first_line_with_name(std::string_view text, std::string_view name) {
  if (name.empty()) return 0;
  size_t at = 0;
  while ((at = text.find(name, at)) != std::string_view::npos) {
    const bool starts = at == 0 || !is_name_char(text[at - 1]);
    const bool ends = at + name.size() >= text.size() || !is_name_char(text[at + name.size()]);
    if (starts && ends) {
      // Not inside a comment.
      size_t line_begin = text.rfind('\n', at);
      line_begin = line_begin == std::string_view::npos ? 0 : line_begin + 1;
      // A "%" earlier on the same line puts this occurrence in a comment, and the search goes on.
      if (text.substr(line_begin, at - line_begin).find('%') == std::string_view::npos) {
        int line = 1;
        for (size_t k = 0; k < at; ++k) line += text[k] == '\n';
        return line;
      }
    }
    // For a name made of name characters nothing is lost by skipping the whole match, since an
    // occurrence starting inside it would not begin a word.
    at += name.size();
  }
  return 0;
}

}  // namespace velor
