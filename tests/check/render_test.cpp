// The attack charts and the HTML report rendered by the real programs:
// Graphviz's dot reads the charts' dot text, and headless Chromium loads the
// page, which must raise no console message and draw one arrow per message
// of each trace. Each test is skipped, saying why, when its program is not
// installed (scripts/test installs both).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "check/chart_dot.h"
#include "check/html_report.h"
#include "check/report_fixture.h"
#include "support/binary_runner.h"

namespace velor::check {
namespace {

using testing::fixture_text;
using testing::lowe_trace;
using testing::sample_reports;
using velor::testing::read_file;
using velor::testing::ScratchDir;
using velor::testing::write_file;

size_t count(const std::string& text, const std::regex& re) {
  return static_cast<size_t>(
      std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator()));
}

// Runs `program` with `args` in `dir` under a processor-time bound (a
// guard against a hang); its standard output and error are in the result.
velor::testing::RunResult run_tool(const ScratchDir& dir, const std::string& program,
                                   const std::vector<std::string>& args) {
  velor::testing::ChildSetup setup;
  setup.cpu_seconds = 300;
  return dir.run_program(program, args, setup);
}

// A trace whose texts would break a page or a graph that forgot to escape,
// with a message a role sends itself and a place past the file's end.
std::vector<TraceEvent> hostile_trace() {
  return {
      {false, "srv(s)", "i", "</text><g class=\"arrow\">{K}_\"kas\"\\n", "step_<0>", "leak.if:2"},
      {true, "", "", "K & <K>", "decryption", ""},
      {false, "srv(s)", "srv(s)", "note to self: 'K'", "step_1", "leak.if:99"},
  };
}

std::vector<ProtocolReport> page_reports() {
  std::vector<ProtocolReport> reports = sample_reports();
  ProtocolReport leak;
  leak.file = "examples/leak.if";
  leak.source_text = "section rules:\nstep step_0 := ...\n";
  leak.secrets = {{"k", "attack"}};
  leak.attacks = {{"k", hostile_trace()}};
  reports.push_back(leak);
  return reports;
}

// --- dot -------------------------------------------------------------------

TEST(ChartDotRender, DotDrawsOneEdgeOfClassMessagePerMessage) {
  if (!velor::testing::on_path("dot")) {
    GTEST_SKIP() << "Graphviz dot is not installed (scripts/test installs graphviz)";
  }
  const struct {
    const char* name;
    std::vector<TraceEvent> trace;
    size_t messages;
  } cases[] = {
      {"lowe", lowe_trace(), 4},
      {"hostile", hostile_trace(), 2},
      {"empty", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_file(dir.path() / "chart.dot", chart_dot(sequence_chart("attack on nb", c.trace)));
    const velor::testing::RunResult dot = run_tool(dir, "dot", {"-Tsvg", "chart.dot", "-o", "chart.svg"});
    ASSERT_EQ(dot.status, 0) << dot.err;
    EXPECT_EQ(dot.err, "");
    const std::string svg = read_file(dir.path() / "chart.svg");
    EXPECT_EQ(count(svg, std::regex("class=\"edge message\"")), c.messages) << svg;
  }
}

// --- Chromium --------------------------------------------------------------

// The Chromium program: $VELOR_CHROMIUM, else chromium or chromium-browser
// on the PATH; "" when there is none.
std::string find_chromium() {
  if (const char* set = std::getenv("VELOR_CHROMIUM"); set && *set) return set;
  for (const char* name : {"chromium", "chromium-browser"}) {
    if (velor::testing::on_path(name)) {
      return name;
    }
  }
  return "";
}

// Chromium headless, with nothing that reaches the network at start, a
// fresh profile, and its console written to standard error. Root cannot
// run it sandboxed.
std::vector<std::string> chromium_arguments() {
  std::vector<std::string> args = {"--headless", "--disable-gpu", "--disable-quic",
                                   "--no-first-run", "--disable-background-networking",
                                   "--disable-component-update", "--disable-sync",
                                   "--user-data-dir=profile", "--enable-logging=stderr", "--v=0"};
  if (geteuid() == 0) args.push_back("--no-sandbox");
  return args;
}

// The console messages in Chromium's log.
std::vector<std::string> console_lines(const std::string& log) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < log.size()) {
    size_t nl = log.find('\n', start);
    if (nl == std::string::npos) nl = log.size();
    const std::string line = log.substr(start, nl - start);
    if (line.find(":CONSOLE") != std::string::npos) out.push_back(line);
    start = nl + 1;
  }
  return out;
}

class BrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    chromium_ = find_chromium();
    if (chromium_.empty()) {
      GTEST_SKIP() << "no chromium on the PATH and VELOR_CHROMIUM unset "
                      "(scripts/test installs Debian's chromium)";
    }
  }
  // Loads `page` and returns the document after it loaded; `log` gets
  // Chromium's standard error.
  std::string dump_dom(const std::string& page, std::string* log) {
    write_file(dir_.path() / "page.html", page);
    std::vector<std::string> args = chromium_arguments();
    args.push_back("--dump-dom");
    args.push_back("file://" + (dir_.path() / "page.html").string());
    const velor::testing::RunResult r = run_tool(dir_, chromium_, args);
    *log = r.err;
    EXPECT_EQ(r.status, 0) << *log;
    return r.out;
  }
  std::string chromium_;
  ScratchDir dir_;
};

// The console check sees what it looks for: a page that loads a remote image
// and calls a missing function gets console lines for both.
TEST_F(BrowserTest, ConsoleCheckSeesErrorsOfABrokenPage) {
  std::string log;
  dump_dom(
      "<!DOCTYPE html><html><head><meta http-equiv=\"Content-Security-Policy\" "
      "content=\"default-src 'none'; script-src 'unsafe-inline'\"></head><body>"
      "<img src=\"http://example.invalid/x.png\"><script>missing_function();</script>"
      "</body></html>",
      &log);
  const std::vector<std::string> lines = console_lines(log);
  ASSERT_EQ(lines.size(), 2u) << log;
  EXPECT_NE(lines[0].find("example.invalid"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("missing_function"), std::string::npos) << lines[1];
}

TEST_F(BrowserTest, ReportLoadsCleanlyAndDrawsOneArrowPerMessage) {
  const std::vector<ProtocolReport> reports = page_reports();
  std::string log;
  const std::string dom = dump_dom(html_report(reports), &log);
  EXPECT_EQ(console_lines(log), std::vector<std::string>{}) << log;
  ASSERT_NE(dom.find("</html>"), std::string::npos) << dom;

  // The charts in page order, each with its arrows, against the traces.
  std::vector<size_t> expected;
  for (const ProtocolReport& p : reports) {
    for (const AttackChart& a : p.attacks) expected.push_back(sequence_chart("", a.trace).messages());
  }
  std::vector<size_t> drawn;
  const std::regex arrow("<g class=\"arrow[ \"]");
  for (size_t at = dom.find("<svg"); at != std::string::npos; at = dom.find("<svg", at + 1)) {
    const size_t end = dom.find("</svg>", at);
    ASSERT_NE(end, std::string::npos);
    drawn.push_back(count(dom.substr(at, end - at), arrow));
  }
  EXPECT_EQ(drawn, expected);
  EXPECT_EQ(expected, (std::vector<size_t>{4, 2}));

  // Every link in the page leads to an element of the page.
  const std::regex href("href=\"#([^\"]*)\"");
  size_t links = 0;
  for (auto it = std::sregex_iterator(dom.begin(), dom.end(), href); it != std::sregex_iterator();
       ++it, ++links) {
    EXPECT_NE(dom.find("id=\"" + (*it)[1].str() + "\""), std::string::npos) << (*it)[0];
  }
  EXPECT_GT(links, 0u);
  // Nothing from the input became markup: no script element, one lane
  // header per lane, the hostile message as text.
  EXPECT_EQ(dom.find("<script"), std::string::npos);
  EXPECT_EQ(dom.find("<b>bold"), std::string::npos);
  EXPECT_NE(dom.find("&lt;/text&gt;&lt;g class=\"arrow\"&gt;"), std::string::npos);
}

// A picture of the page as a person sees it; $VELOR_REPORT_SCREENSHOT keeps
// a copy to look at.
TEST_F(BrowserTest, ScreenshotOfTheReport) {
  write_file(dir_.path() / "page.html", html_report(page_reports()));
  std::vector<std::string> args = chromium_arguments();
  args.insert(args.end(), {"--hide-scrollbars", "--window-size=1200,1600",
                           "--screenshot=" + (dir_.path() / "shot.png").string(),
                           "file://" + (dir_.path() / "page.html").string()});
  const velor::testing::RunResult r = run_tool(dir_, chromium_, args);
  const std::string log = r.err;
  ASSERT_EQ(r.status, 0) << log;
  EXPECT_EQ(console_lines(log), std::vector<std::string>{}) << log;
  const std::string png = read_file(dir_.path() / "shot.png");
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  if (const char* keep = std::getenv("VELOR_REPORT_SCREENSHOT"); keep && *keep) {
    write_file(keep, png);
  }
}

}  // namespace
}  // namespace velor::check
