// Runs the built velor binary in a fresh temporary directory and collects
// its standard output, standard error, exit status and files.
#ifndef VELOR_TESTS_SUPPORT_BINARY_RUNNER_H_
#define VELOR_TESTS_SUPPORT_BINARY_RUNNER_H_

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace velor::testing {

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
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out, err;
};

// A scratch directory removed at the end of the test.
class ScratchDir {
 public:
  ScratchDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("velor-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

  // Runs velor with `args` (argument 0 excluded) from this directory.
  // `stdin_text` feeds standard input.
  RunResult run(const std::vector<std::string>& args,
                const std::string& stdin_text = "") const {
    std::string cmd = "cd " + quote(path_.string()) + " && " + quote(VELOR_BINARY);
    for (const auto& a : args) cmd += " " + quote(a);
    write_file(path_ / ".stdin", stdin_text);
    cmd += " <.stdin >.stdout 2>.stderr";
    int rc = std::system(cmd.c_str());
    RunResult r;
    if (WIFEXITED(rc)) r.status = WEXITSTATUS(rc);
    else if (WIFSIGNALED(rc)) r.status = 128 + WTERMSIG(rc);
    r.out = read_file(path_ / ".stdout");
    r.err = read_file(path_ / ".stderr");
    return r;
  }

 private:
  std::filesystem::path path_;
};

// The directory of shared example specifications, or the repository's own
// copies when the shared folder is not beside the repository.
inline std::filesystem::path examples_dir() {
  return std::filesystem::path(VELOR_SOURCE_DIR) / "examples";
}

}  // namespace velor::testing

#endif  // VELOR_TESTS_SUPPORT_BINARY_RUNNER_H_
