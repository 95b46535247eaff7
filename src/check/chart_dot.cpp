#include "check/chart_dot.h"

#include <algorithm>
#include <sstream>

#include "check/chart_text.h"

namespace velor::check {

namespace {

// Messages wrap at about this many characters in a label.
constexpr size_t kLabelWidth = 40;

// `lines` as one dot string: each line's control bytes shown escaped, " and
// \ escaped, the lines joined by dot's line break.
std::string dot_label(const std::vector<std::string>& lines) {
  std::string out = "\"";
  for (size_t k = 0; k < lines.size(); ++k) {
    if (k) out += "\\n";
    for (char c : shown_bytes(lines[k])) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
  }
  return out + "\"";
}

// `text` wrapped into the lines of a label.
std::vector<std::string> label_lines(const std::string& text) {
  return wrap_words(shown_bytes(text), kLabelWidth);
}

// `b` after `a`.
std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}


}  // namespace

std::string chart_dot(const SequenceChart& chart) {
  const size_t lanes = chart.lanes.size();
  const size_t rows = chart.rows.size() + 1;  // one more for the life lines' ends
  std::ostringstream d;
  d << "digraph attack {\n"
    << "  graph [rankdir=TB, nodesep=1.4, ranksep=0.5, fontname=\"Helvetica\", label="
    << dot_label({chart.title}) << ", labelloc=t];\n"
    << "  node [fontname=\"Helvetica\", fontsize=11];\n"
    << "  edge [fontname=\"Helvetica\", fontsize=10];\n";
  for (size_t l = 0; l < lanes; ++l) {
    const ChartLane& lane = chart.lanes[l];
    d << "  lane" << l << "_0 [shape=box, style=filled, fillcolor="
      << (lane.intruder ? "\"#f6d5d5\"" : "\"#e4ecf7\"") << ", group=g" << l
      << ", label=" << dot_label({lane.intruder ? "i (intruder)" : lane.label})
      << "];\n";
    for (size_t r = 1; r <= rows; ++r) {
      d << "  lane" << l << "_" << r << " [shape=point, width=0.05, group=g" << l
        << ", label=\"\"];\n";
    }
  }
  for (size_t r = 0; r <= rows; ++r) {
    d << "  { rank=same;";
    for (size_t l = 0; l < lanes; ++l) d << " lane" << l << "_" << r << ";";
    d << " }\n";
  }
  // Life lines, dashed; invisible links keep the lanes left to right.
  for (size_t l = 0; l < lanes; ++l) {
    d << "  ";
    for (size_t r = 0; r <= rows; ++r) d << (r ? " -> " : "") << "lane" << l << "_" << r;
    d << " [style=dashed, arrowhead=none, weight=100];\n";
  }
  for (size_t r = 0; r <= rows; ++r) {
    for (size_t l = 0; l + 1 < lanes; ++l) {
      d << "  lane" << l << "_" << r << " -> lane" << l + 1 << "_" << r << " [style=invis];\n";
    }
  }
  // A message to the left is a reversed edge to the right, so that the
  // lanes keep their order.
  for (size_t k = 0; k < chart.rows.size(); ++k) {
    const ChartRow& r = chart.rows[k];
    const size_t row = k + 1;
    if (r.deduction) {
      std::vector<std::string> label = label_lines(r.message);
      const std::string how = r.rule.empty() ? r.where : r.rule;
      if (!how.empty()) label = joined(label_lines(how + ":"), label);
      d << "  deduction" << k
        << " [shape=note, style=filled, fillcolor=\"#fff3cd\", fontsize=10, label="
        << dot_label(label) << "];\n"
        << "  { rank=same; lane" << r.from << "_" << row << "; deduction" << k << "; }\n"
        << "  lane" << r.from << "_" << row << " -> deduction" << k
        << " [style=dotted, arrowhead=none];\n";
      continue;
    }
    std::vector<std::string> lines = label_lines(std::to_string(r.number) + ". " + r.message);
    const std::string note = message_note(r, false);
    if (!note.empty()) lines = joined(lines, label_lines(note));
    const std::string label = dot_label(lines);
    const std::string colour =
        chart.lanes[r.from].intruder ? ", color=\"#b00000\", fontcolor=\"#b00000\"" : "";
    if (r.from == r.to) {
      d << "  lane" << r.from << "_" << row << " -> lane" << r.to << "_" << row
        << " [class=\"message\", label=" << label << colour << "];\n";
      continue;
    }
    // Dot bends a labelled edge between lanes that are not neighbours, so a
    // message is drawn as one segment per pair of neighbouring lanes that it
    // crosses, left to right: the label on the middle one, the arrowhead on
    // the receiver's (its edge of class "message", the others of class
    // "message-part").
    const bool leftwards = r.to < r.from;
    const size_t lo = std::min(r.from, r.to), hi = std::max(r.from, r.to);
    const size_t labelled = lo + (hi - lo - 1) / 2;
    for (size_t s = lo; s < hi; ++s) {
      const bool head = leftwards ? s == lo : s + 1 == hi;
      d << "  lane" << s << "_" << row << " -> lane" << s + 1 << "_" << row << " [class=\""
        << (head ? "message" : "message-part") << "\"";
      if (s == labelled) d << ", label=" << label;
      if (!head) d << ", arrowhead=none";
      else if (leftwards) d << ", dir=back";
      d << colour << "];\n";
    }
  }
  d << "}\n";
  return d.str();
}

}  // namespace velor::check
