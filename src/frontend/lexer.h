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

class Lexer {
 public:
  // REQUIRES: `input` outlives the lexer and every token it returns.
  explicit Lexer(std::string_view input);

  // The next token; skipped blanks, line feeds and comments are consumed in
  // the same call. Once END has been returned, every later call returns END.
  Token next();

 private:
  Token make(Tok kind, const char* start, const char* stop) const;
  Token identifier(const char* start);

  const char* p_;
  const char* end_;
  const char* line_start_;
  int line_ = 1;
};

}  // namespace velor

#endif  // VELOR_FRONTEND_LEXER_H_
