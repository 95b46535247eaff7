// The diagrams of velor-explain: what they draw, and that Graphviz renders
// them.
#include "explain/diagram.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "explain/explanation.h"
#include "driver/observed_run.h"
#include "support/binary_runner.h"

namespace velor {
namespace {

using testing::read_file;
using testing::ScratchDir;

// Runs the translator in process on a shipped example and turns the observed run into the account
// that sequence_diagram() draws. The tests below differ only in which example they pass.
Account account_of(const char* example) {
  ObservedRun run =
      observe_file(testing::example_path(example).string(), Options{}, Mode::Normal);
  return explain_account(run);
}

// The arrows, notes and marks of a diagram, without the lanes' layout.
std::string drawn(const std::string& dot) {
  // The filter goes line by line and keeps the order of what is left. The expectations below
  // depend on that: a literal spanning several DOT lines matches only if those lines are
  // neighbours once the layout lines between them are gone.
  std::string out;
  size_t at = 0;
  while (at < dot.size()) {
    size_t nl = dot.find('\n', at);
    std::string line = dot.substr(at, nl - at);
    // The text has to end in a newline, because the scan stops when this position reaches the
    // size, just past the last one.
    at = nl + 1;
    // Lane points, invisible edges, dashed lifelines and the rows starting at lane0_ hold the
    // lanes in place. Dropping them lets the spacing change without touching the expected strings.
    const bool layout = line.find("shape=point") != std::string::npos ||
                        line.find("style=invis") != std::string::npos ||
                        line.find("style=dashed") != std::string::npos ||
                        line.find("rank=same; lane0_") != std::string::npos;
    if (!layout) out += line + "\n";
  }
  return out;
}

TEST(ExplainDiagram, HonestExecutionInTheUsersNames) {
  const Account a = account_of("pk_two_roles.if");
  const std::string dot = sequence_diagram(a);
  const std::string shown = drawn(dot);
  // Both header boxes are in one literal, so this checks their order too: Alice takes lane 0 and
  // Bob lane 1.
  EXPECT_NE(shown.find("lane0_0 [shape=box, style=filled, fillcolor=\"#eeeeee\", group=g0, "
                       "label=\"Alice\"];\n"
                       "  lane1_0 [shape=box, style=filled, fillcolor=\"#eeeeee\", group=g1, "
                       "label=\"Bob\"];\n"),
            std::string::npos)
      << shown;
  // One arrow per message in firing order; a leftward one drawn reversed;
  // the values a step creates listed and marked.
  EXPECT_NE(shown.find("  lane0_1 -> lane1_1 [label=\"1. step_0 (line 17)\\ncrypt(Kb,pair(Na,A))"
                       "\\nnew: Na\", style=bold, color=\"#b03000\"];\n"
                       "  lane0_2 -> lane1_2 [label=\"2. step_1 (line 18)\\ncrypt(Ka,pair(Na,Nb))"
                       "\\nnew: Nb\", dir=back, style=bold, color=\"#b03000\"];\n"
                       "  lane0_3 -> lane1_3 [label=\"3. step_2 (line 19)\\ncrypt(Kb,Nb)\"];\n"),
            std::string::npos)
      << shown;
  // The last step receives only: a note on its lane.
  EXPECT_NE(shown.find("  note3 [shape=note, style=filled, fillcolor=\"#fff8dc\", "
                       "label=\"4. step_3 (line 20)\\nreceives crypt(Kb,Nb)\\nsends nothing\"];\n"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("legend [shape=box"), std::string::npos);
  // Lane titles are the role names without the state_ prefix of the specification, so that prefix
  // must not appear in any kept line.
  EXPECT_EQ(shown.find("state_"), std::string::npos) << "relabelled names: " << shown;
  // The stop octagon belongs to partial executions; this one runs through its last step.
  EXPECT_EQ(shown.find("stop ["), std::string::npos);
}

TEST(ExplainDiagram, PartialExecutionMarksWhereItStops) {
  const Account a = account_of("yahalom_no_server_session.if");
  const std::string shown = drawn(sequence_diagram(a));
  EXPECT_NE(shown.find("label=\"partial execution of "), std::string::npos) << shown;
  // The number after the underscore is the row: message 2 joins lanes 1 and 2 on row 2. The
  // literal ends before the style attributes, which are left open here.
  EXPECT_NE(shown.find("  lane1_2 -> lane2_2 [label=\"2. step_2 (line 74)\\n"
                       "pair(B,scrypt(Kbs,pair(A,pair(Na,Nb))))\\nnew: Nb\""),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("  stop [shape=octagon, style=filled, fillcolor=\"#ffdddd\", "
                       "color=\"#b00000\", label=\"stops after step_2 (bob), which sent\\n"
                       "pair(B,scrypt(Kbs,pair(A,pair(Na,Nb))))\"];\n"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("red octagon: where the session stops"), std::string::npos);
  // No execution, no diagram.
  EXPECT_EQ(sequence_diagram(account_of("sts_exp.if")), "");
}

TEST(ExplainDiagram, LabelsAreWrappedAndQuoted) {
  struct Case {
    std::string text, lines;
  };
  // The second text is 71 bytes and its 40th byte is the comma after Na, so it splits into 40 and
  // 31. The third has no comma at all and is cut into 40, 40 and 10.
  for (const Case& c : std::vector<Case>{
           {"crypt(Kb,Nb)", "crypt(Kb,Nb)"},
           {"pair(scrypt(Kas,pair(B,pair(Kab,pair(Na,Nb)))),scrypt(Kbs,pair(A,Kab)))",
            "pair(scrypt(Kas,pair(B,pair(Kab,pair(Na,\nNb)))),scrypt(Kbs,pair(A,Kab)))"},
           {std::string(90, 'x'),
            std::string(40, 'x') + "\n" + std::string(40, 'x') + "\n" + std::string(10, 'x')}}) {
    EXPECT_EQ(wrapped(c.text), c.lines);
    size_t from = 0;
    // Measures each piece that ends in a newline; the piece after the last newline is covered by
    // the equality check alone.
    for (size_t nl; (nl = c.lines.find('\n', from)) != std::string::npos; from = nl + 1) {
      EXPECT_LE(nl - from, kLabelWidth);
    }
  }
  // Quotes and backslashes gain a backslash, and a real newline becomes the two characters \n, so
  // a label stays on one DOT line.
  EXPECT_EQ(dot_quote("a\"b\\c\nd"), "\"a\\\"b\\\\c\\nd\"");
}

TEST(ExplainDiagram, GraphvizRendersTheDiagrams) {
  if (!testing::on_path("dot")) GTEST_SKIP() << "Graphviz dot is not installed";
  ScratchDir dir;
  for (const char* name :
       {"pk_two_roles.if", "nssk_typed_ticket_silent.if", "yahalom_no_server_session.if"}) {
    SCOPED_TRACE(name);
    const std::string spec = testing::example_path(name).string();
    // The CPU limit applies to both child processes, so a hanging explainer or layout fails the
    // test instead of blocking the suite.
    testing::ChildSetup bounded;
    bounded.cpu_seconds = 120;
    // This local hides the drawn() helper above: here it is the result of the explainer process,
    // whose standard output is the unfiltered diagram.
    const testing::RunResult drawn =
        dir.run_program(VELOR_EXPLAIN_BINARY, {"--dot", "-", spec}, bounded);
    // A session that stops is drawn too, up to where it stops (status 1).
    ASSERT_LE(drawn.status, 1) << drawn.err;
    testing::write_file(dir.path() / "seq.dot", drawn.out);
    // The bare file names work because the program runs inside the scratch directory, where
    // seq.dot was just written. Each example overwrites the files of the one before.
    const testing::RunResult dot =
        dir.run_program("dot", {"-Tsvg", "-o", "seq.svg", "seq.dot"}, bounded);
    ASSERT_EQ(dot.status, 0) << dot.err;
    const std::string svg = read_file(dir.path() / "seq.svg");
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    // An svg tag alone would also come from an empty graph; the first message's label shows that
    // the content got through.
    EXPECT_NE(svg.find("1. step_0"), std::string::npos);
  }
}

}  // namespace
}  // namespace velor
