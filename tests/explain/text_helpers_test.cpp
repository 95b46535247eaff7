// Reading the user's own text back: the facts of a step, names close to a
// known one, relabelled variables, and bytes that must not reach a
// terminal raw.
#include <gtest/gtest.h>

#include "explain/hints.h"
#include "explain/step_text.h"

namespace velor {
namespace {

TEST(ExplainText, StepFactsAsWrittenOverSeveralLinesAndComments) {
  const std::string text =
      "section rules:\n"
      "step step_0 (A,B,Na) :=\n"
      " state_a(A,B,0). % the first state\n"
      " iknows(start)\n"
      "=[exists Na, (K=fk(A, B))]=>\n"
      " state_a(A,B,1).\n"
      " iknows(pair(A,\n"
      "   Na)).secret(Na,s,b) & equal(A,B)\n"
      "step step_1 (A) := state_b(A).iknows(x) => state_b(A)\n";
  // Positions count from 1, so {2, 6} is the name step_0, just after "step ".
  const WrittenStep w = written_step(text, SourcePos{2, 6});
  ASSERT_EQ(w.left.size(), 2u);
  EXPECT_EQ(w.left[0].text, "state_a(A,B,0)");
  EXPECT_EQ(w.left[0].line, 3);
  ASSERT_EQ(w.received.size(), 1u);
  EXPECT_EQ(w.received[0].text, "start");
  EXPECT_EQ(w.received[0].line, 4);
  EXPECT_EQ(w.exists, "=[exists Na, (K=fk(A, B))]=>");
  // Both forms count: the bare Na, and K as the left side of (K=fk(A, B)).
  EXPECT_EQ(created_names(w.exists), "Na, K");
  // The condition is not a fact; the next step ends the right side.
  ASSERT_EQ(w.right.size(), 3u);
  EXPECT_EQ(w.right[2].text, "secret(Na,s,b)");
  ASSERT_EQ(w.sent.size(), 1u);
  EXPECT_EQ(w.sent[0].text, "pair(A, Na)");
  EXPECT_EQ(w.sent[0].line, 7);
  const WrittenStep next = written_step(text, SourcePos{9, 6});
  EXPECT_EQ(next.received[0].text, "x");
  EXPECT_TRUE(next.sent.empty());
  EXPECT_EQ(next.exists, "");
  // Commas inside inner parentheses do not split, so g(b,c) stays whole.
  EXPECT_EQ(written_arguments("state_b(A,g(b,c), 0)"),
            (std::vector<std::string>{"A", "g(b,c)", "0"}));
  EXPECT_TRUE(written_arguments("start").empty());
  EXPECT_EQ(first_line_with_name("% sec here\nasec sec_1\nx : sec\n", "sec"), 3);
}

TEST(ExplainText, DidYouMeanOnlyForOneSlip) {
  const std::vector<std::string> known = {"start", "iknows", "state_Alice"};
  struct Case {
    const char* name;
    const char* meant;
  };
  // One slip is a swap, a wrong, missing or wrongly cased letter. An exact name gets no hint, and
  // "sTrat" has two slips, case and swap.
  for (const Case& c : std::vector<Case>{{"strat", "start"},
                                         {"Start", "start"},
                                         {"iknowz", "iknows"},
                                         {"iknow", "iknows"},
                                         {"state_Alise", "state_Alice"},
                                         {"start", ""},
                                         {"go", ""},
                                         {"sTrat", ""}}) {
    EXPECT_EQ(did_you_mean(c.name, known), c.meant) << c.name;
  }
}

TEST(ExplainText, UserNamesAndEscapedBytes) {
  // A state name glued to a variable is cut off, but state_Alice standing alone stays.
  EXPECT_EQ(user_names("pair(Nastate_Alice,Dummy_Nbstate_bob), state_Alice(Astate_Alice)"),
            "pair(Na,Dummy_Nb), state_Alice(A)");
  // The length 9 keeps the zero byte, where a plain literal would end. The tab passes through
  // unescaped.
  EXPECT_EQ(escape_bytes(std::string("a\rb\tc\0d\x1b\x7f", 9)), "a\\rb\tc\\x00d\\x1b\\x7f");
  EXPECT_TRUE(has_crlf("a\r\nb"));
  EXPECT_FALSE(has_crlf("a\rb\n"));
  EXPECT_EQ(shortened("abcdef", 3), "abc... (6 characters)");
}

}  // namespace
}  // namespace velor
