// The velor-explain program: the command line and the runs.
#ifndef VELOR_EXPLAIN_EXPLAIN_COMMAND_H_
#define VELOR_EXPLAIN_EXPLAIN_COMMAND_H_

#include <iosfwd>
#include <string>
#include <vector>

namespace velor {

// Runs velor-explain with `args` (argument 0 included); see
// explain_options.h for the words. Each file is translated as velor does
// (on velor's large stack), without status files, and its account written
// on `out` (on `err` when the diagram goes to standard output); several
// files end with a table of their outcomes. Returns 0 when every file
// translates, 1 when one does not, 2 for a wrong command line (reason and
// a hint on `err`) or a diagram that cannot be written, would replace the
// specification or has no execution to show (reason on `err`).
int run_explain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace velor

#endif  // VELOR_EXPLAIN_EXPLAIN_COMMAND_H_
