// Reading a specification for velor-check and velor-explain, with the
// system's reason when it cannot be read.
#ifndef VELOR_DIAGNOSTICS_SOURCE_READING_H_
#define VELOR_DIAGNOSTICS_SOURCE_READING_H_

#include <optional>
#include <string>

namespace velor {

struct SourceRead {
  bool readable = false;
  std::string text;    // readable: the whole text
  std::string reason;  // not readable: the system's ("No such file or directory")
};

// Reads `file` as velor does ("" is standard input). Returns nothing when
// the reading fails for another reason than the system's (a text larger
// than velor reads): the caller lets the translation report it as velor does.
std::optional<SourceRead> read_source(const std::string& file);

}  // namespace velor

#endif  // VELOR_DIAGNOSTICS_SOURCE_READING_H_
