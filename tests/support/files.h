// Reading and writing whole files in tests, and quoting a word for the shell.
#ifndef VELOR_TESTS_SUPPORT_FILES_H_
#define VELOR_TESTS_SUPPORT_FILES_H_

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace velor::testing {

// The bytes of a file; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::optional<std::string> read_if_exists(const std::filesystem::path& p) {
  if (!std::filesystem::exists(p)) return std::nullopt;
  return read_file(p);
}

inline void write_file(const std::filesystem::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// Shell-quotes one word.
inline std::string quote(const std::string& w) {
  std::string q = "'";
  for (char c : w) {
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

}  // namespace velor::testing

#endif  // VELOR_TESTS_SUPPORT_FILES_H_
