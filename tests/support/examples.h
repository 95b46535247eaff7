// The example specifications, for tests: the protocol library of examples/,
// the files that velor refuses or that cannot run by design in
// examples/refused/, and the performance cases of examples/large/.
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

// The path of a bundled example named by its file name ("sts_exp.if"),
// looked for in examples/, then examples/refused/; a name with a directory
// ("large/x.if") is relative to examples/.
inline std::filesystem::path example_path(const std::string& name) {
  const std::filesystem::path direct = examples_dir() / name;
  if (std::filesystem::exists(direct)) return direct;
  const std::filesystem::path refused = examples_dir() / "refused" / name;
  return std::filesystem::exists(refused) ? refused : direct;
}

// The text of an example, found as example_path finds it.
inline std::string example_text(const std::string& name) {
  return read_file(example_path(name));
}

// Every .if file of examples/ and examples/refused/ (the bundled examples
// without the performance cases of examples/large/), in path order.
inline std::vector<std::filesystem::path> bundled_examples() {
  std::vector<std::filesystem::path> out;
  for (const auto& dir : {examples_dir(), examples_dir() / "refused"}) {
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      if (e.is_regular_file() && e.path().extension() == ".if") out.push_back(e.path());
    }
  }
  std::sort(out.begin(), out.end());
  return out;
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
