/*
 * Checks the two text helpers on their edge cases: wrap_words by line width, shown_bytes by which
 * bytes it spells out.
 */
#include "check/chart_text.h"

#include <gtest/gtest.h>

namespace velor::check {
namespace {

TEST(ChartText, WrapWordsBreaksAfterSpacesAndCutsOnlyLongWords) {
  // "{Na, a}_kb" is exactly 10 wide and stays whole; width 0 must still advance.
  const struct {
    const char* text;
    size_t width;
    std::vector<std::string> lines;
  } cases[] = {
      {"", 10, {""}},
      {"short", 10, {"short"}},
      {"exactly 10", 10, {"exactly 10"}},
      {"{Na, a}_kb {Nb}_ka end", 10, {"{Na, a}_kb", "{Nb}_ka", "end"}},
      {"abcdefghijklmnopqrstuvwxy", 10, {"abcdefghij", "klmnopqrst", "uvwxy"}},
      {"1. abcdefghijklmnop", 10, {"1.", "abcdefghij", "klmnop"}},
      {"trailing   ", 10, {"trailing"}},
      {"a b", 0, {"a", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(wrap_words(c.text, c.width), c.lines) << c.text;
}

TEST(ChartText, ShownBytesEscapesControlBytesOnly) {
  EXPECT_EQ(shown_bytes("{Na}_k\t\"x\" caf\xc3\xa9"), "{Na}_k\t\"x\" caf\xc3\xa9");
  // The length 9 keeps the final zero byte, and the split literal stops d from joining \x1b.
  EXPECT_EQ(shown_bytes(std::string("a\rb\nc\x1b" "d\x7f\0", 9)), "a\\rb\\nc\\x1bd\\x7f\\x00");
}

}  // namespace
}  // namespace velor::check
