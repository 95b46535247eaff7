#include "check/html_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "check/report_fixture.h"

namespace velor::check {
namespace {

using testing::nspk_report;
using testing::sample_reports;

size_t count(const std::string& text, const std::string& pattern) {
  const std::regex re(pattern);
  return static_cast<size_t>(
      std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator()));
}

// The part of `page` from the first `from` to the next `to` after it.
std::string between(const std::string& page, const std::string& from, const std::string& to) {
  const size_t a = page.find(from);
  if (a == std::string::npos) return "";
  const size_t b = page.find(to, a);
  return page.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

TEST(HtmlEscape, EntitiesAndControlBytes) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain {Na(a,i), a}_ki", "plain {Na(a,i), a}_ki"},
      {"<script>alert('x')</script>", "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
      {"a & \"b\"", "a &amp; &quot;b&quot;"},
      {"&amp;", "&amp;amp;"},
      {"tab\tand\nline", "tab\tand\nline"},
      {"cr\r esc\x1b del\x7f", "cr\\r esc\\x1b del\\x7f"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const auto& c : cases) EXPECT_EQ(html_escape(c.in), c.out) << c.in;
  EXPECT_EQ(html_escape(std::string("nul\0byte", 8)), "nul\\x00byte");
}

TEST(HtmlReport, VerdictColoursByKind) {
  const struct {
    const char* verdict;
    const char* cls;
  } cases[] = {
      {"proved", "proved"},
      {"proved (vacuously)", "vacuous"},
      {"attack", "attack"},
      {"not proved: the search stopped after 10000 configurations", "not-proved"},
      {"model does not run", "no-run"},
      {"", "other"},
      {"inconclusive", "other"},
  };
  for (const auto& c : cases) EXPECT_EQ(verdict_class(c.verdict), c.cls) << c.verdict;
}

// The summary has one row per secret (and one for a file with an error or
// without secrets), the file and its time once, and links from each attack
// verdict to its chart.
TEST(HtmlReport, SummaryTable) {
  std::vector<ProtocolReport> reports = sample_reports();
  ProtocolReport empty;
  empty.file = "none.if";
  reports.push_back(empty);
  const std::string page = html_report(reports);
  const std::string summary = between(page, "<table class=\"summary\">", "</table>");
  EXPECT_EQ(count(summary, "<tr>"), 1u + 2 + 2 + 2 + 1 + 1);
  EXPECT_EQ(count(summary, "rowspan=\"2\""), 3u * 2);
  EXPECT_EQ(count(summary, "<td class=\"time\""), reports.size());
  EXPECT_NE(summary.find("<td class=\"time\" rowspan=\"2\">0.04 s</td>"), std::string::npos);
  EXPECT_NE(summary.find("<span class=\"verdict v-attack\">attack</span> <a href=\"#p1-a1\">trace"),
            std::string::npos);
  EXPECT_EQ(count(summary, ">trace</a>"), 1u);
  EXPECT_NE(summary.find("<span class=\"verdict v-no-run\">model does not run</span>"),
            std::string::npos);
  EXPECT_NE(summary.find("no secret to check"), std::string::npos);
  // The error's first line only; the whole text is in the file's section.
  EXPECT_NE(summary.find("not checked</span> examples/refused/x.if:2:6: unexpected"),
            std::string::npos);
  EXPECT_EQ(summary.find("       ^"), std::string::npos);
  EXPECT_NE(page.find("<p class=\"totals\">5 files, 6 secrets: <span class=\"verdict v-proved\">2 "
                      "proved</span> <span class=\"verdict v-vacuous\">1 proved vacuously</span> "
                      "<span class=\"verdict v-attack\">1 attack</span> <span class=\"verdict "
                      "v-not-proved\">1 not proved</span> <span class=\"verdict v-no-run\">1 model "
                      "does not run</span> <span class=\"verdict v-error\">1 not checked</span></p>"),
            std::string::npos)
      << page.substr(0, 4000);
}

// Each source line has its anchor, each arrow links to its step's line, the
// lines of the attack's steps are marked.
TEST(HtmlReport, ChartArrowsLinkToTheirLines) {
  const ProtocolReport p = nspk_report();
  const std::string page = html_report({p});
  EXPECT_EQ(count(page, "<tr id=\"p1-L[0-9]+\""), 25u);
  EXPECT_NE(page.find("<tr id=\"p1-L25\"><td class=\"ln\"><a href=\"#p1-L25\">25</a></td>"),
            std::string::npos);
  const std::string svg = between(page, "<svg", "</svg>");
  EXPECT_EQ(count(svg, "<g class=\"arrow[ \"]"), 4u);
  EXPECT_EQ(count(svg, "<g class=\"arrow from-intruder\""), 1u);
  EXPECT_EQ(count(svg, "<g class=\"deduction\">"), 3u);
  EXPECT_EQ(count(svg, "<g class=\"lane[ \"]"), 3u);
  std::vector<std::string> targets;
  const std::regex href("<a href=\"#([^\"]+)\">");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), href); it != std::sregex_iterator();
       ++it) {
    targets.push_back((*it)[1]);
  }
  EXPECT_EQ(targets, (std::vector<std::string>{"p1-L20", "p1-L21", "p1-L21", "p1-L22"}));
  for (const char* line : {"20", "21", "22"}) {
    EXPECT_NE(page.find("<tr id=\"p1-L" + std::string(line) + "\" class=\"step\">"),
              std::string::npos);
  }
  EXPECT_EQ(count(page, "class=\"step\""), 3u);
  EXPECT_NE(svg.find(">i (intruder)<"), std::string::npos);
  EXPECT_NE(svg.find(">2. {Na(a,i), a}_kb<"), std::string::npos);
  EXPECT_NE(svg.find(">i as a, step_1, line 21<"), std::string::npos);
  EXPECT_NE(page.find("2. i(a) -&gt; bob(b) : {Na(a,i), a}_kb    step_1, pk_three_sessions.if:21"),
            std::string::npos);
}

// A chart of more than ten events names its lanes at the foot as well.
TEST(HtmlReport, LongChartNamesItsLanesAtTheFoot) {
  for (const size_t events : {10u, 11u}) {
    SCOPED_TRACE(events);
    ProtocolReport p;
    p.file = "x.if";
    p.attacks = {{"k", std::vector<TraceEvent>(events, {false, "a(a)", "i", "m", "", ""})}};
    const std::string svg = between(html_report({p}), "<svg", "</svg>");
    EXPECT_EQ(count(svg, "<g class=\"arrow[ \"]"), events);
    EXPECT_EQ(count(svg, "<g class=\"lane[ \"]"), 2u);
    EXPECT_EQ(count(svg, "<g class=\"lane-foot[ \"]"), events > 10 ? 2u : 0u);
  }
}

// A place that names no line of the file (past its end, no line, no source
// text) draws the arrow without a link.
TEST(HtmlReport, ArrowWithoutALineOfTheFileIsNotLinked) {
  const struct {
    const char* name;
    std::string source, where;
  } cases[] = {
      {"past the end", "one\ntwo\n", "x.if:3"},
      {"no line", "one\n", "x.if"},
      {"no source", "", "x.if:1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProtocolReport p;
    p.file = "x.if";
    p.source_text = c.source;
    p.secrets = {{"k", "attack"}};
    p.attacks = {{"k", {{false, "a(a)", "i", "k", "step_0", c.where}}}};
    const std::string svg = between(html_report({p}), "<svg", "</svg>");
    EXPECT_EQ(count(svg, "<g class=\"arrow[ \"]"), 1u);
    EXPECT_EQ(svg.find("<a "), std::string::npos) << svg;
  }
}

// A long message is wrapped into lines of the arrow's width that together
// give it back whole, cut within a word only when the word is longer than
// a line.
TEST(HtmlReport, LongMessagesWrapWithoutLoss) {
  const struct {
    const char* name;
    std::string message;
  } cases[] = {
      {"one long word", std::string(700, 'x')},
      {"many words", [] {
         std::string m;
         for (int k = 0; k < 60; ++k) m += "{Na(a,i), Nb(b,a)}_k" + std::to_string(k) + " ";
         return m + "end";
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProtocolReport p;
    p.file = "x.if";
    p.attacks = {{"k", {{false, "a(a)", "b(b)", c.message, "", ""}}}};
    const std::string msg = between(html_report({p}), "<text class=\"msg\"", "</text>");
    std::vector<std::string> lines;
    const std::regex tspan("<tspan[^>]*>([^<]*)</tspan>");
    for (auto it = std::sregex_iterator(msg.begin(), msg.end(), tspan);
         it != std::sregex_iterator(); ++it) {
      lines.push_back((*it)[1]);
    }
    ASSERT_GT(lines.size(), 3u);
    // The lines, in order, are the label but for the spaces at their ends.
    const std::string label = "1. " + c.message;
    auto no_spaces = [](std::string t) {
      t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
      return t;
    };
    std::string joined;
    size_t widest = 0, at = 0;
    for (const std::string& l : lines) {
      widest = std::max(widest, l.size());
      joined += l;
      at = label.find(l, at);
      ASSERT_NE(at, std::string::npos) << l;
    }
    EXPECT_EQ(no_spaces(joined), no_spaces(label));
    EXPECT_LE(widest, 50u);  // the widest lane gap over 12 px characters
  }
}

// Nothing from the input becomes markup, and the page loads nothing from
// elsewhere.
TEST(HtmlReport, InputIsEscapedAndThePageSelfContained) {
  const std::string page = html_report(sample_reports());
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  EXPECT_EQ(page.find("<i>"), std::string::npos);
  EXPECT_EQ(page.find('\x1b'), std::string::npos);
  EXPECT_EQ(page.find('\r'), std::string::npos);
  EXPECT_NE(page.find("<code>examples/refused/&lt;b&gt;bold&lt;/b&gt; &amp; &quot;quoted&quot;.if"),
            std::string::npos);
  EXPECT_NE(page.find("<pre class=\"error\">examples/refused/x.if:2:6: unexpected "
                      "&#39;&lt;script&gt;alert(&quot;error&quot;)&lt;/script&gt;&#39;\n"
                      "  step \\x1b[31m\n       ^</pre>"),
            std::string::npos);
  EXPECT_NE(page.find("<td class=\"src\">step \\x1b[31m &amp; &lt;i&gt;x&lt;/i&gt;</td>"),
            std::string::npos);
  // A CR LF line end is a line end, not a character of the line.
  EXPECT_NE(page.find("=[exists Na]=&gt; state_A(A,B,1)</td>"), std::string::npos);
  for (const char* outside : {"http:", "https:", "src=", "<link", "url(", "@import", "<img",
                              "<iframe", "<object", "<embed"}) {
    EXPECT_EQ(page.find(outside), std::string::npos) << outside;
  }
  EXPECT_NE(page.find("content=\"default-src 'none'; style-src 'unsafe-inline'\""),
            std::string::npos);
}

TEST(HtmlReport, NoFileIsAPageWithAnEmptySummary) {
  const std::string page = html_report({});
  EXPECT_NE(page.find("<p class=\"totals\">0 files, 0 secrets</p>"), std::string::npos);
  EXPECT_EQ(count(page, "<tr>"), 1u);  // the header
  EXPECT_EQ(page.find("<section"), std::string::npos);
  EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");
}

}  // namespace
}  // namespace velor::check
