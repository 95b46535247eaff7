/*
 * Checks how trace events become a chart of lanes and rows, and how a place string and a role name
 * are read at their edges. One long trace pins the rows in detail, then small tables of cases pin
 * lane order, line numbers and intruder names. Rows refer to lanes by index, so a change in lane
 * order also changes the from, to and intruder numbers expected here.
 */
#include "check/sequence_chart.h"

#include <gtest/gtest.h>

#include "check/report_fixture.h"

namespace velor::check {
namespace {

std::vector<std::string> lane_labels(const SequenceChart& c) {
  std::vector<std::string> out;
  for (const ChartLane& l : c.lanes) out.push_back(l.label);
  return out;
}

TEST(SequenceChart, LoweAttackHasOneLanePerRoleInstanceAndOneArrowPerMessage) {
  const SequenceChart c = sequence_chart("attack on nb", testing::lowe_trace());
  EXPECT_EQ(c.title, "attack on nb");
  // Lanes stand in the order the trace first names them: the first event gives alice(a) and i, the
  // fourth adds bob(b).
  EXPECT_EQ(lane_labels(c), (std::vector<std::string>{"alice(a)", "i", "bob(b)"}));
  EXPECT_EQ(c.intruder, 1u);
  EXPECT_TRUE(c.lanes[1].intruder);
  EXPECT_FALSE(c.lanes[0].intruder || c.lanes[2].intruder);
  // Stops the test on a wrong size, because the loop below indexes seven rows.
  ASSERT_EQ(c.rows.size(), 7u);
  EXPECT_EQ(c.messages(), 4u);
  // Each row: deduction, from, to, number, disguise at the sender, line.
  const struct {
    bool deduction;
    // Only messages are numbered, from 1; a deduction keeps 0 and starts and ends in the
    // intruder's lane. So the fourth event, after two deductions, is message 2.
    size_t from, to, number;
    // The fourth event's sender i(a) gets no lane of its own: it is drawn from lane 1, and the "a"
    // is kept here.
    const char* from_as;
    // Taken from the end of the event's place, so "pk_three_sessions.if:21" gives 21 and a
    // deduction's empty place gives 0.
    size_t line;
  } rows[] = {
      {false, 0, 1, 1, "", 20}, {true, 1, 1, 0, "", 0},  {true, 1, 1, 0, "", 0},
      {false, 1, 2, 2, "a", 21}, {false, 2, 0, 3, "", 21}, {false, 0, 1, 4, "", 22},
      {true, 1, 1, 0, "", 0},
  };
  for (size_t k = 0; k < 7; ++k) {
    SCOPED_TRACE(k);
    const ChartRow& r = c.rows[k];
    EXPECT_EQ(r.deduction, rows[k].deduction);
    EXPECT_EQ(r.from, rows[k].from);
    EXPECT_EQ(r.to, rows[k].to);
    EXPECT_EQ(r.number, rows[k].number);
    EXPECT_EQ(r.from_as, rows[k].from_as);
    EXPECT_EQ(r.to_as, "");
    EXPECT_EQ(r.line, rows[k].line);
  }
  EXPECT_EQ(c.rows[4].message, "{Na(a,i), Nb(b,a)}_ka");
  EXPECT_EQ(c.rows[4].rule, "step_1");
  EXPECT_EQ(c.rows[6].rule, "decryption with inv(ki)");
}

TEST(SequenceChart, LanesInFirstNamedOrderWithExactlyOneIntruderLane) {
  const struct {
    const char* name;
    std::vector<TraceEvent> trace;
    std::vector<std::string> lanes;
    size_t intruder;
  } cases[] = {
      {"no event", {}, {"i"}, 0},
      {"intruder never named: its lane comes last",
       {{false, "a(a)", "b(b)", "m", "", ""}},
       {"a(a)", "b(b)", "i"},
       2},
      {"a deduction first names the intruder first",
       {{true, "", "", "k", "", ""}, {false, "b(b)", "i", "m", "", ""}},
       {"i", "b(b)"},
       0},
      {"every disguise is the one intruder lane",
       {{false, "i(a)", "b(b)", "m", "", ""}, {false, "b(b)", "i(b)", "m", "", ""},
        {false, "i", "b(b)", "m", "", ""}},
       {"i", "b(b)"},
       0},
      {"an instance played by i is a role instance, and one name is one lane",
       {{false, "alice(i)", "bob(b)", "m", "", ""}, {false, "bob(b)", "alice(i)", "m", "", ""}},
       {"alice(i)", "bob(b)", "i"},
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SequenceChart chart = sequence_chart("", c.trace);
    EXPECT_EQ(lane_labels(chart), c.lanes);
    EXPECT_EQ(chart.intruder, c.intruder);
    // Counts the flagged lanes apart from the index check above, so a second lane marked as
    // intruder fails too.
    size_t intruders = 0;
    for (const ChartLane& l : chart.lanes) intruders += l.intruder ? 1 : 0;
    EXPECT_EQ(intruders, 1u);
    EXPECT_EQ(chart.rows.size(), c.trace.size());
  }
}

// A last number after a line number is a column, so "x.if:7:12" reads as 7, while colons inside
// the path are passed over. 0 means no usable line: a missing, signed, partly numeric or
// overflowing number all give it.
TEST(SequenceChart, WhereLineReadsTheLineBeforeAnyColumn) {
  const struct {
    const char* where;
    size_t line;
  } cases[] = {
      {"nspk.if:56", 56}, {"dir:with:colons/x.if:7", 7}, {"x.if", 0},   {"x.if:", 0},
      {"x.if:5a", 0},     {"x.if:-3", 0},                {":12", 12},   {"", 0},
      {"x.if:0", 0},      {"x.if:99999999999999999999999", 0},
      {"nspk.if:73:6", 73}, {"dir:with:colons/x.if:7:12", 7},
  };
  for (const auto& c : cases) EXPECT_EQ(where_line(c.where), c.line) << c.where;
}

TEST(SequenceChart, IntruderNamesAreIAndIWithAnAgent) {
  const struct {
    const char* name;
    bool intruder;
    const char* as;
  } cases[] = {
      {"i", true, ""},       {"i(a)", true, "a"},    {"i(alice)", true, "alice"},
      {"i()", false, ""},    {"i(a", false, ""},     {"ix", false, ""},
      {"alice(i)", false, ""}, {"", false, ""},       {"I", false, ""},
  };
  for (const auto& c : cases) {
    // Starts non-empty so that the cases expecting "" show the output is cleared on a false result
    // and for plain "i", not just left alone.
    std::string as = "stale";
    EXPECT_EQ(is_intruder(c.name, &as), c.intruder) << c.name;
    EXPECT_EQ(as, c.as) << c.name;
  }
}

}  // namespace
}  // namespace velor::check
