// Whether a file a program would write is the file it reads, so that no
// program replaces its own input, whatever the path that names either.
#ifndef VELOR_DRIVER_SAME_FILE_H_
#define VELOR_DRIVER_SAME_FILE_H_

#include <string>

namespace velor {

// Whether `output` names an existing regular file that is the input
// `input` names: the same device and inode (symbolic links, /dev/stdin,
// /proc/self/fd/N and hard links all resolve to the file itself). An empty
// `input` is standard input (the file behind descriptor 0). False when
// either cannot be examined (a missing `output` is a new file), and for an
// `output` that is no regular file (a terminal, a pipe, /dev/null), which
// writing does not replace.
bool is_input_file(const std::string& input, const std::string& output);

}  // namespace velor

#endif  // VELOR_DRIVER_SAME_FILE_H_
