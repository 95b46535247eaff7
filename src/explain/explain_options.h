// The command line of velor-explain.
#ifndef VELOR_EXPLAIN_EXPLAIN_OPTIONS_H_
#define VELOR_EXPLAIN_EXPLAIN_OPTIONS_H_

#include <string>
#include <vector>

#include "core/run_context.h"

namespace velor {

struct ExplainOptions {
  enum class Action { Run, Help, Version, Wrong };
  Action action = Action::Run;
  // Action::Wrong: what is wrong, one line ("unknown option --verbose").
  std::string error;
  // The specifications, in the order given; "-" is standard input.
  std::vector<std::string> files;
  // --dot OUT: the diagram's file, "-" for standard output. Default: none.
  bool dot = false;
  std::string dot_file;
  // --json. Default: false.
  bool json = false;
  // --full: no listing is cut. Default: false.
  bool full = false;
  // --prouve. Default: false.
  bool proof_mode = false;
  Options options;
};

// Reads the words after argument 0. Options and file names may come in any
// order; "--" ends the options. --output DIR is accepted for velor's sake
// and has no effect.
ExplainOptions parse_explain_options(const std::vector<std::string>& args);

// The help text (-h, --help); `program` is argument 0.
std::string explain_usage(const std::string& program);

}  // namespace velor

#endif  // VELOR_EXPLAIN_EXPLAIN_OPTIONS_H_
