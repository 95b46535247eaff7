/*
 * Builds the chart in one pass over the trace, then composes the text shown under a message from a
 * finished row. Lanes are appended as new participants turn up, and rows refer to them by index,
 * so a lane must not move once added. The intruder's names fold into a single lane, while the
 * agent it poses as is kept on the row, where the note picks it up.
 */
#include "check/sequence_chart.h"

#include <unordered_map>

namespace velor::check {

size_t SequenceChart::messages() const {
  size_t n = 0;
  for (const ChartRow& r : rows) n += r.deduction ? 0 : 1;
  return n;
}

namespace {

// The number after the last ":" of `text`, or npos when what follows it is
// not digits only (or does not fit).
size_t trailing_number(std::string_view text, size_t* colon_at) {
  const size_t colon = text.rfind(':');
  *colon_at = colon;
  if (colon == std::string_view::npos || colon + 1 == text.size()) return std::string_view::npos;
  size_t n = 0;
  for (size_t k = colon + 1; k < text.size(); ++k) {
    const char c = text[k];
    if (c < '0' || c > '9') return std::string_view::npos;
    // The test runs before the digit is added, so n never exceeds 1,000,000,009 and the
    // multiplication below cannot overflow, even with a 32-bit size_t.
    if (n > 100'000'000) return std::string_view::npos;  // no specification has that many lines
    n = n * 10 + static_cast<size_t>(c - '0');
  }
  return n;
}

}  // namespace

size_t where_line(std::string_view where) {
  size_t colon = 0;
  const size_t last = trailing_number(where, &colon);
  if (last == std::string_view::npos) return 0;
  // "file:LINE:COLUMN": the line is the number before the column.
  size_t before_colon = 0;
  // For "a.if:12:5" the last number is 5 and this one is 12, which is returned. For "a.if:12" only
  // "a.if" is left here, which has no colon, so 12 itself is the line.
  const size_t line = trailing_number(where.substr(0, colon), &before_colon);
  if (line != std::string_view::npos && line > 0) return line;
  return last;
}

bool is_intruder(std::string_view participant, std::string* as) {
  if (as) as->clear();
  if (participant == "i") return true;
  // "i(a)" has 4 characters, and dropping 3 of them leaves "a". "i()" is too short and counts as
  // an ordinary participant.
  if (participant.size() > 3 && participant.substr(0, 2) == "i(" && participant.back() == ')') {
    if (as) *as = std::string(participant.substr(2, participant.size() - 3));
    return true;
  }
  return false;
}

SequenceChart sequence_chart(const std::string& title, const std::vector<TraceEvent>& trace) {
  SequenceChart chart;
  chart.title = title;
  std::unordered_map<std::string, size_t> lane_of;
  bool intruder_named = false;
  // The lane of `participant`, added when first named.
  auto lane = [&](const std::string& participant, std::string* as) {
    if (is_intruder(participant, as)) {
      if (!intruder_named) {
        intruder_named = true;
        chart.intruder = chart.lanes.size();
        chart.lanes.push_back({"i", true});
      }
      return chart.intruder;
    }
    // emplace leaves an existing entry alone, so a repeated name gives back the index of its first
    // lane.
    auto [it, added] = lane_of.emplace(participant, chart.lanes.size());
    if (added) chart.lanes.push_back({participant, false});
    return it->second;
  };
  // A trace that begins with a deduction names the intruder first.
  size_t number = 0;
  for (const TraceEvent& e : trace) {
    ChartRow row;
    row.deduction = e.deduction;
    row.message = e.message;
    row.rule = e.rule;
    row.where = e.where;
    row.line = where_line(e.where);
    if (e.deduction) {
      row.from = row.to = lane("i", nullptr);
    } else {
      row.number = ++number;
      // The sender is looked up before the receiver, which puts its lane first when both are new.
      row.from = lane(e.from, &row.from_as);
      row.to = lane(e.to, &row.to_as);
    }
    chart.rows.push_back(std::move(row));
  }
  // Without this, chart.intruder would stay 0 and point at a role's lane, or at none for an empty
  // trace.
  if (!intruder_named) lane("i", nullptr);
  return chart;
}

std::string message_note(const ChartRow& r, bool line_numbers) {
  std::string note;
  auto add = [&](const std::string& part) {
    if (part.empty()) return;
    if (!note.empty()) note += ", ";
    note += part;
  };
  if (!r.from_as.empty()) add("i as " + r.from_as);
  if (!r.to_as.empty()) add("to i as " + r.to_as);
  add(r.rule);
  add(line_numbers && r.line > 0 ? "line " + std::to_string(r.line) : r.where);
  return note;
}

}  // namespace velor::check
