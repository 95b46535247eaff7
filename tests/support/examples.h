// The example specifications of examples/ (and examples/large/), for tests.
#ifndef VELOR_TESTS_SUPPORT_EXAMPLES_H_
#define VELOR_TESTS_SUPPORT_EXAMPLES_H_

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"

namespace velor::testing {

// The repository's directory of example specifications.
inline std::filesystem::path examples_dir() {
  return std::filesystem::path(VELOR_SOURCE_DIR) / "examples";
}

// The text of an example; `name` is relative to examples/ ("large/x.if").
inline std::string example_text(const std::string& name) {
  return read_file(examples_dir() / name);
}

// Every .if file below examples/, in path order.
inline std::vector<std::filesystem::path> example_files() {
  std::vector<std::filesystem::path> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(examples_dir())) {
    if (e.is_regular_file() && e.path().extension() == ".if") out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace velor::testing

#endif  // VELOR_TESTS_SUPPORT_EXAMPLES_H_
