#include "completion_format/tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velor::completion_format {
namespace {

// Every token of `text` (up to End) as KIND:TEXT@LINE:COLUMN.
std::vector<std::string> tokens(std::string_view text) {
  static const char* const kKinds[] = {"name", "(", ")", ",", ":", "[", "]",
                                       "->",   "--", "end", "bad"};
  std::vector<std::string> out;
  Tokenizer lx(text);
  for (;;) {
    out.push_back(std::string(kKinds[static_cast<int>(lx.kind())]) + ":" +
                  std::string(lx.text()) + "@" + std::to_string(lx.line()) + ":" +
                  std::to_string(lx.column()));
    if (lx.kind() == TokenKind::End) return out;
    lx.next();
  }
}

TEST(Tokenizer, TokensWithTheirLinesAndColumns) {
  struct Case {
    std::string text;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"", {"end:@1:1"}},
      {" \t\r\n\n", {"end:@3:1"}},
      {"f(q_1, 2)->q",
       {"name:f@1:1", "(:(@1:2", "name:q_1@1:3", ",:,@1:6", "name:2@1:8", "):)@1:9",
        "->:->@1:10", "name:q@1:12", "end:@1:13"}},
      {"Ops a:0\nStates q[0--60]\n",
       {"name:Ops@1:1", "name:a@1:5", "::\x3a@1:6", "name:0@1:7", "name:States@2:1",
        "name:q@2:8", "[:[@2:9", "name:0@2:10", "--:--@2:11", "name:60@2:13", "]:]@2:15",
        "end:@3:1"}},
      // A dash that starts neither "->" nor "--", at the end or not, and
      // any byte that is neither a name byte, a blank nor punctuation.
      {"a - b", {"name:a@1:1", "bad:-@1:3", "name:b@1:5", "end:@1:6"}},
      {"a-", {"name:a@1:1", "bad:-@1:2", "end:@1:3"}},
      {"a\x01" "b\xc3", {"name:a@1:1", "bad:\x01@1:2", "name:b@1:3", "bad:\xc3@1:4", "end:@1:5"}},
      {std::string("a\0b", 3), {"name:a@1:1", std::string("bad:\0@1:2", 9), "name:b@1:3",
                                "end:@1:4"}},
  };
  for (const Case& c : cases) EXPECT_EQ(tokens(c.text), c.want) << c.text;
}

// A line of a larger text is read up to its end and no further: the line
// feed after it and the next line are not its tokens.
TEST(Tokenizer, ALineEndsAtItsLineFeed) {
  const std::string text = "pair(qnet, \nq1)->q2\n";
  EXPECT_EQ(tokens(std::string_view(text).substr(0, text.find('\n'))),
            (std::vector<std::string>{"name:pair@1:1", "(:(@1:5", "name:qnet@1:6",
                                      ",:,@1:10", "end:@1:12"}));
  // A name that ends the line ends at the line feed.
  EXPECT_EQ(tokens(std::string_view(text).substr(12, 7)),
            (std::vector<std::string>{"name:q1@1:1", "):)@1:3", "->:->@1:4", "name:q2@1:6",
                                      "end:@1:8"}));
}

TEST(Tokenizer, PeekLooksPastBlanksAndLineFeeds) {
  Tokenizer lx("f \n\t (q)");
  EXPECT_EQ(lx.text(), "f");
  EXPECT_EQ(lx.peek(), '(');
  lx.next();
  lx.next();
  lx.next();
  EXPECT_EQ(lx.kind(), TokenKind::RParen);
  EXPECT_EQ(lx.peek(), '\0');
  // A copy reads on by itself.
  Tokenizer copy = lx;
  copy.next();
  EXPECT_EQ(copy.kind(), TokenKind::End);
  EXPECT_EQ(lx.kind(), TokenKind::RParen);
}

}  // namespace
}  // namespace velor::completion_format
