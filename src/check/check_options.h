// The command line of velor-check.
#ifndef VELOR_CHECK_CHECK_OPTIONS_H_
#define VELOR_CHECK_CHECK_OPTIONS_H_

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "check/attack_search.h"
#include "check/completion.h"
#include "core/run_context.h"

namespace velor::check {

struct CheckOptions {
  enum class Action { Run, Help, Version, Wrong };
  Action action = Action::Run;
  // Action::Wrong: what is wrong, one line ("unknown option --jsn; did you
  // mean --json?").
  std::string error;
  // The specifications and directories, in the order given; "-" is
  // standard input.
  std::vector<std::string> files;
  bool json = false;
  bool has_dot = false;
  std::string dot_file;
  // --dot-secret LABEL: only the attack on that secret is drawn.
  std::optional<std::string> dot_secret;
  // --html OUT: the report as one self-contained page.
  std::optional<std::string> html_file;
  // --input FILE.timbuk: a completion-tool input instead of specifications.
  std::optional<std::string> input;
  Limits limits;
  // The concrete search's bounds: --search-configurations N,
  // --search-firings N, --search-candidates N.
  SearchBounds search;
  // velor's options: --2AgentsOnly, --CoarserAbstractions, --prouve,
  // --output DIR (which also writes velor's status files into DIR).
  Options options;
  bool proof_mode = false;
  std::optional<std::string> output_directory;
  // -j N: files checked at once; 0 is the number of processors.
  size_t jobs = 0;
};

// Reads the words after argument 0. Options and files may come in any
// order; "--" ends the options, "-" is standard input. An option's value is
// the next word, or follows "=" in the same word (--timeout=5, -j4).
CheckOptions parse_check_options(const std::vector<std::string>& args);

// The help text (-h, --help); `program` is argument 0.
std::string check_usage(const std::string& program);

}  // namespace velor::check

#endif  // VELOR_CHECK_CHECK_OPTIONS_H_
