// Checking a protocol library in one command: every file in a child process
// of its own (the completion's memory and time bounds hold per process),
// several at once, their accounts printed in the order given, then a
// summary table, or one JSON document.
#ifndef VELOR_CHECK_LIBRARY_RUNNER_H_
#define VELOR_CHECK_LIBRARY_RUNNER_H_

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "check/trace_event.h"

namespace velor::check {

// One line of the summary: a secret's label and verdict, or "-" and what
// kept the file from a verdict.
struct SummaryRow {
  SummaryRow() = default;
  SummaryRow(std::string s, std::string v, std::vector<TraceEvent> t = {})
      : secret(std::move(s)), verdict(std::move(v)), trace(std::move(t)) {}
  std::string secret;
  std::string verdict;
  std::vector<TraceEvent> trace;  // an attack's run, for the HTML report
  std::vector<std::string> notes;  // what the verdict rests on, for the HTML report
};

// What one file's check gave.
struct FileOutcome {
  std::string file;
  int status = 0;
  std::string out, err;  // its account and its messages
  std::vector<SummaryRow> rows;
  double seconds = 0;  // wall-clock time of its process
};

// Checks one file: writes its account on `out`, its messages on `err`, adds
// its summary rows, returns its exit status.
using FileCheck = std::function<int(const std::string& file, std::ostream& out, std::ostream& err,
                                    std::vector<SummaryRow>* rows)>;

// The files that `arguments` name: a directory stands for its regular files
// ending in ".if", sorted by name; any other argument for itself.
// `empty_directories` receives the directories without such a file.
std::vector<std::string> library_files(const std::vector<std::string>& arguments,
                                       std::vector<std::string>* empty_directories);

// Runs `check` on every file, each in a child process, at most `jobs` at
// once (0: the number of processors), and returns the outcomes in the
// order of `files`. A child that ends without a result (killed by a
// signal, out of memory) gives status 3 and says how it ended. `ready`,
// when set, is called with each outcome in the order of `files` as soon as
// it and every one before it are known; it must leave no output buffered
// (a child started after it would inherit that buffer).
std::vector<FileOutcome> check_files(
    const std::vector<std::string>& files, size_t jobs, const FileCheck& check,
    const std::function<void(const FileOutcome&)>& ready = {});

// The exit status of several files: 1 when one has status 1; else 3 when
// one has status 3 or 2, unless every file has status 2 (then 2); else 0.
int library_status(const std::vector<FileOutcome>& outcomes);

// The summary table: file, secret, verdict, time; one line per secret.
std::string summary_table(const std::vector<FileOutcome>& outcomes);

// One JSON document: {"files":[{"file":..,"status":..,"seconds":..,
// "account":<the file's own JSON account, or null>,"messages":"..",
// "summary":[{"secret":..,"verdict":..}]}...],"status":N}.
std::string library_json(const std::vector<FileOutcome>& outcomes);

}  // namespace velor::check

#endif  // VELOR_CHECK_LIBRARY_RUNNER_H_
