// An attack as a message sequence chart: one lane per role instance and one
// for the intruder, one arrow per message in the order of the trace, and the
// intruder's own deductions as notes on its lane. The chart is a value built
// from the trace alone; chart_dot and html_report draw it.
#ifndef VELOR_CHECK_SEQUENCE_CHART_H_
#define VELOR_CHECK_SEQUENCE_CHART_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "check/trace_event.h"

namespace velor::check {

struct ChartLane {
  std::string label;  // "alice(a)", or "i" for the intruder
  bool intruder = false;
};

struct ChartRow {
  bool deduction = false;
  size_t from = 0, to = 0;  // lanes; a deduction is on the intruder's lane
  size_t number = 0;        // messages: 1, 2, ... in trace order; deductions: 0
  std::string message, rule, where;
  std::string from_as, to_as;  // the agent the intruder poses as at that end, else ""
  size_t line = 0;             // the line number of `where`, 0 when it has none
};

// Invariants: lanes are in the order in which the trace first names them,
// with exactly one intruder lane (last when the trace never names it); every
// role instance named has exactly one lane; rows are the trace's events in
// order, one per event.
struct SequenceChart {
  std::string title;
  std::vector<ChartLane> lanes;
  size_t intruder = 0;  // the intruder's lane
  std::vector<ChartRow> rows;

  size_t messages() const;  // rows that are messages (the chart's arrows)
};

// The chart of `trace`, titled `title` (e.g. "attack on nb").
SequenceChart sequence_chart(const std::string& title, const std::vector<TraceEvent>& trace);

// The line under a message: who the intruder poses as, the rule, and its
// place, those that are known. With `line_numbers`, the place is "line N"
// when the row knows its line (a page that shows the file), else as given.
std::string message_note(const ChartRow& r, bool line_numbers);

// The line number of "file.if:LINE" or "file.if:LINE:COLUMN", 0 when
// `where` does not end in ":" and digits (or the number is 0 or does not
// fit).
size_t where_line(std::string_view where);

// True for the intruder's names "i" and "i(AGENT)"; `as` gets AGENT or "".
bool is_intruder(std::string_view participant, std::string* as);

}  // namespace velor::check

#endif  // VELOR_CHECK_SEQUENCE_CHART_H_
