/*
 * Turns a reading of a specification into a value: its text, the reason of a Generic failure, or
 * nothing for another Failure kind.
 */
#include "diagnostics/source_reading.h"

#include "core/failure.h"
#include "queries/input_reading.h"

namespace velor {

std::optional<SourceRead> read_source(const std::string& file) {
  SourceRead r;
  try {
    r.text = read_specification_text(file);
    r.readable = true;
    return r;
  } catch (const Failure& f) {
    if (f.kind() != FailureKind::Generic) return std::nullopt;
    // The text is "FILE: reason".
    std::string reason = f.text();
    const std::string prefix = (file.empty() ? std::string("standard input") : file) + ": ";
    // A text without the expected prefix is kept whole as the reason.
    if (reason.compare(0, prefix.size(), prefix) == 0) reason.erase(0, prefix.size());
    r.reason = reason;
    return r;
  }
}

}  // namespace velor
