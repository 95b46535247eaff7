/*
 * Turns the reports of checked files into one HTML string: totals by verdict, a summary table,
 * then a section for each file with its verdicts, attack charts and numbered source. For each
 * attack, html_report has sequence_chart build the lanes and rows, which svg_chart draws and
 * text_trace writes out as plain text. The parts are joined by element ids made from positions, so
 * the code that writes a link and the code that writes its target must build the id the same way.
 * Text from the input stays raw until it is written out, and goes through html_escape at that
 * point, once.
 */
#include "check/html_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>
#include <unordered_map>

#include "check/chart_text.h"


namespace velor::check {

namespace {

// The chart's metrics, in pixels. Message texts are set in a 12 px
// monospace face, whose advance is about 7.3 px; notes in an 11 px one.
constexpr double kCharWidth = 7.3;
// This and kCharWidth stand in for real text measurement, so they must follow the 11 px and 12 px
// font sizes set in kStyle. If only one side changes, wrapped lines and background rectangles no
// longer fit the text.
constexpr double kNoteCharWidth = 6.7;
constexpr double kLineHeight = 15;
constexpr double kNoteLineHeight = 13;
constexpr double kMinGap = 200;  // between two lanes
constexpr double kMaxGap = 360;
constexpr double kMargin = 12;
constexpr double kHeaderHeight = 30;
constexpr size_t kRowsWithoutFoot = 10;  // longer charts name their lanes at the foot too

// Writes a coordinate with one decimal: 84.04 becomes 84.0. That is fine enough for pixels and
// keeps the markup short.
std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

std::string seconds_text(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f s", s);
  return buf;
}

// Splits at each line feed and keeps empty pieces, so the result holds at least one element, even
// for empty text. A final line feed gives an extra empty element: "a\nb\n" yields "a", "b" and "".
// Callers rely on front() and back() being valid.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    const size_t nl = text.find('\n', start);
    out.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

// `text` cut into lines of about `chars` characters at most.
std::vector<std::string> wrap(const std::string& text, double chars) {
  // The floor of 8 is applied before the cast, so a tiny or negative width never reaches the
  // conversion to size_t. With 140 px of room at 7.3 px a character, 19.2 becomes 19.
  return wrap_words(text, static_cast<size_t>(std::max(8.0, std::floor(chars))));
}


// The numbered label is what lane_gap measures, svg_chart wraps and the tooltip shows, so the
// width estimate includes the number.
std::string message_label(const ChartRow& r) { return std::to_string(r.number) + ". " + r.message; }

// The distance between two lanes: wide enough for the longest label over
// the lanes it spans, between kMinGap and kMaxGap (longer labels wrap).
double lane_gap(const SequenceChart& c) {
  // Starting at the minimum and only growing makes the final min() enough to keep the result
  // between 200 and 360. A 40-character label across one lane asks for 40 * 7.3 + 30 = 322; across
  // two lanes it asks for 161, and the minimum holds.
  double gap = kMinGap;
  for (const ChartLane& l : c.lanes) {
    // Sizes are counted in bytes, so text with multi-byte characters is estimated wider than it is
    // drawn.
    gap = std::max(gap, static_cast<double>(l.label.size()) * kCharWidth + 30);
  }
  for (const ChartRow& r : c.rows) {
    if (r.deduction) {
      // A deduction box may spread over two lane widths, hence the division by 2.
      gap = std::max(gap, (static_cast<double>(r.message.size()) * kNoteCharWidth + 40) / 2);
      continue;
    }
    // A message from a lane to itself counts as one lane, which also avoids dividing by zero
    // below. The indices are converted to double before subtracting, because an unsigned
    // difference would wrap for a message going left.
    const double span = r.from == r.to ? 1.0 : std::fabs(double(r.to) - double(r.from));
    gap = std::max(gap, (static_cast<double>(message_label(r).size()) * kCharWidth + 30) / span);
  }
  return std::min(gap, kMaxGap);
}

// A rectangle of the chart's background behind a block of `lines` whose
// first baseline is at `y`, so that life lines do not cross the text.
void text_ground(std::ostringstream& o, double x, double y, double line_height, double char_width,
                 const std::vector<std::string>& lines, bool centred) {
  size_t longest = 0;
  for (const auto& l : lines) longest = std::max(longest, l.size());
  // With no visible text there is nothing to shield from the life lines, so no rectangle is drawn.
  if (longest == 0) return;
  // The 8 px are padding, 4 on each side: centred text has them split by x - w / 2, left-aligned
  // text by x - 4. Ten characters at 7.3 px give a width of 81.
  const double w = static_cast<double>(longest) * char_width + 8;
  const double h = static_cast<double>(lines.size()) * line_height;
  // The rectangle starts one line above the first baseline, lowered by 3 px to leave room for
  // descenders at the bottom. With a baseline at 100 and two lines of 15 px it covers 88 to 118,
  // and the last baseline is at 115.
  o << "<rect class=\"ground\" x=\"" << number(centred ? x - w / 2 : x - 4) << "\" y=\""
    << number(y - line_height + 3) << "\" width=\"" << number(w) << "\" height=\"" << number(h)
    << "\"/>";
}

// A <text> element of `lines`, the first baseline at `y`.
void text_lines(std::ostringstream& o, const char* cls, double x, double y, double line_height,
                const std::vector<std::string>& lines, const char* anchor = "middle") {
  // The class and the anchor go out unescaped, so they must be fixed words of the code. The lines
  // are escaped here, and callers pass them raw.
  o << "<text class=\"" << cls << "\" x=\"" << number(x) << "\" y=\"" << number(y)
    << "\" text-anchor=\"" << anchor << "\">";
  for (size_t k = 0; k < lines.size(); ++k) {
    // SVG text does not break lines by itself. Each tspan returns to the same x and moves down by
    // one line height relative to the one before; the first has no dy because the text element
    // already sets its baseline.
    o << "<tspan x=\"" << number(x) << "\"" << (k ? " dy=\"" + number(line_height) + "\"" : "")
      << ">" << html_escape(lines[k]) << "</tspan>";
  }
  o << "</text>";
}

// The chart as an inline <svg>; a message whose line is a line of the
// source (1 .. source_lines) links to that line's anchor `prefix`-L<line>.
std::string svg_chart(const SequenceChart& c, const std::string& prefix, size_t source_lines) {
  // The gap is fixed for the whole chart before anything is drawn, since lane positions, wrapping
  // widths and box widths all derive from it.
  const double gap = lane_gap(c);
  // Lanes are centred in columns one gap wide: with a gap of 200, lane 0 lies at 112 and lane 1 at
  // 312.
  auto lane_x = [&](size_t l) { return kMargin + gap * (static_cast<double>(l) + 0.5); };
  const double width = 2 * kMargin + gap * static_cast<double>(c.lanes.size());

  // The height of the rows is known only once they are laid out, yet the svg size and the life
  // lines need it first. Hence the separate buffer, appended at the end.
  std::ostringstream body;  // the rows, drawn after the life lines
  // y is the top of the next row. It starts at 58, 16 px below the header boxes, and each row
  // moves it past its own height plus a gap.
  double y = kMargin + kHeaderHeight + 16;
  for (const ChartRow& r : c.rows) {
    if (r.deduction) {
      std::string text = r.message;
      // The rule names the deduction; its place is used only when the rule is empty. The heading
      // is added after wrapping, so it has a line to itself.
      const std::string how = r.rule.empty() ? r.where : r.rule;
      std::vector<std::string> lines = wrap(text, (2 * gap - 40) / kNoteCharWidth);
      if (!how.empty()) lines.insert(lines.begin(), how + ":");
      size_t longest = 0;
      for (const auto& l : lines) longest = std::max(longest, l.size());
      // The box shrinks to its longest line but is capped at two gaps less 24 px, 376 px for a gap
      // of 200, so that it stays near its lane.
      const double w = std::min(2 * gap - 24, static_cast<double>(longest) * kNoteCharWidth + 18);
      const double h = static_cast<double>(lines.size()) * kNoteLineHeight + 10;
      // A deduction belongs to one lane, so only r.from places it.
      const double x = lane_x(r.from);
      body << "<g class=\"deduction\"><rect x=\"" << number(x - w / 2) << "\" y=\"" << number(y)
           << "\" width=\"" << number(w) << "\" height=\"" << number(h) << "\" rx=\"3\"/>";
      text_lines(body, "note", x, y + kNoteLineHeight, kNoteLineHeight, lines);
      body << "</g>\n";
      y += h + 14;
      continue;
    }
    const bool self = r.from == r.to;
    const double x1 = lane_x(r.from);
    const double x2 = self ? x1 : lane_x(r.to);
    const double span = self ? 1.0 : std::fabs(double(r.to) - double(r.from));
    // Wrapping must use the space the label really has: a self message starts 48 px right of its
    // lane and keeps 12 px clear of the next, hence gap - 60; others keep 12 px clear at each end.
    const double room = self ? gap - 60 : span * gap - 24;
    const std::vector<std::string> label = wrap(message_label(r), room / kCharWidth);
    const std::string note_text = message_note(r, true);
    // An empty note stays an empty list, so it takes no height at the end of the row and the test
    // further down skips it.
    const std::vector<std::string> note =
        note_text.empty() ? std::vector<std::string>{} : wrap(note_text, room / kNoteCharWidth);
    const bool linked = r.line > 0 && r.line <= source_lines;
    body << "<g class=\"arrow" << (c.lanes[r.from].intruder ? " from-intruder" : "")
         << "\" data-number=\"" << r.number << "\">";
    // The anchor opens inside the group and is closed under the same condition just before the
    // group ends. Both tests must stay equal or the markup is no longer nested properly.
    if (linked) body << "<a href=\"#" << prefix << "-L" << r.line << "\">";
    std::string tip = message_label(r);
    if (!r.rule.empty() || !r.where.empty()) {
      // The comma appears only when both the rule and the place are present.
      tip += "\n" + r.rule + (r.rule.empty() || r.where.empty() ? "" : ", ") + r.where;
    }
    body << "<title>" << html_escape(tip) << "</title>";
    const double text_x = self ? x1 + 48 : (x1 + x2) / 2;
    const char* anchor = self ? "start" : "middle";
    // The background goes out before the text, because SVG paints later elements over earlier
    // ones.
    text_ground(body, text_x, y + kLineHeight - 3, kLineHeight, kCharWidth, label, !self);
    text_lines(body, "msg", text_x, y + kLineHeight - 3, kLineHeight, label, anchor);
    // The arrow lies below the last label line: with two lines, the baselines are at y + 12 and y
    // + 27 and the shaft at y + 34.
    const double ay = y + static_cast<double>(label.size()) * kLineHeight + 4;
    if (self) {
      // A loop out to the right and back into the same lane.
      body << "<path class=\"shaft\" d=\"M" << number(x1) << " " << number(ay) << " h40 v16 h-32\"/>"
           << "<polygon points=\"" << number(x1) << "," << number(ay + 16) << " "
           << number(x1 + 9) << "," << number(ay + 11.5) << " " << number(x1 + 9) << ","
           << number(ay + 20.5) << "\"/>";
    } else {
      // s is the direction along x. The shaft stops 8 px short of the lane while the head is 10 px
      // long, so they overlap by 2 px and the shaft does not show past the tip.
      const double s = x2 > x1 ? 1 : -1;
      body << "<line class=\"shaft\" x1=\"" << number(x1) << "\" y1=\"" << number(ay) << "\" x2=\""
           << number(x2 - s * 8) << "\" y2=\"" << number(ay) << "\"/>"
           << "<polygon points=\"" << number(x2) << "," << number(ay) << " "
           << number(x2 - s * 10) << "," << number(ay - 5) << " " << number(x2 - s * 10) << ","
           << number(ay + 5) << "\"/>";
    }
    // A loop drops 16 px below ay and its head reaches a little lower, so what follows starts 20
    // px down. A straight arrow needs no such room.
    const double after = ay + (self ? 20 : 0);
    if (!note.empty()) {
      text_ground(body, text_x, after + kNoteLineHeight + 1, kNoteLineHeight, kNoteCharWidth, note,
                  !self);
      text_lines(body, "where", text_x, after + kNoteLineHeight + 1, kNoteLineHeight, note, anchor);
    }
    if (linked) body << "</a>";
    body << "</g>\n";
    y = after + static_cast<double>(note.size()) * kNoteLineHeight + 16;
  }
  // A long chart names its lanes at the foot too.
  const bool foot = c.rows.size() > kRowsWithoutFoot;
  const double height = y + kMargin + (foot ? kHeaderHeight : 0);

  std::ostringstream o;
  o << "<svg class=\"chart\" width=\"" << number(width)
    << "\" height=\"" << number(height) << "\" viewBox=\"0 0 " << number(width) << " "
    << number(height) << "\" role=\"img\" aria-label=\"" << html_escape(c.title) << "\">\n";
  // Life lines come first, then the lane boxes, then the rows, so boxes and texts cover the dashed
  // lines. The lines end at y, where the foot boxes begin.
  for (size_t l = 0; l < c.lanes.size(); ++l) {
    const double x = lane_x(l);
    o << "<line class=\"life\" x1=\"" << number(x) << "\" y1=\"" << number(kMargin + kHeaderHeight)
      << "\" x2=\"" << number(x) << "\" y2=\"" << number(y) << "\"/>\n";
  }
  // The lanes' boxes: class "lane" atop, "lane-foot" at the foot.
  auto boxes = [&](const char* cls, double top) {
    for (size_t l = 0; l < c.lanes.size(); ++l) {
      const ChartLane& lane = c.lanes[l];
      const double x = lane_x(l);
      o << "<g class=\"" << cls << (lane.intruder ? " intruder" : "") << "\"><rect x=\""
        << number(x - (gap - 20) / 2) << "\" y=\"" << number(top) << "\" width=\""
        << number(gap - 20) << "\" height=\"" << number(kHeaderHeight) << "\" rx=\"4\"/>";
      text_lines(o, "lane-label", x, top + 20, kLineHeight,
                 {lane.intruder ? "i (intruder)" : lane.label});
      o << "</g>\n";
    }
  };
  boxes("lane", kMargin);
  if (foot) boxes("lane-foot", y);
  o << body.str() << "</svg>";
  return o.str();
}

// The trace as text, one line per event, for reading aloud and copying.
std::string text_trace(const SequenceChart& c) {
  std::string out;
  for (const ChartRow& r : c.rows) {
    if (r.deduction) {
      out += "     i deduces " + r.message + (r.rule.empty() ? "" : "  (" + r.rule + ")") + "\n";
      continue;
    }
    auto who = [&](size_t lane, const std::string& as) {
      // When the intruder acts under another name, the lane's label gives way to that name: as "a"
      // it reads "i(a)". Other lanes, and an intruder without such a name, show their label.
      return c.lanes[lane].intruder && !as.empty() ? "i(" + as + ")" : c.lanes[lane].label;
    };
    std::string line = std::to_string(r.number) + ". " + who(r.from, r.from_as) + " -> " +
                       who(r.to, r.to_as) + " : " + r.message;
    std::string tail = r.rule;
    if (!r.where.empty()) tail += (tail.empty() ? "" : ", ") + r.where;
    if (!tail.empty()) line += "    " + tail;
    out += line + "\n";
  }
  return out;
}

// The selectors must match the class names written by the functions here, including "v-" followed
// by a result of verdict_class. The fill of .ground equals the background of svg.chart, which is
// what makes those rectangles invisible. The sheet is a raw string, so a closing parenthesis
// directly followed by a double quote would end it early.
constexpr const char* kStyle = R"(
body { font: 14px/1.45 system-ui, -apple-system, "Segoe UI", Roboto, "DejaVu Sans", sans-serif;
       color: #1d1d1f; margin: 24px auto; max-width: 1400px; padding: 0 16px; }
h1 { font-size: 22px; margin: 0 0 4px; }
h2 { font-size: 18px; margin: 36px 0 8px; padding-top: 8px; border-top: 2px solid #d0d7e2; }
h2 code { font-size: inherit; }
code, pre, .src, .ln { font-family: "DejaVu Sans Mono", Menlo, Consolas, monospace; font-size: 12.5px; }
table { border-collapse: collapse; }
th, td { text-align: left; padding: 3px 12px 3px 8px; vertical-align: top; }
table.summary th, table.verdicts th { background: #eef1f6; border-bottom: 1px solid #c7cfdb; }
table.summary td, table.verdicts td { border-bottom: 1px solid #e3e7ee; }
td.time { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
.verdict { font-weight: 600; border-radius: 3px; padding: 1px 8px; white-space: pre-wrap; }
.v-proved { background: #d6f0dc; color: #125d27; }
.v-vacuous { background: #e9f2d5; color: #4b5e12; }
.v-attack { background: #f8d3d3; color: #8c0a0a; }
.v-not-proved { background: #fde8c4; color: #7a4a00; }
.v-no-run { background: #e3dcf3; color: #45307a; }
.v-other { background: #e4e4e4; color: #333; }
.v-error { background: #e4e4e4; color: #5a1010; }
.totals span { margin-right: 10px; }
pre.error { background: #fbeaea; border-left: 4px solid #b00000; padding: 8px 12px; overflow-x: auto; }
div.note { color: #4d3b00; font-size: 90%; margin-top: 3px; }
figure { margin: 8px 0 16px; overflow-x: auto; }
figcaption { font-weight: 600; margin-bottom: 4px; }
svg.chart { background: #fcfcfd; border: 1px solid #d8dde6; }
svg .life { stroke: #9aa5b5; stroke-dasharray: 5 4; stroke-width: 1.2; }
svg .lane rect, svg .lane-foot rect { fill: #e4ecf7; stroke: #5b7bb0; }
svg .lane.intruder rect, svg .lane-foot.intruder rect { fill: #f6d5d5; stroke: #b00000; }
svg .lane-label { font: 600 13px system-ui, "DejaVu Sans", sans-serif; fill: #1d1d1f; }
svg .arrow .shaft { stroke: #1f4e9c; stroke-width: 1.6; fill: none; }
svg .arrow polygon { fill: #1f4e9c; }
svg .arrow .msg { font: 12px "DejaVu Sans Mono", Menlo, Consolas, monospace; fill: #10264d; }
svg .arrow.from-intruder .shaft { stroke: #b00000; }
svg .arrow.from-intruder polygon { fill: #b00000; }
svg .arrow.from-intruder .msg { fill: #7d0000; }
svg .where { font: 11px "DejaVu Sans Mono", Menlo, Consolas, monospace; fill: #5f6b7a; }
svg .ground { fill: #fcfcfd; }
svg a:hover .msg { text-decoration: underline; }
svg .deduction rect { fill: #fff3cd; stroke: #c9a227; }
svg .note { font: 11px "DejaVu Sans Mono", Menlo, Consolas, monospace; fill: #4d3b00; }
details { margin: 6px 0; }
summary { cursor: pointer; color: #234; }
table.source { border: 1px solid #d8dde6; background: #fcfcfd; }
table.source td { padding: 0 10px; }
td.ln { text-align: right; color: #8a94a3; user-select: none; border-right: 1px solid #e3e7ee; }
td.ln a { color: inherit; text-decoration: none; }
td.src { white-space: pre-wrap; overflow-wrap: anywhere; tab-size: 4; }
tr.step td.ln { color: #1f4e9c; font-weight: 600; }
tr:target { background: #fff1a8; }
)";

}  // namespace

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // char may be signed, and a byte of a UTF-8 sequence would then be negative and pass for a
    // control byte in the test below. As unsigned, bytes from 0x80 up are copied unchanged.
    const unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      case '\t':
      case '\n': out += c; break;
      // Shown rather than copied, so a stray carriage return is visible in the page.
      case '\r': out += "\\r"; break;
      default:
        if (u < 0x20 || u == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", u);
          out += buf;
        } else {
          out += c;
        }
    }
  }
  return out;
}

// Matches by prefix, so a reason after "not proved" does not matter. The result is one of six
// fixed words, which is why callers can write it into a class attribute unescaped.
std::string verdict_class(std::string_view verdict) {
  auto starts = [&](std::string_view p) { return verdict.substr(0, p.size()) == p; };
  // Must be tested before plain "proved", which is a prefix of it too.
  if (starts("proved (vacuously)")) return "vacuous";
  if (starts("proved")) return "proved";
  if (starts("attack")) return "attack";
  if (starts("not proved")) return "not-proved";
  if (starts("model does not run")) return "no-run";
  return "other";
}

// Makes two passes over the reports after the totals: the summary, then the sections its links
// point into. Both derive a file's id from its position, "p1" for the first, so two reports of the
// same file still get distinct ids.
std::string html_report(const std::vector<ProtocolReport>& reports) {
  std::ostringstream o;
  // The policy blocks everything but inline styles, so the style sheet has to stay in the page
  // itself; a linked sheet or a script would not load.
  o << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
    << "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
       "style-src 'unsafe-inline'\">\n"
    << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    << "<title>velor-check report</title>\n<style>" << kStyle << "</style>\n</head>\n<body>\n"
    << "<h1>velor-check report</h1>\n";

  // Totals, by the colour of the verdict.
  size_t secrets = 0, errors = 0;
  std::vector<std::pair<std::string, size_t>> counts;  // verdict class, in first-seen order
  for (const ProtocolReport& p : reports) {
    // Counts files, while the classes below count secrets. A file with an error may add to both.
    if (!p.error.empty()) ++errors;
    for (const SecretRow& s : p.secrets) {
      ++secrets;
      const std::string cls = verdict_class(s.verdict);
      auto it = std::find_if(counts.begin(), counts.end(), [&](auto& c) { return c.first == cls; });
      if (it == counts.end()) counts.push_back({cls, 1});
      else ++it->second;
    }
  }
  static const std::pair<const char*, const char*> kClassWords[] = {
      {"proved", "proved"},         {"vacuous", "proved vacuously"}, {"attack", "attack"},
      {"not-proved", "not proved"}, {"no-run", "model does not run"}, {"other", "other"}};
  o << "<p class=\"totals\">" << reports.size() << (reports.size() == 1 ? " file, " : " files, ")
    << secrets << (secrets == 1 ? " secret" : " secrets") << (counts.empty() ? "" : ":");
  // This table sets the order in which totals appear, whatever order the verdicts came in, and a
  // class no secret has is left out. A new result of verdict_class needs an entry here to be
  // shown.
  for (const auto& [cls, words] : kClassWords) {
    for (const auto& [seen, n] : counts) {
      if (seen == cls) o << " <span class=\"verdict v-" << cls << "\">" << n << " " << words << "</span>";
    }
  }
  if (errors) o << " <span class=\"verdict v-error\">" << errors << " not checked</span>";
  o << "</p>\n";

  // The summary: one row per secret, the file and its time once per file.
  o << "<table class=\"summary\">\n<thead><tr><th>file</th><th>secret</th><th>verdict</th>"
       "<th>time</th></tr></thead>\n<tbody>\n";
  for (size_t k = 0; k < reports.size(); ++k) {
    const ProtocolReport& p = reports[k];
    const std::string id = "p" + std::to_string(k + 1);
    // One row for each secret, plus one for an error or for a file without secrets. Two secrets
    // give 2 rows, the same two with an error give 3, and none gives 1, so the file cell always
    // has a row to sit in.
    const size_t rows = p.secrets.size() + (p.error.empty() && !p.secrets.empty() ? 0 : 1);
    const std::string span = rows > 1 ? " rowspan=\"" + std::to_string(rows) + "\"" : "";
    o << "<tr><td" << span << "><a href=\"#" << id << "\"><code>" << html_escape(p.file)
      << "</code></a></td>";
    std::unordered_map<std::string, size_t> first_attack;  // secret -> its first chart
    // Goes backwards so that the lowest index is written last and wins: attacks on nb, na, nb
    // leave nb at 0. The test before the decrement keeps the unsigned index from wrapping when
    // there are no attacks.
    for (size_t a = p.attacks.size(); a-- > 0;) first_attack[p.attacks[a].secret] = a;
    bool first = true;
    // Ends a row. The time cell spans the file's rows, so it is written only in the first, after
    // the secret and verdict cells because it is the last column.
    auto close_first = [&]() {
      if (first) o << "<td class=\"time\"" << span << ">" << seconds_text(p.seconds) << "</td>";
      o << "</tr>\n";
      first = false;
    };
    for (const SecretRow& s : p.secrets) {
      // The first row was already opened together with the file cell.
      if (!first) o << "<tr>";
      const auto attack = first_attack.find(s.secret);
      // Must equal the id given to the figure in the file's section, which also counts attacks
      // from 1.
      const std::string attack_id =
          attack == first_attack.end() ? "" : id + "-a" + std::to_string(attack->second + 1);
      o << "<td><code>" << html_escape(s.secret) << "</code></td><td><span class=\"verdict v-"
        << verdict_class(s.verdict) << "\">" << html_escape(s.verdict) << "</span>"
        << (attack_id.empty() ? "" : " <a href=\"#" + attack_id + "\">trace</a>") << "</td>";
      close_first();
    }
    if (rows > p.secrets.size()) {
      if (!first) o << "<tr>";
      if (!p.error.empty()) {
        // Only the first line of the error fits the table; the section below shows it whole.
        o << "<td></td><td><span class=\"verdict v-error\">not checked</span> "
          << html_escape(lines_of(p.error).front()) << "</td>";
      } else {
        o << "<td></td><td>no secret to check</td>";
      }
      close_first();
    }
  }
  o << "</tbody>\n</table>\n";

  // One section per file.
  for (size_t k = 0; k < reports.size(); ++k) {
    const ProtocolReport& p = reports[k];
    const std::string id = "p" + std::to_string(k + 1);
    std::vector<std::string> source;
    if (!p.source_text.empty()) {
      source = lines_of(p.source_text);
      // Text that ends in a line feed yields an empty last piece, which would show as a line the
      // file does not have. Since the text is not empty, at least one line remains after dropping
      // it.
      if (source.back().empty()) source.pop_back();  // the last line end
      for (auto& line : source) {
        // Files with CRLF line ends would otherwise show \r at the end of each line, because
        // html_escape makes it visible.
        if (!line.empty() && line.back() == '\r') line.pop_back();
      }
    }
    o << "<section class=\"protocol\" id=\"" << id << "\">\n<h2><code>" << html_escape(p.file)
      << "</code></h2>\n";
    if (!p.error.empty()) o << "<pre class=\"error\">" << html_escape(p.error) << "</pre>\n";
    if (!p.secrets.empty()) {
      o << "<table class=\"verdicts\">\n<thead><tr><th>secret</th><th>verdict</th></tr></thead>\n"
           "<tbody>\n";
      for (const SecretRow& s : p.secrets) {
        o << "<tr><td><code>" << html_escape(s.secret) << "</code></td><td><span class=\"verdict v-"
          << verdict_class(s.verdict) << "\">" << html_escape(s.verdict) << "</span>";
        for (const std::string& note : s.notes) o << "<div class=\"note\">" << html_escape(note) << "</div>";
        o << "</td></tr>\n";
      }
      o << "</tbody>\n</table>\n";
    }
    // Collected from all of this file's attacks while their charts are drawn, and read by the
    // source table afterwards, so the charts must come first.
    std::set<size_t> step_lines;
    for (size_t a = 0; a < p.attacks.size(); ++a) {
      const AttackChart& attack = p.attacks[a];
      const SequenceChart chart = sequence_chart("attack on " + attack.secret, attack.trace);
      for (const ChartRow& r : chart.rows) {
        // The same bounds as the link test in svg_chart, so a linked message leads to a row marked
        // as a step.
        if (r.line > 0 && r.line <= source.size()) step_lines.insert(r.line);
      }
      o << "<figure class=\"attack\" id=\"" << id << "-a" << a + 1 << "\">\n<figcaption>Attack on <code>"
        << html_escape(attack.secret) << "</code>: " << chart.messages()
        << (chart.messages() == 1 ? " message" : " messages")
        << " (click a message for its step)</figcaption>\n"
        << svg_chart(chart, id, source.size()) << "\n"
        << "<details><summary>the trace as text</summary><pre>" << html_escape(text_trace(chart))
        << "</pre></details>\n</figure>\n";
    }
    if (!source.empty()) {
      o << "<details open><summary>the specification (" << source.size()
        << (source.size() == 1 ? " line" : " lines") << ")</summary>\n<table class=\"source\">\n";
      for (size_t n = 1; n <= source.size(); ++n) {
        // The target of the links svg_chart writes with the same prefix. Numbers start at 1, hence
        // source[n - 1] below.
        const std::string line_id = id + "-L" + std::to_string(n);
        o << "<tr id=\"" << line_id << "\"" << (step_lines.count(n) ? " class=\"step\"" : "")
          << "><td class=\"ln\"><a href=\"#" << line_id << "\">" << n << "</a></td><td class=\"src\">"
          << html_escape(source[n - 1]) << "</td></tr>\n";
      }
      o << "</table>\n</details>\n";
    }
    o << "</section>\n";
  }
  o << "</body>\n</html>\n";
  return o.str();
}

}  // namespace velor::check
