/*
 * Scans the input bytes into tokens for the cases that the inline Lexer::next() does not finish
 * itself, and gives each token kind its name and its spelling for diagnostics. next() hands words
 * that may be keywords straight to word(), and bytes it has no branch for to slow_next(), which
 * can scan from any position and reaches word() through identifier(). These methods share p_,
 * line_ and line_start_: each moves p_ past what it consumed, and make() computes the position
 * from the other two. A token must therefore start on the line that line_ counts, and line feeds
 * have to be counted before the token after them is made.
 */
#include "frontend/lexer.h"

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>

namespace velor {

namespace {

using lexer_detail::cls;
using lexer_detail::ident_char;
using lexer_detail::kDigit;
using lexer_detail::kUpper;
using lexer_detail::keyword_candidate;

// True when [p, end) starts with the literal `lit`.
inline bool starts_with(const char* p, const char* end, std::string_view lit) {
  // The length is compared first, so memcmp never reads beyond `end` when the input stops in the
  // middle of a literal.
  return static_cast<size_t>(end - p) >= lit.size() &&
         std::memcmp(p, lit.data(), lit.size()) == 0;
}

// A fixed text and the kind it makes. Each text in kSections ends in its only colon, so none is a
// prefix of another and the order of the entries does not matter.
struct Keyword {
  std::string_view text;
  Tok kind;
};

// Section headers: "section", exactly one space, the word and a colon.
constexpr Keyword kSections[] = {
    {"section typeSymbols:", Tok::SYMBOLS},
    {"section signature:", Tok::SIGNATURE},
    {"section types:", Tok::TYPES},
    {"section equations:", Tok::EQNS},
    {"section inits:", Tok::INITS},
    {"section rules:", Tok::RULES},
    {"section intruder:", Tok::INTRUDER},
    {"section properties:", Tok::PROPERTIES},
    {"section attack_states:", Tok::GOALS},
};

// The keyword whose text is exactly `w`, or CONST.
Tok word_kind(std::string_view w) {
  // Choosing by length first leaves at most three comparisons for a word. "equal" and "section"
  // are missing on purpose: when word() did not find their longer form, they end here as CONST.
  switch (w.size()) {
    case 3:
      if (w == "leq") return Tok::LEQ;
      if (w == "not") return Tok::NOT;
      break;
    case 4:
      if (w == "step") return Tok::STEP;
      break;
    case 5:
      if (w == "gives") return Tok::GIVES;
      break;
    case 6:
      if (w == "iknows") return Tok::IKNOWS;
      if (w == "state_") return Tok::STATE;
      if (w == "secret") return Tok::SECRET;
      break;
    case 7:
      if (w == "witness") return Tok::WITNESS;
      if (w == "request") return Tok::REQUEST;
      break;
    case 8:
      if (w == "srequest") return Tok::SREQUEST;
      if (w == "wrequest") return Tok::WREQUEST;
      if (w == "contains") return Tok::CONTAINS;
      break;
    case 12:
      if (w == "attack_state") return Tok::ATTACK;
      break;
    case 13:
      if (w == "initial_state") return Tok::INITSTATE;
      break;
    default:
      break;
  }
  return Tok::CONST;
}

constexpr std::string_view kProperty = "property";

}  // namespace

// The table is indexed by the enumerator's value, so its entries must stand in the order of Tok.
const char* token_name(Tok kind) {
  static const char* const kNames[] = {
      "EQUAL",    "LEQ",      "NOT",      "EXISTS",    "SYMBOLS",  "SIGNATURE",
      "TYPES",    "EQNS",     "INITS",    "RULES",     "INTRUDER", "INITSTATE",
      "STEP",     "STATE",    "IKNOWS",   "WITNESS",   "REQUEST",  "SREQUEST",
      "WREQUEST", "SECRET",   "GIVES",    "CONTAINS",  "PAIR",     "CRYPT",
      "SCRYPT",   "INV",      "EXP",      "XOR",       "APPLY",    "PROD",
      "LP",       "RP",       "LB",       "RB",        "LCB",      "RCB",
      "APP",      "GOALS",    "ATTACK",   "PROPERTIES", "PROPERTY", "DEF",
      "COLON",    "DOT",      "COMMA",    "AND",       "ATRIB",    "INCLUDE",
      "SWP",      "FUNC",     "REACTION", "ACTION",    "END",      "CONST",
      "VAR",      "CHAR"};
  // This catches an entry added to only one of the two lists; it compares counts, not order.
  static_assert(sizeof(kNames) / sizeof(kNames[0]) ==
                static_cast<size_t>(Tok::CHAR) + 1);
  return kNames[static_cast<int>(kind)];
}

// The quotation marks belong to the returned text, and kinds without one fixed spelling get a
// description instead. SpecParser::expect() passes the result on as what was expected.
const char* token_spelling(Tok kind) {
  switch (kind) {
    case Tok::EQUAL: return "\"equal(\"";
    case Tok::LEQ: return "\"leq\"";
    case Tok::NOT: return "\"not\"";
    case Tok::EXISTS: return "\"=[exists\"";
    case Tok::SYMBOLS: return "\"section typeSymbols:\"";
    case Tok::SIGNATURE: return "\"section signature:\"";
    case Tok::TYPES: return "\"section types:\"";
    case Tok::EQNS: return "\"section equations:\"";
    case Tok::INITS: return "\"section inits:\"";
    case Tok::RULES: return "\"section rules:\"";
    case Tok::INTRUDER: return "\"section intruder:\"";
    case Tok::INITSTATE: return "\"initial_state\"";
    case Tok::STEP: return "\"step\"";
    case Tok::STATE: return "\"state_\"";
    case Tok::IKNOWS: return "\"iknows\"";
    case Tok::WITNESS: return "\"witness\"";
    case Tok::REQUEST: return "\"request\"";
    case Tok::SREQUEST: return "\"srequest\"";
    case Tok::WREQUEST: return "\"wrequest\"";
    case Tok::SECRET: return "\"secret\"";
    case Tok::GIVES: return "\"gives\"";
    case Tok::CONTAINS: return "\"contains\"";
    case Tok::PAIR: return "\"pair\"";
    case Tok::CRYPT: return "\"crypt\"";
    case Tok::SCRYPT: return "\"scrypt\"";
    case Tok::INV: return "\"inv\"";
    case Tok::EXP: return "\"exp\"";
    case Tok::XOR: return "\"xor\"";
    case Tok::APPLY: return "\"apply\"";
    case Tok::PROD: return "\"*\"";
    case Tok::LP: return "\"(\"";
    case Tok::RP: return "\")\"";
    case Tok::LB: return "\"[\"";
    case Tok::RB: return "\"]\"";
    case Tok::LCB: return "\"{\"";
    case Tok::RCB: return "\"}\"";
    case Tok::APP: return "\"~\"";
    case Tok::GOALS: return "\"section attack_states:\"";
    case Tok::ATTACK: return "\"attack_state\"";
    case Tok::PROPERTIES: return "\"section properties:\"";
    case Tok::PROPERTY: return "\"property\"";
    case Tok::DEF: return "\":=\"";
    case Tok::COLON: return "\":\"";
    case Tok::DOT: return "\".\"";
    case Tok::COMMA: return "\",\"";
    case Tok::AND: return "\"&\"";
    case Tok::ATRIB: return "\"=\"";
    case Tok::INCLUDE: return "\">\"";
    case Tok::SWP: return "\"(-)\"";
    case Tok::FUNC: return "\"->\"";
    case Tok::REACTION: return "\"=>\"";
    case Tok::ACTION: return "\"-->\"";
    case Tok::END: return "end of input";
    case Tok::CONST: return "a constant";
    case Tok::VAR: return "a variable";
    case Tok::CHAR: return "a character";
  }
  // Reached only by a value that is no enumerator, since the switch covers them all.
  return "?";
}

Lexer::Lexer(std::string_view input)
    : p_(input.data()),
      end_(input.data() + input.size()),
      line_start_(input.data()) {}

// An identifier: digits only, or a letter or "_" followed by letters, digits
// and "_". Keywords are identifiers whose whole text is the keyword; "equal"
// and "section" need the parenthesis or the rest of the header glued on, and
// an identifier that begins with "property" ends the useful input.
Token Lexer::identifier(const char* start) {
  const char* q = start + 1;
  // A number stops at the first byte that is not a digit, so "12ab" gives the constant "12" and
  // then the constant "ab".
  if (cls(*start) == kDigit) {
    while (q < end_ && cls(*q) == kDigit) ++q;
    p_ = q;
    return make(Tok::CONST, start, q);
  }
  while (q < end_ && ident_char(*q)) ++q;
  // No keyword begins with a capital or "_", so a variable needs no comparison.
  if (cls(*start) == kUpper) {
    p_ = q;
    return make(Tok::VAR, start, q);
  }
  return word(start, q);
}

Token Lexer::word(const char* start, const char* q) {
  std::string_view word(start, static_cast<size_t>(q - start));
  // The filter looks only at length and first letter: "lot" passes it because of "leq" and becomes
  // CONST further down. next() has already made this test, but identifier() has not.
  if (!keyword_candidate(word)) {
    p_ = q;
    return make(Tok::CONST, start, q);
  }
  switch (*start) {
    case 'e':
      // The parenthesis becomes part of the token, so no LP follows. In "equal (" the blank
      // prevents this and the word is a constant.
      if (word == "equal" && q < end_ && *q == '(') {
        p_ = q + 1;
        return make(Tok::EQUAL, start, q + 1);
      }
      break;
    case 'p':
      if (word.size() >= kProperty.size() && word.substr(0, kProperty.size()) == kProperty) {
        // The rest of the input, line feeds included, is skipped.
        p_ = end_;
        // The END token is empty and placed at the word itself, and with p_ at the end of the
        // input the following calls return END too.
        return make(Tok::END, start, start);
      }
      break;
    case 's':
      if (word == "section") {
        // The comparison starts again at the word's first byte and reads beyond q, since a header
        // holds a blank and a colon. With two blanks after "section" no entry fits, and the word
        // alone becomes CONST.
        for (const Keyword& k : kSections) {
          if (starts_with(start, end_, k.text)) {
            p_ = start + k.text.size();
            return make(k.kind, start, p_);
          }
        }
      }
      break;
    default:
      break;
  }
  p_ = q;
  return make(word_kind(word), start, q);
}

// Every kind of byte is handled here, even those next() deals with itself, because after a skipped
// comment the loop goes on to whatever comes next.
Token Lexer::slow_next() {
  for (;;) {
    if (p_ >= end_) return make(Tok::END, end_, end_);
    const char* s = p_;
    if (ident_char(*s)) return identifier(s);
    switch (*s) {
      case ' ':
      case '\t':
        ++p_;
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t')) ++p_;
        continue;
      case '\n':
        ++p_;
        // The count stays at INT_MAX rather than overflowing a signed int.
        if (line_ < INT_MAX) ++line_;
        line_start_ = p_;
        continue;
      case '%': {
        const void* lf = std::memchr(s, '\n', static_cast<size_t>(end_ - s));
        // p_ stops at the line feed, not after it, so that the case above counts the line. A
        // comment on the last line may have none and runs to the end.
        p_ = lf ? static_cast<const char*>(lf) : end_;
        continue;
      }
      // p_ is moved first because it also serves as the end of the token's text.
      case '*': p_ = s + 1; return make(Tok::PROD, s, p_);
      case ')': p_ = s + 1; return make(Tok::RP, s, p_);
      case '[': p_ = s + 1; return make(Tok::LB, s, p_);
      case ']': p_ = s + 1; return make(Tok::RB, s, p_);
      case '{': p_ = s + 1; return make(Tok::LCB, s, p_);
      case '}': p_ = s + 1; return make(Tok::RCB, s, p_);
      case '~': p_ = s + 1; return make(Tok::APP, s, p_);
      case '&': p_ = s + 1; return make(Tok::AND, s, p_);
      case '>': p_ = s + 1; return make(Tok::INCLUDE, s, p_);
      case '.': p_ = s + 1; return make(Tok::DOT, s, p_);
      case ',': p_ = s + 1; return make(Tok::COMMA, s, p_);
      case '(':
        // The longer form is tried before the shorter one, here and in the cases below. "(-x"
        // fails the test and gives LP, the CHAR "-" and a constant.
        if (starts_with(s, end_, "(-)")) {
          p_ = s + 3;
          return make(Tok::SWP, s, p_);
        }
        p_ = s + 1;
        return make(Tok::LP, s, p_);
      case '=':
        // Only these eight bytes are compared, so whatever follows them starts a new token. "=[x"
        // gives ATRIB, LB and a constant.
        if (starts_with(s, end_, "=[exists")) {
          p_ = s + 8;
          return make(Tok::EXISTS, s, p_);
        }
        if (starts_with(s, end_, "=>")) {
          p_ = s + 2;
          return make(Tok::REACTION, s, p_);
        }
        p_ = s + 1;
        return make(Tok::ATRIB, s, p_);
      case ':':
        if (starts_with(s, end_, ":=")) {
          p_ = s + 2;
          return make(Tok::DEF, s, p_);
        }
        p_ = s + 1;
        return make(Tok::COLON, s, p_);
      case '-':
        if (starts_with(s, end_, "-->")) {
          p_ = s + 3;
          return make(Tok::ACTION, s, p_);
        }
        if (starts_with(s, end_, "->")) {
          p_ = s + 2;
          return make(Tok::FUNC, s, p_);
        }
        // A dash that starts no arrow is consumed alone, and scanning resumes at the next byte:
        // "--->" gives the CHAR "-" and then ACTION.
        p_ = s + 1;
        return make(Tok::CHAR, s, p_);
      // A carriage return also lands here, as it is not among the blanks. A character encoded in
      // several bytes above 127 gives one CHAR for each byte.
      default:
        p_ = s + 1;
        return make(Tok::CHAR, s, p_);
    }
  }
}

}  // namespace velor
