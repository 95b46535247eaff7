// The tokens of the completion-tool input: names (see names.h) and the
// punctuation ( ) , : [ ] -> --, separated by blanks and line feeds. Any other
// byte is a token of its own, Bad, which its reader refuses.
//
// The tokenizer reads a whole text or one line of it; it counts the line
// feeds it passes, so that a token's line and column are known (1-based, the
// column counted in bytes).
#ifndef VELOR_COMPLETION_FORMAT_TOKENIZER_H_
#define VELOR_COMPLETION_FORMAT_TOKENIZER_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "completion_format/names.h"

namespace velor::completion_format {

enum class TokenKind : uint8_t {
  Name, LParen, RParen, Comma, Colon, LBracket, RBracket, Arrow, DashDash, End, Bad,
};

class Tokenizer {
 public:
  // REQUIRES: the byte after `text` is readable and is a line feed or a
  // null byte (the end of a line of a larger text, or a string's own null):
  // the scans stop there without a bound check.
  explicit Tokenizer(std::string_view text) : s_(text) { next(); }

  TokenKind kind() const { return kind_; }
  // The token's bytes (empty at the end; the byte itself for Bad).
  std::string_view text() const { return text_; }
  // The offset of the token in the text.
  size_t offset() const { return static_cast<size_t>(text_.data() - s_.data()); }
  int line() const { return line_; }
  int column() const { return static_cast<int>(offset() - line_start_) + 1; }

  // The first byte after the current token that is neither a blank nor a
  // line feed, or a null byte at the end of the text.
  char peek() const {
    size_t p = p_;
    while (p < s_.size() && (is_blank(s_[p]) || s_[p] == '\n')) ++p;
    return p < s_.size() ? s_[p] : '\0';
  }

  void next() {
    const size_t n = s_.size();
    const char* const s = s_.data();
    size_t p = p_;
    // The byte after the text is neither a blank nor a name byte, and a line
    // feed there is told from one inside by the bound.
    for (;;) {
      while (is_blank(s[p])) ++p;
      if (s[p] != '\n' || p >= n) break;
      ++p;
      ++line_;
      line_start_ = p;
    }
    const size_t start = p;
    if (p >= n) {
      p_ = n;
      kind_ = TokenKind::End;
      text_ = std::string_view(s + n, 0);
      return;
    }
    const char c = s[p];
    if (is_name_byte(c)) {
      while (is_name_byte(s[p])) ++p;
      p_ = p;
      kind_ = TokenKind::Name;
      text_ = std::string_view(s + start, p - start);
      return;
    }
    ++p;
    switch (c) {
      case '(': kind_ = TokenKind::LParen; break;
      case ')': kind_ = TokenKind::RParen; break;
      case ',': kind_ = TokenKind::Comma; break;
      case ':': kind_ = TokenKind::Colon; break;
      case '[': kind_ = TokenKind::LBracket; break;
      case ']': kind_ = TokenKind::RBracket; break;
      case '-':
        if (p < n && (s[p] == '>' || s[p] == '-')) {
          kind_ = s[p] == '>' ? TokenKind::Arrow : TokenKind::DashDash;
          ++p;
        } else {
          kind_ = TokenKind::Bad;
        }
        break;
      default: kind_ = TokenKind::Bad; break;
    }
    p_ = p;
    text_ = std::string_view(s + start, p - start);
  }

 private:
  std::string_view s_;
  size_t p_ = 0;  // past the current token
  int line_ = 1;
  size_t line_start_ = 0;
  TokenKind kind_ = TokenKind::End;
  std::string_view text_;
};

}  // namespace velor::completion_format

#endif  // VELOR_COMPLETION_FORMAT_TOKENIZER_H_
