#include "driver/input_reading.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/failure.h"

namespace velor {

namespace {

std::string source_name(const std::string& file_name) {
  return file_name.empty() ? std::string("standard input") : file_name;
}

std::string reason(const std::string& file_name, int err) {
  return source_name(file_name) + ": " + std::strerror(err != 0 ? err : EIO);
}

[[noreturn]] void too_large(const std::string& file_name, size_t max_bytes) {
  throw Failure(FailureKind::SpecificationTooLarge,
                source_name(file_name) + ": more than " + std::to_string(max_bytes) + " bytes");
}

// Appends `got` bytes of `buffer` to `text`, refusing them when the text
// would then hold more than max_bytes.
void append_capped(std::string& text, const char* buffer, size_t got, size_t max_bytes,
                   const std::string& file_name) {
  if (got > max_bytes - text.size()) too_large(file_name, max_bytes);
  text.append(buffer, got);
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

std::string read_file(const std::string& file_name, size_t max_bytes) {
  errno = 0;
  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(file_name.c_str(), "rb"));
  if (!f) throw failure(reason(file_name, errno));
  std::string text;
  // A regular file's size refuses it before any reading and sizes the text;
  // the reading still goes on to the end of the file, which may have grown.
  struct stat st {};
  if (::fstat(::fileno(f.get()), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    if (static_cast<unsigned long long>(st.st_size) > max_bytes) too_large(file_name, max_bytes);
    text.reserve(static_cast<size_t>(st.st_size));
  }
  char buffer[1 << 16];
  for (;;) {
    errno = 0;
    size_t got = std::fread(buffer, 1, sizeof buffer, f.get());
    append_capped(text, buffer, got, max_bytes, file_name);
    if (got < sizeof buffer) {
      if (std::ferror(f.get())) throw failure(reason(file_name, errno));
      break;
    }
  }
  return text;
}

// Read from descriptor 0 itself, not through std::cin: a program that reads
// its specification there need not set up the standard C++ streams. The
// reading ends at the end of the input or at an error of the system.
std::string read_standard_input(size_t max_bytes) {
  std::string text;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    append_capped(text, buffer, static_cast<size_t>(got), max_bytes, "");
  }
  return text;
}

}  // namespace

std::string read_specification_text(const std::string& file_name, size_t max_bytes) {
  return file_name.empty() ? read_standard_input(max_bytes) : read_file(file_name, max_bytes);
}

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
    const std::string prefix = source_name(file) + ": ";
    if (reason.compare(0, prefix.size(), prefix) == 0) reason.erase(0, prefix.size());
    r.reason = reason;
    return r;
  }
}

}  // namespace velor
