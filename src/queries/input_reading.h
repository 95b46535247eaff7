// Reading a specification from a file or from standard input.
#ifndef VELOR_QUERIES_INPUT_READING_H_
#define VELOR_QUERIES_INPUT_READING_H_

#include <string>

#include "core/model.h"
#include "core/run_context.h"

namespace velor {

// regleExtraction: reads the whole specification, from standard input when
// `file_name` is empty and from the named file otherwise, and parses it with
// parse_specification (same results, side effects and failures). A file that
// cannot be opened or read is a generic failure carrying the system's reason.
ParseReturn read_specification(RunContext& ctx, const std::string& file_name);

// The whole content of the named file, or of standard input for "" (read as
// bytes, nothing translated). Throws the same generic failure.
std::string read_specification_text(const std::string& file_name);

}  // namespace velor

#endif  // VELOR_QUERIES_INPUT_READING_H_
