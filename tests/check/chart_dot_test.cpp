/*
 * Checks the Graphviz text that chart_dot writes for charts built by sequence_chart from short
 * lists of trace events. One test pins a whole document, so a change in its layout or attributes
 * shows there. The others search the text for the edges of one message or for escaped labels.
 * Graphviz itself is not run: the expectations are on strings.
 */
#include "check/chart_dot.h"

#include <gtest/gtest.h>

#include <regex>

namespace velor::check {
namespace {

// `re` is a named local because the iterators keep a pointer to it.
size_t count(const std::string& text, const std::string& pattern) {
  const std::regex re(pattern);
  return static_cast<size_t>(
      std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator()));
}

TEST(ChartDot, OneMessageAndOneDeduction) {
  // Row 0 holds the lane heads, each event takes the next row and an empty row ends the lanes, so
  // two events give rows 0 to 3. The receiver i(a) shares the intruder's lane; its a shows only in
  // the label, as "to i as a".
  const std::string dot = chart_dot(sequence_chart(
      "attack on k",
      {{false, "s(s)", "i(a)", "{K}_ka", "step_0", "x.if:3"}, {true, "", "", "K", "decryption", ""}}));
  EXPECT_EQ(dot, R"~(digraph attack {
  graph [rankdir=TB, nodesep=1.4, ranksep=0.5, fontname="Helvetica", label="attack on k", labelloc=t];
  node [fontname="Helvetica", fontsize=11];
  edge [fontname="Helvetica", fontsize=10];
  lane0_0 [shape=box, style=filled, fillcolor="#e4ecf7", group=g0, label="s(s)"];
  lane0_1 [shape=point, width=0.05, group=g0, label=""];
  lane0_2 [shape=point, width=0.05, group=g0, label=""];
  lane0_3 [shape=point, width=0.05, group=g0, label=""];
  lane1_0 [shape=box, style=filled, fillcolor="#f6d5d5", group=g1, label="i (intruder)"];
  lane1_1 [shape=point, width=0.05, group=g1, label=""];
  lane1_2 [shape=point, width=0.05, group=g1, label=""];
  lane1_3 [shape=point, width=0.05, group=g1, label=""];
  { rank=same; lane0_0; lane1_0; }
  { rank=same; lane0_1; lane1_1; }
  { rank=same; lane0_2; lane1_2; }
  { rank=same; lane0_3; lane1_3; }
  lane0_0 -> lane0_1 -> lane0_2 -> lane0_3 [style=dashed, arrowhead=none, weight=100];
  lane1_0 -> lane1_1 -> lane1_2 -> lane1_3 [style=dashed, arrowhead=none, weight=100];
  lane0_0 -> lane1_0 [style=invis];
  lane0_1 -> lane1_1 [style=invis];
  lane0_2 -> lane1_2 [style=invis];
  lane0_3 -> lane1_3 [style=invis];
  lane0_1 -> lane1_1 [class="message", label="1. {K}_ka\nto i as a, step_0, x.if:3"];
  deduction1 [shape=note, style=filled, fillcolor="#fff3cd", fontsize=10, label="decryption:\nK"];
  { rank=same; lane1_2; deduction1; }
  lane1_2 -> deduction1 [style=dotted, arrowhead=none];
}
)~");
}

// A message over lanes in between is one segment per neighbouring pair, the
// arrowhead (and the class "message") on the receiver's end only.
TEST(ChartDot, MessageAcrossLanesHasOneHeadAtTheReceiver) {
  // Segments are written for row 1 and number 1. Edges run from the lower lane to the higher even
  // for a leftward message, whose head comes from dir=back.
  const struct {
    const char* name;
    TraceEvent event;
    std::vector<std::string> segments;
  } cases[] = {
      {"rightwards over one lane",
       {false, "a(a)", "c(c)", "m", "", ""},
       {R"~(lane0_1 -> lane1_1 [class="message-part", label="1. m", arrowhead=none];)~",
        R"~(lane1_1 -> lane2_1 [class="message"];)~"}},
      {"leftwards over one lane",
       {false, "c(c)", "a(a)", "m", "", ""},
       {R"~(lane0_1 -> lane1_1 [class="message", label="1. m", dir=back];)~",
        R"~(lane1_1 -> lane2_1 [class="message-part", arrowhead=none];)~"}},
      {"to itself",
       {false, "b(b)", "b(b)", "m", "", ""},
       {R"~(lane1_1 -> lane1_1 [class="message", label="1. m"];)~"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Lanes a(a), b(b), c(c), then the intruder's.
    const std::string dot = chart_dot(sequence_chart(
        "", {{false, "a(a)", "b(b)", "x", "", ""}, {false, "b(b)", "c(c)", "x", "", ""}, c.event}));
    std::string row;
    // The two leading messages put the event in row 3. The lanes' dashed lines and the invisible
    // edges match here too, but carry no class.
    for (size_t at = dot.find("_3 -> lane"); at != std::string::npos;
         at = dot.find("_3 -> lane", at + 1)) {
      // The 3 skips the line end and the two-space indent.
      const size_t start = dot.rfind("\n", at) + 3, end = dot.find('\n', at);
      const std::string line = dot.substr(start, end - start);
      if (line.find("class=") != std::string::npos) row += line + "\n";
    }
    std::string expected;
    for (std::string s : c.segments) {
      // Moves the expected segments to row 3: lane1_1 becomes lane1_3, the lane number staying as
      // it is.
      s = std::regex_replace(s, std::regex("_1"), "_3");
      s = std::regex_replace(s, std::regex("1\\. m"), "3. m");
      expected += s + "\n";
    }
    EXPECT_EQ(row, expected) << dot;
    // The closing quote keeps "message-part" out, so three messages count three heads.
    EXPECT_EQ(count(dot, "class=\"message\""), 3u);
  }
}

// Quotes, backslashes, line ends and control bytes of the trace stay inside
// their dot strings.
TEST(ChartDot, HostileTextsStayQuoted) {
  const std::string dot = chart_dot(sequence_chart(
      "attack \"x\"", {{false, "r\"1\"(a)", "i", "m\\\"];\n evil -> x [", "s\r\x1b", "w"}}));
  EXPECT_NE(dot.find(R"~(label="attack \"x\"")~"), std::string::npos) << dot;
  EXPECT_NE(dot.find(R"~(label="r\"1\"(a)")~"), std::string::npos) << dot;
  // A line end is first spelled \n, then its backslash is doubled; the single \n before s is dot's
  // own line break.
  EXPECT_NE(dot.find(R"~(label="1. m\\\"];\\n evil -> x [\ns\\r\\x1b, w"];)~"), std::string::npos) << dot;
  EXPECT_EQ(dot.find("\x1b"), std::string::npos);
  EXPECT_EQ(dot.find("\r"), std::string::npos);
  EXPECT_EQ(dot.find("\n evil"), std::string::npos);
}

}  // namespace
}  // namespace velor::check
