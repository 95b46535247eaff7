// The scanner of the IF specification format.
//
// A longest-match scanner over bytes: at each position it takes the longest
// prefix that one of its patterns matches; when several patterns match that
// same prefix, the keyword wins over the identifier. Blanks, line feeds and
// "%" comments are skipped; a token beginning with the word "property" swallows
// the rest of the input, after which only END is delivered. The scanner never
// fails: a byte that starts no other token is a CHAR token of its own.
#ifndef VELOR_FRONTEND_LEXER_H_
#define VELOR_FRONTEND_LEXER_H_

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velor {

// Token kinds, named as the grammar names them. PAIR, CRYPT, SCRYPT, INV, EXP,
// XOR, APPLY and PROPERTY are never produced: operator names are ordinary
// CONST tokens that the grammar recognises by their text.
enum class Tok {
  EQUAL, LEQ, NOT, EXISTS, SYMBOLS, SIGNATURE, TYPES, EQNS, INITS, RULES,
  INTRUDER, INITSTATE, STEP, STATE, IKNOWS, WITNESS, REQUEST, SREQUEST,
  WREQUEST, SECRET, GIVES, CONTAINS, PAIR, CRYPT, SCRYPT, INV, EXP, XOR, APPLY,
  PROD, LP, RP, LB, RB, LCB, RCB, APP, GOALS, ATTACK, PROPERTIES, PROPERTY,
  DEF, COLON, DOT, COMMA, AND, ATRIB, INCLUDE, SWP, FUNC, REACTION, ACTION,
  END, CONST, VAR, CHAR
};

// The grammar's name of a token kind ("EQUAL", "CONST", ...).
const char* token_name(Tok kind);

// How a token kind is written in a specification ("\"(\"", "\"=[exists\"",
// "a constant", "end of input"), for diagnostics.
const char* token_spelling(Tok kind);

struct Token {
  Tok kind = Tok::END;
  // The matched bytes (a view into the scanned input); the value of CONST, VAR
  // and CHAR tokens. Empty for END.
  std::string_view text;
  int line = 1;    // 1-based line of the first byte
  int column = 1;  // 1-based byte column of the first byte
};

namespace lexer_detail {

// Byte classes of the scanner. Letters are the ASCII letters only: every byte
// above 127 is a CHAR token of its own.
enum : unsigned char {
  kOther = 0,
  kLower = 1,  // a-z: starts a constant or a keyword
  kUpper = 2,  // A-Z and "_": starts a variable
  kDigit = 4,  // 0-9: starts a number
};

constexpr std::array<unsigned char, 256> make_classes() {
  std::array<unsigned char, 256> c{};
  for (int b = 'a'; b <= 'z'; ++b) c[b] = kLower;
  for (int b = 'A'; b <= 'Z'; ++b) c[b] = kUpper;
  c['_'] = kUpper;
  for (int b = '0'; b <= '9'; ++b) c[b] = kDigit;
  return c;
}
inline constexpr std::array<unsigned char, 256> kClass = make_classes();

inline unsigned char cls(char ch) { return kClass[static_cast<unsigned char>(ch)]; }
inline bool ident_char(char ch) { return cls(ch) != kOther; }

// The one-byte tokens that no longer token can start with; END elsewhere.
constexpr std::array<Tok, 256> make_single() {
  std::array<Tok, 256> t{};
  t.fill(Tok::END);
  t[')'] = Tok::RP;
  t[','] = Tok::COMMA;
  t['.'] = Tok::DOT;
  t['*'] = Tok::PROD;
  t['['] = Tok::LB;
  t[']'] = Tok::RB;
  t['{'] = Tok::LCB;
  t['}'] = Tok::RCB;
  t['~'] = Tok::APP;
  t['&'] = Tok::AND;
  t['>'] = Tok::INCLUDE;
  return t;
}
inline constexpr std::array<Tok, 256> kSingle = make_single();

// For each identifier length up to 15, the first letters of the words that
// may be keywords (or "equal(", a section header, "property..."): a quick
// test that lets most identifiers skip the comparisons.
constexpr std::array<uint32_t, 16> make_candidates() {
  std::array<uint32_t, 16> m{};
  constexpr std::string_view words[] = {
      "leq", "not", "step", "gives", "equal", "iknows", "state_", "secret", "witness",
      "request", "section", "srequest", "wrequest", "contains", "attack_state", "initial_state"};
  for (std::string_view w : words) m[w.size()] |= 1u << (w[0] - 'a');
  for (size_t n = 8; n < 16; ++n) m[n] |= 1u << ('p' - 'a');
  return m;
}
inline constexpr std::array<uint32_t, 16> kCandidates = make_candidates();

// REQUIRES: w starts with a lower-case letter.
inline bool keyword_candidate(std::string_view w) {
  if (w.size() >= 16) return w[0] == 'p';
  return (kCandidates[w.size()] >> (w[0] - 'a')) & 1u;
}

}  // namespace lexer_detail

class Lexer {
 public:
  // REQUIRES: `input` outlives the lexer and every token it returns.
  explicit Lexer(std::string_view input);

  // The next token; skipped blanks, line feeds and comments are consumed in
  // the same call. Once END has been returned, every later call returns END.
  // The common tokens (identifiers that cannot be keywords, one-byte
  // punctuation) are scanned here; every other case goes to slow_next().
  Token next() {
    Token t;
    next(t);
    return t;
  }

  // Goes on scanning from `p`, which lies ahead of the last token returned.
  // REQUIRES: the bytes skipped hold no line feed and end at a token's end.
  void skip_to(const char* p) { p_ = p; }

  // The same, written into `t` field by field: the parser's current token
  // is updated in place rather than copied from a returned one.
  void next(Token& t) {
    using namespace lexer_detail;
    const char* s = p_;
    for (; s < end_; ++s) {
      if (*s == '\n') {
        if (line_ < INT_MAX) ++line_;
        line_start_ = s + 1;
      } else if (*s != ' ' && *s != '\t') {
        break;
      }
    }
    p_ = s;
    if (s == end_) return set(t, Tok::END, s, s);
    const unsigned char k = cls(*s);
    if (k != kOther) {
      const char* q = s + 1;
      if (k == kDigit) {
        while (q < end_ && cls(*q) == kDigit) ++q;
      } else {
        while (q < end_ && ident_char(*q)) ++q;
        if (k == kLower && keyword_candidate(std::string_view(s, static_cast<size_t>(q - s)))) {
          t = word(s, q);
          return;
        }
      }
      p_ = q;
      return set(t, k == kUpper ? Tok::VAR : Tok::CONST, s, q);
    }
    const Tok single = kSingle[static_cast<unsigned char>(*s)];
    if (single != Tok::END) {
      p_ = s + 1;
      return set(t, single, s, s + 1);
    }
    if (*s == '(') {
      // "(" or "(-)".
      const char* q = end_ - s >= 3 && s[1] == '-' && s[2] == ')' ? s + 3 : s + 1;
      p_ = q;
      return set(t, q == s + 1 ? Tok::LP : Tok::SWP, s, q);
    }
    if (*s == ':') {
      // ":" or ":=".
      const char* q = s + 1 < end_ && s[1] == '=' ? s + 2 : s + 1;
      p_ = q;
      return set(t, q == s + 1 ? Tok::COLON : Tok::DEF, s, q);
    }
    t = slow_next();
  }

 private:
  Token make(Tok kind, const char* start, const char* stop) const {
    Token t;
    set(t, kind, start, stop);
    return t;
  }
  void set(Token& t, Tok kind, const char* start, const char* stop) const {
    t.kind = kind;
    t.text = std::string_view(start, static_cast<size_t>(stop - start));
    t.line = line_;
    const size_t col = static_cast<size_t>(start - line_start_) + 1;
    t.column = col > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(col);
  }
  // The complete scanner, from p_.
  Token slow_next();
  Token identifier(const char* start);
  // The token of the lower-case word [start, stop) (stop ends the run of
  // identifier bytes): a keyword, a section header, "equal(", the end of
  // the useful input at "property", or a constant.
  Token word(const char* start, const char* stop);

  const char* p_;
  const char* end_;
  const char* line_start_;
  int line_ = 1;
};

}  // namespace velor

#endif  // VELOR_FRONTEND_LEXER_H_
