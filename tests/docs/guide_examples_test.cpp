// Runs the built velor on every specification that the user documentation
// shows as a whole file, so that what the guide and the README promise stays
// what velor does.
//
// A fenced block whose info string is "if complete" is a specification that
// translates: exit status 0, OK in translator_status.txt, a text on standard
// output. A block "if refused" is one that velor refuses; the fenced block
// that follows it shows what the user sees: the COMMENTS section of the
// inconclusive report as it stands in VELOR_OUTPUT.txt, or, for a parser
// rejection (exit status 255, no status file), the line velor prints. The
// comparison ignores blanks at the ends of lines and empty lines at the end,
// which a reader cannot see either.
#include <gtest/gtest.h>

#include <sstream>

#include "support/binary_runner.h"

namespace velor {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::read_if_exists;
using testing::ScratchDir;

// The documents whose marked blocks are run, relative to the source tree.
const char* const kDocuments[] = {"doc/writing-if.md", "README.md"};

struct Block {
  int line = 0;  // of the opening fence
  std::string info, text;
};

struct Case {
  std::string document;
  int line = 0;
  bool refused = false;
  std::string spec, expected;
  std::string problem;  // a marking fault found while reading the document
};

std::vector<Block> fenced_blocks(const std::string& markdown) {
  std::vector<Block> blocks;
  std::istringstream in(markdown);
  std::string line;
  int n = 0;
  std::optional<Block> open;
  while (std::getline(in, line)) {
    ++n;
    if (line.rfind("```", 0) == 0) {
      if (open) {
        blocks.push_back(*open);
        open.reset();
      } else {
        open = Block{n, line.substr(3), ""};
      }
    } else if (open) {
      open->text += line + "\n";
    }
  }
  if (open) blocks.push_back(*open);  // unclosed: still run, the text shows it
  return blocks;
}

std::vector<Case> cases_of(const std::string& document) {
  std::vector<Case> out;
  const std::vector<Block> blocks =
      fenced_blocks(read_file(fs::path(VELOR_SOURCE_DIR) / document));
  for (size_t i = 0; i < blocks.size(); ++i) {
    const Block& b = blocks[i];
    if (b.info.rfind("if ", 0) != 0) continue;
    Case c{document, b.line, false, b.text, "", ""};
    if (b.info == "if refused") {
      c.refused = true;
      if (i + 1 < blocks.size() && blocks[i + 1].info == "text") {
        c.expected = blocks[i + 1].text;
      } else {
        c.problem = "a refused specification must be followed by a text block of what velor says";
      }
    } else if (b.info != "if complete") {
      c.problem = "unknown marking \"" + b.info + "\" (use \"if complete\" or \"if refused\")";
    }
    out.push_back(c);
  }
  return out;
}

std::vector<Case> all_cases() {
  std::vector<Case> out;
  for (const char* d : kDocuments) {
    for (Case& c : cases_of(d)) out.push_back(std::move(c));
  }
  return out;
}

// Lines without their trailing blanks, and without empty lines at the end.
std::string visible(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    line.erase(line.find_last_not_of(" \t") + 1);
    lines.push_back(line);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// The COMMENTS section of an inconclusive report: the lines after its header
// up to the blank line before STATISTICS.
std::string comments_of(const std::string& report) {
  const std::string head = "\nCOMMENTS\n";
  const size_t from = report.find(head);
  const size_t to = report.rfind("\n\nSTATISTICS\n");
  if (from == std::string::npos || to == std::string::npos || to < from) return "";
  return report.substr(from + head.size(), to - from - head.size());
}

// The documents show the default maintainer address; a build may set its own.
std::string with_contact(std::string text) {
  const std::string shown = "maintainer@velor.invalid";
  for (size_t at = text.find(shown); at != std::string::npos;
       at = text.find(shown, at + 1)) {
    text.replace(at, shown.size(), VELOR_CONTACT);
  }
  return text;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.document << ":" << c.line; }

class DocumentedSpecification : public ::testing::TestWithParam<Case> {};

TEST_P(DocumentedSpecification, VelorDoesWhatTheDocumentSays) {
  const Case& c = GetParam();
  SCOPED_TRACE(c.document + ":" + std::to_string(c.line));
  ASSERT_TRUE(c.problem.empty()) << c.problem;
  ScratchDir dir;
  fs::create_directories(dir.path() / "out");
  testing::write_file(dir.path() / "spec.if", c.spec);
  const auto r = dir.run_child({"--output", "out", "spec.if"});
  const auto status = read_if_exists(dir.path() / "out" / "translator_status.txt");
  if (!c.refused) {
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(status.value_or("(none)"), "OK")
        << read_if_exists(dir.path() / "out" / "VELOR_OUTPUT.txt").value_or(r.out);
    EXPECT_FALSE(r.out.empty());
    return;
  }
  const std::string expected = visible(with_contact(c.expected));
  if (r.status == 255) {
    EXPECT_FALSE(status.has_value()) << "a parser rejection writes no status file";
    EXPECT_EQ(visible(r.out), expected);
    return;
  }
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(status.value_or("(none)"), "NO");
  EXPECT_EQ(visible(comments_of(read_file(dir.path() / "out" / "VELOR_OUTPUT.txt"))),
            expected);
}

INSTANTIATE_TEST_SUITE_P(Docs, DocumentedSpecification, ::testing::ValuesIn(all_cases()),
                         [](const ::testing::TestParamInfo<Case>& i) {
                           std::string n = i.param.document + "_" +
                                           std::to_string(i.param.line);
                           for (char& ch : n) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return n;
                         });

// A marking typed wrong would take a block out of the run above without a
// word: each document must still show what it is expected to show.
TEST(DocumentedSpecifications, EachDocumentMarksItsExamples) {
  struct Want {
    const char* document;
    bool complete, refused;
  };
  for (const Want& w : {Want{"doc/writing-if.md", true, true}, Want{"README.md", true, false}}) {
    bool complete = false, refused = false;
    for (const Case& c : cases_of(w.document)) {
      (c.refused ? refused : complete) = true;
    }
    EXPECT_EQ(complete, w.complete) << w.document << ": a complete specification";
    EXPECT_EQ(refused, w.refused) << w.document << ": a refused specification";
  }
}

}  // namespace
}  // namespace velor
