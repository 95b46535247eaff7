// The one formatter of problems: place, caret, notes, CR LF hint; the
// closest names.
#include <gtest/gtest.h>

#include "diagnostics/diagnostic.h"
#include "diagnostics/names.h"

namespace velor {
namespace {

TEST(Diagnostic, PlaceCaretNotesAndTheCrLfHintOnce) {
  const std::string text = "ab\n\tx(y,z)\nlast";
  Diagnostic d{SourcePos{2, 4}, "y is wrong", {"declared at line 1", "write z"}, false};
  EXPECT_EQ(format_diagnostic("f.if", text, d),
            "f.if:2:4: y is wrong\n    \tx(y,z)\n    \t  ^\n  declared at line 1\n  write z\n");
  d.warning = true;
  d.notes.clear();
  // Column 2 is the CR, shown as the two characters \r with the caret under the first. The name
  // "-" prints as <stdin>, and the hint then says FILE.
  EXPECT_EQ(format_diagnostic("-", "a\r\nb\r\n", Diagnostic{SourcePos{1, 2}, "m", {}, true}),
            "<stdin>:1:2: warning: m\n    a\\r\n     ^\n"
            "the file has CR LF line ends; convert them, e.g. with dos2unix FILE\n");
  // The second problem has a default position, so it prints without line, column or excerpt.
  const std::vector<Diagnostic> two = {Diagnostic{SourcePos{1, 1}, "one", {}, false},
                                       Diagnostic{SourcePos{}, "two", {}, false}};
  EXPECT_EQ(format_diagnostics("g.if", "x\r\n", two),
            "g.if:1:1: one\n    x\\r\n    ^\ng.if: two\n"
            "the file has CR LF line ends; convert them, e.g. with dos2unix g.if\n");
}

TEST(Diagnostic, CaretUnderEscapedBytesAndInLongLines) {
  // The literal is split because b would otherwise be read as a further hex digit of \x01. The
  // escape fills four columns, so the caret follows 4 + 1 + 4 blanks.
  EXPECT_EQ(caret_lines("a\x01" "b", 1, 3), "    a\\x01b\n         ^\n");
  const std::string long_line = std::string(200, 'a') + "X" + std::string(200, 'b');
  const std::string shown = caret_lines(long_line, 1, 201);
  // The cut keeps 120 bytes, 60 of them before the X; with the leading dots the caret is 63 past
  // the indent.
  EXPECT_EQ(shown, "    ..." + std::string(60, 'a') + "X" + std::string(59, 'b') + "...\n    " +
                       std::string(63, ' ') + "^\n");
}

TEST(Names, TheLikelySlipOrNothing) {
  const std::vector<std::string> names = {"state_resp", "state_init", "Na", "Nb", "start"};
  struct Case {
    const char* word;
    // Empty when no name should be suggested.
    const char* expected;
  };
  // "Nc" is one letter from both Na and Nb, and "Na" is itself in the list, so neither gets a
  // suggestion.
  for (const Case& c : {Case{"state_rsep", "state_resp"}, Case{"state_rexp", "state_resp"},
                        Case{"STATE_INIT", "state_init"}, Case{"strat", "start"}, Case{"Nc", ""},
                        Case{"Na", ""}, Case{"state_zzzz", ""}, Case{"x", ""}}) {
    EXPECT_EQ(closest_name(c.word, names), c.expected) << c.word;
  }
  const std::vector<std::string> options = {"--json", "--jobs", "--dot", "--timeout", "--help"};
  // "--jo" begins only --jobs, while "--j" begins --json too and so yields nothing.
  for (const Case& c : {Case{"--jsn", "--json"}, Case{"--time", "--timeout"}, Case{"--jo", "--jobs"},
                        Case{"--frobnicate", ""}, Case{"--j", ""}}) {
    EXPECT_EQ(closest_option(c.word, options), c.expected) << c.word;
  }
}

}  // namespace
}  // namespace velor
