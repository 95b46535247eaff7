// Reading a specification from a file or from standard input.
#ifndef VELOR_QUERIES_INPUT_READING_H_
#define VELOR_QUERIES_INPUT_READING_H_

#include <cstddef>
#include <string>

#include "core/model.h"
#include "core/run_context.h"

namespace velor {

// The largest specification a run reads: 256 MiB. A larger one (a file of
// that size, /dev/zero, a standard input that never ends) is refused with
// Utilities.SpecificationTooLarge before it is held whole, so reading never
// takes more than this much memory. The largest specifications met in
// practice are a few megabytes.
inline constexpr size_t kMaxSpecificationBytes = size_t{256} << 20;

// Reads the whole specification, from standard input when
// `file_name` is empty and from the named file otherwise, and parses it with
// parse_specification (same results, side effects and failures). A file that
// cannot be opened or read is a generic failure carrying the system's reason.
ParseReturn read_specification(RunContext& ctx, const std::string& file_name);

// The whole content of the named file, or of standard input for "" (read as
// bytes, nothing translated). Throws the same generic failure, and
// Utilities.SpecificationTooLarge once the content is found to hold more
// than `max_bytes` bytes: a regular file by its size, before any byte is
// read; anything else (a device, a pipe, standard input) after reading
// max_bytes + 1 bytes at most.
std::string read_specification_text(const std::string& file_name,
                                    size_t max_bytes = kMaxSpecificationBytes);

}  // namespace velor

#endif  // VELOR_QUERIES_INPUT_READING_H_
