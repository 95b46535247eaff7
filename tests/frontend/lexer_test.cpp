/*
 * Checks how the lexer cuts specification text into tokens, mostly by turning a whole input into
 * one line of words and comparing it with the expected line. The helper pulls tokens until END and
 * adds the text only for kinds whose value varies, so a table row shows both the kinds and the
 * boundaries. Positions do not appear in that line, so a second test reads tokens one at a time
 * and checks their text, line and column. The last test covers the functions that turn a kind into
 * text.
 */
#include "frontend/lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velor {
namespace {

using namespace std::string_literals;

// The token stream of `input` as "KIND" words ("KIND(text)" for the kinds
// with a value), END included.
std::string lex(std::string_view input) {
  Lexer lexer(input);
  std::string out;
  // A lexer that stopped advancing would never reach END. The bound ends the loop after 10,000
  // tokens, and the trailing " ..." then makes the result differ from every expected line.
  for (int guard = 0; guard < 10000; ++guard) {
    Token t = lexer.next();
    if (!out.empty()) out += ' ';
    out += token_name(t.kind);
    if (t.kind == Tok::CONST || t.kind == Tok::VAR || t.kind == Tok::CHAR) {
      out += '(';
      out += t.text;
      out += ')';
    }
    // Tested after the name is appended, so even an empty input gives "END" and not an empty
    // string.
    if (t.kind == Tok::END) return out;
  }
  return out + " ...";
}

// Both members are std::string because one row holds a zero byte. With the s suffix the literal
// keeps its full length, where a plain C string would end at that byte.
struct LexCase {
  std::string input;
  std::string tokens;
};

// The longest match wins, and a keyword wins only when it covers the same text: "state_" alone is
// STATE, but "state_Alice" is one CONST. Tokens that end in punctuation differ: "equal(" is a
// single token, so "equal (A" falls back to a plain CONST and LP. In "--->" nothing longer matches
// at the first dash, which becomes a CHAR, and the remaining "-->" is ACTION.
TEST(LexerTest, LongestMatchAndPriority) {
  const std::vector<LexCase> cases = {
      // Keywords are whole identifiers only.
      {"step1 secrets notify state_Alice", "CONST(step1) CONST(secrets) CONST(notify) CONST(state_Alice) END"},
      {"step state_ stepx state", "STEP STATE CONST(stepx) CONST(state) END"},
      {"leq not gives contains iknows witness request srequest wrequest secret initial_state attack_state",
       "LEQ NOT GIVES CONTAINS IKNOWS WITNESS REQUEST SREQUEST WREQUEST SECRET INITSTATE ATTACK END"},
      {"srequest( srequests", "SREQUEST LP CONST(srequests) END"},
      {"attack_states leqq nota", "CONST(attack_states) CONST(leqq) CONST(nota) END"},
      // "equal(" carries its parenthesis.
      {"equal(A", "EQUAL VAR(A) END"},
      {"equal (A", "CONST(equal) LP VAR(A) END"},
      {"equals(", "CONST(equals) LP END"},
      {"equal", "CONST(equal) END"},
      // Section headers: one space, the word, a colon.
      {"section typeSymbols: section signature: section types: section equations:",
       "SYMBOLS SIGNATURE TYPES EQNS END"},
      {"section inits: section rules: section intruder: section properties: section attack_states:",
       "INITS RULES INTRUDER PROPERTIES GOALS END"},
      {"section  rules:", "CONST(section) CONST(rules) COLON END"},
      {"section rules :", "CONST(section) CONST(rules) COLON END"},
      {"section\trules:", "CONST(section) CONST(rules) COLON END"},
      {"sections rules:", "CONST(sections) CONST(rules) COLON END"},
      {"section Rules:", "CONST(section) VAR(Rules) COLON END"},
      // Operators and punctuation.
      {"=[exists N]=>", "EXISTS VAR(N) RB REACTION END"},
      {"=[existsN", "EXISTS VAR(N) END"},
      {"=[ exists", "ATRIB LB CONST(exists) END"},
      {"X:=Y", "VAR(X) DEF VAR(Y) END"},
      {": :=", "COLON DEF END"},
      {"(-) (- (", "SWP LP CHAR(-) LP END"},
      {"a:", "CONST(a) COLON END"},
      {"a(-", "CONST(a) LP CHAR(-) END"},
      {"a(-)", "CONST(a) SWP END"},
      // Words that begin and end like keywords without being one.
      {"scrypt(sec_na) w123456:secrett", "CONST(scrypt) LP CONST(sec_na) RP CONST(w123456) COLON CONST(secrett) END"},
      {"-> --> - --->", "FUNC ACTION CHAR(-) CHAR(-) ACTION END"},
      {"= => >", "ATRIB REACTION INCLUDE END"},
      {"*()[]{}~&.,", "PROD LP RP LB RB LCB RCB APP AND DOT COMMA END"},
      // Numbers are digits only; variables start upper-case or "_".
      {"12ab 007 a1_B", "CONST(12) CONST(ab) CONST(007) CONST(a1_B) END"},
      {"_x Abc_1 X", "VAR(_x) VAR(Abc_1) VAR(X) END"},
      {"9Ab", "CONST(9) VAR(Ab) END"},
      // "property" ends the useful input, whatever follows.
      {"a property secrecy (\n]]] \x01 section rules:", "CONST(a) END"},
      {"property_secrecy_of_na := [] ((", "END"},
      {"property", "END"},
      {"xproperty Property", "CONST(xproperty) VAR(Property) END"},
      // Comments and blanks.
      {"a % comment ( ] \n b", "CONST(a) CONST(b) END"},
      {"a % comment at the end", "CONST(a) END"},
      {"%", "END"},
      {" \t\n\n\t ", "END"},
      {"", "END"},
      // Every other byte is a CHAR of its own.
      {"a\r\nb", "CONST(a) CHAR(\r) CONST(b) END"},
      {"!\"#$'+/;<?@\\^`|", "CHAR(!) CHAR(\") CHAR(#) CHAR($) CHAR(') CHAR(+) CHAR(/) CHAR(;) CHAR(<) "
                            "CHAR(?) CHAR(@) CHAR(\\) CHAR(^) CHAR(`) CHAR(|) END"},
      {"\f\v\x7f", "CHAR(\f) CHAR(\v) CHAR(\x7f) END"},
      {"a\xc3\xa9", "CONST(a) CHAR(\xc3) CHAR(\xa9) END"},
      {"x\0y"s, "CONST(x) CHAR(\0) CONST(y) END"s},
  };
  for (const LexCase& c : cases) {
    // The input is added to the message because all rows share this one check.
    EXPECT_EQ(lex(c.input), c.tokens) << "input: " << c.input;
  }
}

TEST(LexerTest, TokensCarryTextLineAndColumn) {
  // Lines and columns count from 1 and give a token's first character. The tab counts as one
  // column, so "section rules:" starts at column 2. Its 14 characters end at column 15, the blank
  // is at 16 and "(" at 17. END lies one past the last character, at 18. The comment on the first
  // line yields no token, but its newline still counts.
  Lexer lexer("ab %c\n  X:=\n\tsection rules: (");
  struct Want {
    Tok kind;
    std::string text;
    int line, column;
  };
  const std::vector<Want> want = {
      {Tok::CONST, "ab", 1, 1},  {Tok::VAR, "X", 2, 3},   {Tok::DEF, ":=", 2, 4},
      {Tok::RULES, "section rules:", 3, 2}, {Tok::LP, "(", 3, 17}, {Tok::END, "", 3, 18},
  };
  for (const Want& w : want) {
    // Exactly one token is taken for each expected entry, so one extra or missing token shifts all
    // the comparisons after it.
    Token t = lexer.next();
    EXPECT_EQ(t.kind, w.kind) << w.text;
    EXPECT_EQ(t.text, w.text);
    EXPECT_EQ(t.line, w.line) << w.text;
    EXPECT_EQ(t.column, w.column) << w.text;
  }
  // END repeats.
  EXPECT_EQ(lexer.next().kind, Tok::END);
  // Asking again after the end is allowed and leaves the lexer where it is, so a caller may look
  // at END more than once.
  EXPECT_EQ(lexer.next().kind, Tok::END);
}

TEST(LexerTest, TokenNames) {
  EXPECT_STREQ(token_name(Tok::EQUAL), "EQUAL");
  // The kind has a name of its own although the word "property" in an input comes out as END in
  // the cases above.
  EXPECT_STREQ(token_name(Tok::PROPERTY), "PROPERTY");
  EXPECT_STREQ(token_name(Tok::END), "END");
  EXPECT_STREQ(token_name(Tok::CHAR), "CHAR");
  // token_spelling gives the source form inside double quotes, whereas token_name gives the name
  // of the kind. Both results are compared as C strings, by content and not by address.
  EXPECT_STREQ(token_spelling(Tok::RP), "\")\"");
}

}  // namespace
}  // namespace velor
