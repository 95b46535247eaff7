// The velor-check program: its command line, the run, and the one place
// where failures become messages and exit statuses.
#ifndef VELOR_CHECK_CHECK_COMMAND_H_
#define VELOR_CHECK_CHECK_COMMAND_H_

#include <iosfwd>
#include <string>
#include <vector>

namespace velor::check {

// Runs velor-check with `args` (argument 0 included):
//   velor-check [options] FILE.if... | DIRECTORY...
//   velor-check [check options] --input FILE.timbuk
// (see check_options.h; several files or a directory: library_runner.h)
// Writes the account on `out` (text, or JSON with --json), the usage and
// errors on `err`, and the progress line on `err` when `progress` is set.
// Returns 0 when every secret is proved, 1 when one is not proved or the
// run is inconclusive, 2 for a wrong command line or an unreadable or
// ill-formed input; for several files, library_status of theirs.
int run_check(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              bool progress = false);

}  // namespace velor::check

#endif  // VELOR_CHECK_CHECK_COMMAND_H_
