// Reading a specification from a file or from standard input: the programs
// read the text themselves and hand it to the translation run.
#ifndef VELOR_DRIVER_INPUT_READING_H_
#define VELOR_DRIVER_INPUT_READING_H_

#include <cstddef>
#include <optional>
#include <string>

namespace velor {

// The largest specification a run reads: 256 MiB. A larger one (a file of
// that size, /dev/zero, a standard input that never ends) is refused with
// Utilities.SpecificationTooLarge before it is held whole, so reading never
// takes more than this much memory. The largest specifications met in
// practice are a few megabytes.
inline constexpr size_t kMaxSpecificationBytes = size_t{256} << 20;

// The whole content of the named file, or of standard input for "" (read as
// bytes, nothing translated). A file that cannot be opened or read is a
// generic failure carrying "FILE: " and the system's reason ("standard
// input: ..." for ""); Utilities.SpecificationTooLarge once the content is found to hold more
// than `max_bytes` bytes: a regular file by its size, before any byte is
// read; anything else (a device, a pipe, standard input) after reading
// max_bytes + 1 bytes at most.
std::string read_specification_text(const std::string& file_name,
                                    size_t max_bytes = kMaxSpecificationBytes);

// The reading of velor-check and velor-explain, which explain an unreadable
// file themselves.
struct SourceRead {
  bool readable = false;
  std::string text;    // readable: the whole text
  std::string reason;  // not readable: the system's ("No such file or directory")
};

// Reads `file` as velor does ("" is standard input). Returns nothing when
// the reading fails for another reason than the system's (a text larger
// than velor reads): the caller lets its run report it as velor does.
std::optional<SourceRead> read_source(const std::string& file);

}  // namespace velor

#endif  // VELOR_DRIVER_INPUT_READING_H_
