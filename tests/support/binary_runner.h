// Runs the built velor and velor-explain binaries in a fresh temporary
// directory and collects their standard output, standard error, exit status
// and files. Includes the file and example helpers.
#ifndef VELOR_TESTS_SUPPORT_BINARY_RUNNER_H_
#define VELOR_TESTS_SUPPORT_BINARY_RUNNER_H_

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "support/examples.h"
#include "support/files.h"

namespace velor::testing {

// The statistics file's seconds figure, which changes from run to run,
// masked: "Translation: S seconds".
inline std::string mask_seconds(const std::string& s) {
  static const std::regex seconds("Translation: [0-9]+\\.[0-9][0-9] seconds");
  return std::regex_replace(s, seconds, "Translation: S seconds");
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
    return run_program(VELOR_BINARY, args, stdin_text);
  }
  // Runs velor-explain the same way.
  RunResult run_explain(const std::vector<std::string>& args,
                        const std::string& stdin_text = "") const {
    return run_program(VELOR_EXPLAIN_BINARY, args, stdin_text);
  }
  // Runs `program` the same way.
  RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                        const std::string& stdin_text = "") const {
    std::string cmd = "cd " + quote(path_.string()) + " && " + quote(program);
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

}  // namespace velor::testing

#endif  // VELOR_TESTS_SUPPORT_BINARY_RUNNER_H_
