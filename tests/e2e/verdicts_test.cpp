// The protocol library's verdicts end to end: the built velor-check on every
// specification of examples/, held to the table of
// examples/expected/verdicts.md (the literature's verdict of each secret item
// for the sessions its file models, or, for a known imprecision of the
// checker, the verdict it gives instead and why).
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "explain/json_reader.h"
#include "support/binary_runner.h"

namespace velor {
namespace {

namespace fs = std::filesystem;
using testing::Json;
using testing::JsonReader;
using testing::read_file;
using testing::ScratchDir;

struct Row {
  std::string file, label, step, truth, seen, reason;
  int line = 0;
  // What velor-check must say: the truth, or the recorded imprecision.
  const std::string& expected() const { return seen.empty() ? truth : seen; }
};

std::string trimmed(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

fs::path table_path() { return testing::examples_dir() / "expected" / "verdicts.md"; }

// The rows of the table: the lines "| file | label | step | truth | seen |
// reason |" after the header and its rule line.
std::vector<Row> table() {
  std::vector<Row> rows;
  std::istringstream in(read_file(table_path()));
  std::string line;
  int number = 0;
  bool header_seen = false;
  while (std::getline(in, line)) {
    ++number;
    if (line.rfind("|", 0) != 0) continue;
    std::vector<std::string> cells;
    std::istringstream cut(line.substr(1));
    std::string cell;
    while (std::getline(cut, cell, '|')) cells.push_back(trimmed(cell));
    if (!header_seen) {
      header_seen = true;
      EXPECT_EQ(cells, (std::vector<std::string>{"file", "label", "step", "truth", "seen", "reason"}))
          << "verdicts.md:" << number;
      continue;
    }
    if (!cells.empty() && cells[0].find_first_not_of("-") == std::string::npos) continue;
    if (cells.size() != 6) {
      ADD_FAILURE() << "verdicts.md:" << number << ": " << cells.size() << " cells, not 6";
      continue;
    }
    rows.push_back({cells[0], cells[1], cells[2], cells[3], cells[4], cells[5], number});
  }
  return rows;
}

// The verdict of a JSON secret item, reduced to its name ("proved (vacuously)"
// is "proved").
std::string verdict_name(const std::string& v) {
  for (const char* name : {"proved", "attack", "not proved", "model does not run"}) {
    if (v.rfind(name, 0) == 0) return name;
  }
  return v;
}

// velor-check --json on a library file, from a scratch directory, with its
// processor time bounded.
testing::RunResult check_json(const ScratchDir& dir, const fs::path& spec) {
  testing::ChildSetup setup;
  setup.cpu_seconds = 120;
  return dir.run_program(VELOR_CHECK_BINARY, {"--json", spec.string()}, setup);
}

// The table is well formed and complete: every library file has its rows,
// every row names a library file, a truth is proved or attack, a recorded
// imprecision differs from the truth and says why; and velor translates every
// library file (status OK, so its honest execution fires every step).
TEST(LibraryVerdicts, TableCoversEveryLibraryFile) {
  const std::vector<Row> rows = table();
  ASSERT_FALSE(rows.empty());
  std::set<std::string> files_in_table;
  std::set<std::string> keys;
  for (const Row& r : rows) {
    SCOPED_TRACE("verdicts.md:" + std::to_string(r.line));
    files_in_table.insert(r.file);
    EXPECT_TRUE(keys.insert(r.file + " " + r.label + " " + r.step).second) << "repeated row";
    EXPECT_TRUE(r.truth == "proved" || r.truth == "attack") << r.truth;
    EXPECT_TRUE(fs::exists(testing::examples_dir() / r.file)) << r.file;
    if (!r.seen.empty()) {
      EXPECT_NE(r.seen, r.truth);
      EXPECT_TRUE(r.seen == "proved" || r.seen == "attack" || r.seen == "not proved" ||
                  r.seen == "model does not run")
          << r.seen;
      EXPECT_FALSE(r.reason.empty()) << "a known imprecision says why";
    } else {
      EXPECT_TRUE(r.reason.empty()) << "a reason belongs to a known imprecision";
    }
  }
  size_t library_files = 0;
  for (const auto& e : fs::directory_iterator(testing::examples_dir())) {
    if (e.path().extension() != ".if") continue;
    ++library_files;
    const std::string name = e.path().filename().string();
    SCOPED_TRACE(name);
    EXPECT_TRUE(files_in_table.count(name)) << "a library file without expected verdicts";
    ScratchDir dir;
    dir.run({e.path().string()});
    EXPECT_EQ(testing::read_if_exists(dir.path() / "translator_status.txt").value_or(""), "OK");
  }
  EXPECT_EQ(library_files, files_in_table.size());
}

// Each library file's secret items are the table's rows for it, and each gets
// its expected verdict; the exit status is that of the worst of them.
TEST(LibraryVerdicts, EachSecretGetsItsExpectedVerdict) {
  std::map<std::string, std::vector<Row>> by_file;
  for (const Row& r : table()) by_file[r.file].push_back(r);
  for (const auto& [file, rows] : by_file) {
    SCOPED_TRACE(file);
    ScratchDir dir;
    const testing::RunResult run = check_json(dir, testing::examples_dir() / file);
    const std::optional<Json> doc = JsonReader::read(run.out);
    ASSERT_TRUE(doc.has_value()) << run.out << run.err;
    std::map<std::string, std::string> seen;  // "label step" -> verdict
    for (const Json& item : (*doc)["secrets"].array) {
      const std::string key = item["label"].string + " " + item["step"].string;
      EXPECT_TRUE(seen.emplace(key, verdict_name(item["verdict"].string)).second)
          << "two secret items " << key;
    }
    std::set<std::string> in_table;
    bool any_attack = false, all_proved = true;
    for (const Row& r : rows) {
      const std::string key = r.label + " " + r.step;
      in_table.insert(key);
      const auto it = seen.find(key);
      if (it == seen.end()) {
        ADD_FAILURE() << "verdicts.md:" << r.line << ": velor-check gives no secret " << key;
        continue;
      }
      any_attack = any_attack || r.expected() == "attack";
      all_proved = all_proved && r.expected() == "proved";
      if (!r.seen.empty()) {
        std::cout << "known imprecision: " << file << " " << key << " is " << r.seen
                  << ", the truth is " << r.truth << ": " << r.reason << "\n";
      }
      if (it->second == r.expected()) continue;
      const std::string where = "verdicts.md:" + std::to_string(r.line) + ": " + key + ": ";
      if (it->second == "proved" && r.truth == "attack") {
        ADD_FAILURE() << where << "proved, but the literature has an attack: a false proof";
      } else if (!r.seen.empty() && it->second == r.truth) {
        ADD_FAILURE() << where << "velor-check now gives the truth (" << r.truth
                      << "): the known imprecision is gone, empty its seen and reason cells";
      } else {
        ADD_FAILURE() << where << "velor-check gives \"" << it->second << "\", the table expects \""
                      << r.expected() << "\"" << (r.seen.empty() ? "" : " (a known imprecision)");
      }
    }
    for (const auto& [key, verdict] : seen) {
      EXPECT_TRUE(in_table.count(key)) << "secret " << key << " (" << verdict
                                       << ") has no row in verdicts.md";
    }
    // Exit status 0: every item proved; 1: some item has an attack; 3: otherwise.
    EXPECT_EQ(run.status, any_attack ? 1 : all_proved ? 0 : 3) << run.err;
  }
}

}  // namespace
}  // namespace velor
