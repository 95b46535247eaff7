// The velor-explain program: the command line and the run.
#ifndef VELOR_EXPLAIN_EXPLAIN_COMMAND_H_
#define VELOR_EXPLAIN_EXPLAIN_COMMAND_H_

#include <iosfwd>
#include <string>
#include <vector>

namespace velor {

// The usage text of velor-explain; `program` is argument 0.
std::string explain_usage(const std::string& program);

// Runs velor-explain with `args` (argument 0 included):
//   velor-explain --help                         the usage on `out`, status 0
//   velor-explain [--dot OUT.dot] [velor options] FILE
// translates FILE as velor does, with the same options (--output is accepted
// and ignored: no status file is written), and writes the explanation on
// `out`; with --dot, also the diagram of the honest execution into OUT.dot.
// Returns 0 when the translation succeeds, 1 when it does not, 2 for a
// wrong command line (usage on `err`) or a diagram that cannot be written or
// has no execution to show (reason on `err`).
int run_explain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace velor

#endif  // VELOR_EXPLAIN_EXPLAIN_COMMAND_H_
