// The run driver: command line, run sequence under one failure handler,
// inconclusive report and status files.
#ifndef VELOR_DRIVER_DRIVER_H_
#define VELOR_DRIVER_DRIVER_H_

#include <iosfwd>
#include <string>
#include <vector>

namespace velor {

// Runs one whole invocation in-process: `args` are the command-line words
// including argument 0. Writes the result text, usage text and parser
// rejections to `out`, the permitted diagnostics to `err`. Returns the exit
// status (0, 255 after a parser rejection, 2 when `out` fails or a status
// file cannot be written).
int run_velor(const std::vector<std::string>& args, std::ostream& out,
              std::ostream& err);

// main's body over the process's own descriptors: standard output checked
// (RunStreams: a DescriptorStream made on first use, the text written
// straight on descriptor 1 otherwise), SIGPIPE and SIGXFSZ ignored
// (prepare_process).
int run_main(int argc, char** argv);

}  // namespace velor

#endif  // VELOR_DRIVER_DRIVER_H_
