// velor-check's report as one self-contained HTML page: a summary table of
// every file checked, then per file its verdicts, each attack drawn as a
// message sequence chart in inline SVG, and the file itself with line
// numbers. The page loads nothing: no script, no font, no image, no style
// sheet from elsewhere, and its content security policy forbids any.
#ifndef VELOR_CHECK_HTML_REPORT_H_
#define VELOR_CHECK_HTML_REPORT_H_

#include <string>
#include <string_view>
#include <vector>

#include "check/sequence_chart.h"

namespace velor::check {

// The verdict of one secret, as the text account words it: "proved",
// "proved (vacuously)", "attack", "not proved: REASON", "model does not run".
struct SecretRow {
  std::string secret;   // the secret's label ("nb")
  std::string verdict;
  // The lines the text account says below the verdict: a fresh value the
  // attack shares between sessions, the widening the verdict rests on.
  std::vector<std::string> notes = {};
};

// The attack found on one secret, as its trace.
struct AttackChart {
  std::string secret;  // the label of a SecretRow of the same file
  std::vector<TraceEvent> trace;
};

// Everything the page shows of one file checked. When `error` is not empty
// the file was not checked to the end (unreadable, refused, a syntax error):
// the page shows the text, verbatim and escaped, in place of the verdicts
// it lacks; `secrets` may still hold what was found before.
struct ProtocolReport {
  std::string file;         // as given on the command line
  std::string source_text;  // the file's bytes, "" when unreadable
  std::vector<SecretRow> secrets;
  std::vector<AttackChart> attacks;
  std::string error;
  double seconds = 0;  // the file's check, wall-clock
};

// The page for `reports`, in their order. Every text taken from them is
// escaped; element ids are made from positions only ("p2" is the second
// file, "p2-L17" line 17 of its source, "p2-a1" its first attack), so that
// no input can break the page. Each message arrow of a chart is an SVG
// group of class "arrow", linked to its step's line (when `where` names a
// line of the file). A pure function of `reports`.
std::string html_report(const std::vector<ProtocolReport>& reports);

// `text` for HTML text or an attribute value: & < > " ' as entities,
// control bytes other than tab and line feed shown escaped (\r, \x1b).
std::string html_escape(std::string_view text);

// The class name of a verdict's colour: "proved", "vacuous", "attack",
// "not-proved", "no-run", or "other".
std::string verdict_class(std::string_view verdict);

}  // namespace velor::check

#endif  // VELOR_CHECK_HTML_REPORT_H_
