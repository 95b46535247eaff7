/*
 * Reads a specification into one string, from a named file or from standard input when the name is
 * empty, and hands it to the parser. Files go through C stdio so that a failed open or read can be
 * reported with the system's reason. Standard input is taken straight from the stream buffer of
 * std::cin.
 */
#include "queries/input_reading.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <system_error>

#include "core/failure.h"
#include "frontend/parser.h"

namespace velor {

namespace {

// Falls back to EIO when errno was left at 0, so that the message does not give the text for
// success.
std::string reason(const std::string& file_name, int err) {
  return (file_name.empty() ? std::string("standard input") : file_name) + ": " +
         std::strerror(err != 0 ? err : EIO);
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

std::string read_file(const std::string& file_name) {
  // Cleared so that an error left by an earlier call is not reported as this one's.
  errno = 0;
  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(file_name.c_str(), "rb"));
  if (!f) throw failure(reason(file_name, errno));
  std::string text;
  // The size is a hint only: the reading goes on to the end of the file.
  std::error_code size_error;
  // The overload with an error code does not throw: where no size can be had, the reservation is
  // just skipped.
  const auto size = std::filesystem::file_size(file_name, size_error);
  if (!size_error && size < (uintmax_t{1} << 40)) text.reserve(static_cast<size_t>(size));
  char buffer[1 << 16];
  for (;;) {
    errno = 0;
    size_t got = std::fread(buffer, 1, sizeof buffer, f.get());
    text.append(buffer, got);
    // A short count means the end or an error, and ferror tells which. A file of exactly 65536
    // bytes takes a second read that returns 0.
    if (got < sizeof buffer) {
      if (std::ferror(f.get())) throw failure(reason(file_name, errno));
      break;
    }
  }
  return text;
}

std::string read_standard_input() {
  std::streambuf* in = std::cin.rdbuf();
  std::string text;
  if (in == nullptr) return text;
  char buffer[1 << 16];
  for (;;) {
    std::streamsize got = in->sgetn(buffer, sizeof buffer);
    // Unlike in read_file, a short count does not end the loop; only a read that yields nothing
    // does.
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  return text;
}

}  // namespace

std::string read_specification_text(const std::string& file_name) {
  return file_name.empty() ? read_standard_input() : read_file(file_name);
}

ParseReturn read_specification(RunContext& ctx, const std::string& file_name) {
  std::string text = read_specification_text(file_name);
  return parse_specification(ctx, text);
}

}  // namespace velor
