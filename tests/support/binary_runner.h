// Runs the built velor and velor-explain binaries in a fresh temporary
// directory and collects their standard output, standard error, exit status
// and files. Includes the file and example helpers.
#ifndef VELOR_TESTS_SUPPORT_BINARY_RUNNER_H_
#define VELOR_TESTS_SUPPORT_BINARY_RUNNER_H_

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <thread>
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

// How a child run is set up beyond the defaults: standard input from a
// file holding `stdin_text`, standard output and error into files of the
// scratch directory, a processor-time limit of kChildCpuSeconds. `in_child`
// runs in the child just before exec, after all of that: it may replace or
// close descriptors and set resource limits (async-signal-safe calls only).
struct ChildSetup {
  std::string stdin_text;
  std::function<void()> in_child;
};

// The processor time a child may use before the system stops it, and the
// wall-clock time after which wait() kills it: guards against hangs only,
// wide enough for a fully loaded machine.
inline constexpr int kChildCpuSeconds = 60;
inline constexpr auto kChildWallClock = std::chrono::seconds(180);

// A started run of the binary.
class Child {
 public:
  Child(pid_t pid, std::filesystem::path out, std::filesystem::path err)
      : pid_(pid), out_(std::move(out)), err_(std::move(err)) {}
  pid_t pid() const { return pid_; }

  // Waits for the child (killing it past kChildWallClock) and collects its
  // exit status and the files of its standard output and error.
  RunResult wait() const {
    RunResult r;
    int rc = 0;
    const auto deadline = std::chrono::steady_clock::now() + kChildWallClock;
    while (::waitpid(pid_, &rc, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &rc, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(rc)) r.status = WEXITSTATUS(rc);
    else if (WIFSIGNALED(rc)) r.status = 128 + WTERMSIG(rc);
    r.out = read_file(out_);
    r.err = read_file(err_);
    return r;
  }

 private:
  pid_t pid_;
  std::filesystem::path out_, err_;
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

  // Starts velor with `args` (argument 0 excluded) from this directory, as
  // `setup` says, without waiting for it. Each child has its own files for
  // standard input, output and error.
  Child start(const std::vector<std::string>& args, const ChildSetup& setup = {}) const {
    const std::string n = std::to_string(children_++);
    const std::filesystem::path in = path_ / (".stdin." + n);
    const std::filesystem::path out = path_ / (".stdout." + n);
    const std::filesystem::path err = path_ / (".stderr." + n);
    write_file(in, setup.stdin_text);
    std::vector<std::string> words{VELOR_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int i = ::open(in.c_str(), O_RDONLY);
      const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (i < 0 || o < 0 || e < 0 || ::chdir(path_.c_str()) != 0) ::_exit(120);
      ::dup2(i, 0);
      ::dup2(o, 1);
      ::dup2(e, 2);
      for (int fd : {i, o, e}) {
        if (fd > 2) ::close(fd);
      }
      const struct rlimit cpu = {kChildCpuSeconds, kChildCpuSeconds};
      ::setrlimit(RLIMIT_CPU, &cpu);
      if (setup.in_child) setup.in_child();
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    return Child(pid, out, err);
  }

  // start() and wait().
  RunResult run_child(const std::vector<std::string>& args, const ChildSetup& setup = {}) const {
    return start(args, setup).wait();
  }

 private:
  std::filesystem::path path_;
  mutable int children_ = 0;
};

}  // namespace velor::testing

#endif  // VELOR_TESTS_SUPPORT_BINARY_RUNNER_H_
