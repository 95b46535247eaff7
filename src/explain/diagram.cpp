/*
 * Turns the execution steps of an account into the text of a dot graph. sequence_diagram() first
 * gives each role a lane, then writes a grid of points, named like lane1_2 for lane 1 and row 2,
 * and last hangs the steps, the stop mark and the legend on those points. Step labels are put
 * together with plain line feeds, cut into lines by wrapped(), and pass through dot_quote() once,
 * as they are written.
 */
#include "explain/diagram.h"

#include <map>
#include <sstream>
#include <vector>

namespace velor {

std::string dot_quote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string wrapped(const std::string& text, size_t width) {
  std::string out, line;
  size_t last_break = std::string::npos;  // in `line`, after a "," or "("
  for (char c : text) {
    line += c;
    if (c == ',' || c == '(' || c == ' ') last_break = line.size();
    if (line.size() >= width) {
      // A break counts only past half the width, so that a cut line is not very short: at width 40
      // a last break at 25 cuts there, while one at 12 is passed over and the line is cut at 40.
      // Either way `rest` holds no break, which is why last_break can start afresh.
      const size_t cut =
          last_break != std::string::npos && last_break > width / 2 ? last_break : line.size();
      std::string rest = line.substr(cut);
      line.resize(cut);
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out += (out.empty() ? "" : "\n") + line;
      line = rest;
      last_break = std::string::npos;
    }
  }
  if (!line.empty()) out += (out.empty() ? "" : "\n") + line;
  return out;
}

namespace {

std::string step_title(size_t k, const AccountStep& s) {
  return std::to_string(k + 1) + ". " + s.step +
         (s.line > 0 ? " (line " + std::to_string(s.line) + ")" : std::string());
}

}  // namespace

std::string sequence_diagram(const Account& account) {
  const std::vector<AccountStep>& steps = account.execution;
  if (steps.empty()) return {};
  const size_t n = steps.size();

  // Lanes in the order the roles first fire.
  std::vector<std::string> lanes;
  std::map<std::string, size_t> lane_of;
  std::vector<size_t> role_lane(n);
  for (size_t k = 0; k < n; ++k) {
    // emplace() leaves a known role alone and returns its entry, so a role keeps its first lane:
    // Alice, Bob, Alice give role_lane 0, 1, 0.
    auto [it, added] = lane_of.emplace(steps[k].role, lanes.size());
    if (added) lanes.push_back(steps[k].role);
    role_lane[k] = it->second;
  }
  // The last step has no next role to point at, so a message it sends needs one more lane, to the
  // right of the roles.
  const bool to_network = !steps.back().sends.empty();
  const size_t network = lanes.size();
  if (to_network) lanes.push_back("network");

  std::ostringstream d;
  d << "digraph execution {\n"
    << "  graph [rankdir=TB, nodesep=1.2, ranksep=0.9, fontname=\"Helvetica\", label="
    << dot_quote((account.partial ? "partial execution of " : "honest execution of ") +
                 account.file_label)
    << ", labelloc=t];\n"
    << "  node [fontname=\"Helvetica\", fontsize=11];\n"
    << "  edge [fontname=\"Helvetica\", fontsize=10];\n";
  // Row 0 holds the lane titles, rows 1 to n the steps, and row n + 1 the stop mark and the link
  // to the legend: three steps give rows 0 to 4.
  const size_t rows = n + 1;
  for (size_t l = 0; l < lanes.size(); ++l) {
    d << "  lane" << l << "_0 [shape=box, style=filled, fillcolor=\"#eeeeee\", group=g" << l
      << ", label=" << dot_quote(lanes[l]) << "];\n";
    for (size_t r = 1; r <= rows; ++r) {
      d << "  lane" << l << "_" << r << " [shape=point, width=0.05, group=g" << l
        << ", label=\"\"];\n";
    }
  }
  // rank=same puts the points of one row at the same height, so that the arrow of a step runs
  // level from lane to lane.
  for (size_t r = 0; r <= rows; ++r) {
    d << "  { rank=same;";
    for (size_t l = 0; l < lanes.size(); ++l) d << " lane" << l << "_" << r << ";";
    d << " }\n";
  }
  // Life lines, dashed, kept left to right by invisible links.
  for (size_t l = 0; l < lanes.size(); ++l) {
    d << "  ";
    for (size_t r = 0; r <= rows; ++r) d << (r ? " -> " : "") << "lane" << l << "_" << r;
    d << " [style=dashed, arrowhead=none, weight=100];\n";
  }
  for (size_t r = 0; r <= rows; ++r) {
    for (size_t l = 0; l + 1 < lanes.size(); ++l) {
      d << "  lane" << l << "_" << r << " -> lane" << l + 1 << "_" << r << " [style=invis];\n";
    }
  }
  // One row per step. A message to the left is drawn as a reversed edge to
  // the right, so that the lanes keep their order.
  for (size_t k = 0; k < n; ++k) {
    const AccountStep& s = steps[k];
    const size_t row = k + 1;
    std::string label = step_title(k, s);
    if (s.sends.empty()) {
      label += "\n" + wrapped("receives " + (s.receives.empty() ? "nothing" : s.receives)) +
               "\nsends nothing";
      d << "  note" << k
        << " [shape=note, style=filled, fillcolor=\"#fff8dc\", label=" << dot_quote(label) << "];\n"
        << "  { rank=same; lane" << role_lane[k] << "_" << row << "; note" << k << "; }\n"
        << "  lane" << role_lane[k] << "_" << row << " -> note" << k
        << " [style=dotted, arrowhead=none];\n";
      continue;
    }
    label += "\n" + wrapped(s.sends);
    if (!s.creates.empty()) label += "\n" + wrapped("new: " + s.creates);
    const size_t from = role_lane[k];
    // `network` is chosen only for a last step that sends, the very case in which to_network added
    // that lane.
    const size_t to = k + 1 < n ? role_lane[k + 1] : network;
    const bool leftwards = to < from;
    // A message from lane 1 to lane 0 in row 2 is written lane0_2 -> lane1_2 with dir=back, which
    // puts the arrow head at lane 0.
    d << "  lane" << (leftwards ? to : from) << "_" << row << " -> lane" << (leftwards ? from : to)
      << "_" << row << " [label=" << dot_quote(label) << (leftwards ? ", dir=back" : "")
      << (s.creates.empty() ? "" : ", style=bold, color=\"#b03000\"") << "];\n";
  }
  if (account.partial) {
    // The stop mark hangs where the last message went, or on the lane of the last role when that
    // step sent nothing.
    const size_t lane = to_network ? network : role_lane[n - 1];
    d << "  stop [shape=octagon, style=filled, fillcolor=\"#ffdddd\", color=\"#b00000\", label="
      << dot_quote(wrapped(account.stops)) << "];\n"
      << "  { rank=same; lane" << lane << "_" << rows << "; stop; }\n"
      << "  lane" << lane << "_" << rows << " -> stop [color=\"#b00000\", arrowhead=none];\n";
  }
  // The legend, below the lanes.
  std::string legend =
      "arrow: a message, to the next step's role\n"
      "bold red: the step creates the new: values\n"
      "note: a step that sends nothing\n"
      "dashed line: the life line of a role";
  if (account.partial) legend += "\nred octagon: where the session stops";
  d << "  legend [shape=box, fontsize=10, label=" << dot_quote(legend) << "];\n"
    << "  lane0_" << rows << " -> legend [style=invis];\n";
  d << "}\n";
  return d.str();
}

}  // namespace velor
