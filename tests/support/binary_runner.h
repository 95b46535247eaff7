// The tests' one way of running a program: the built velor, velor-explain
// and velor-check binaries, and the tools the tests drive (dot, a browser,
// Python). Each runs in a directory (a fresh temporary one, ScratchDir)
// under a processor-time limit (child_limits.h), its standard streams in
// files; the run gives its exit status, standard output and error, and
// what it used. Includes the file and example helpers.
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

#include "support/child_limits.h"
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
  int status = -1;  // exit status, 128 + signal, or -1 when the backstop stopped it
  std::string out, err;
  double cpu_seconds = 0;  // what the child used
  long max_rss_kb = 0;
  bool out_of_time = false;  // stopped by its processor-time limit
};

// How a child run is set up beyond the defaults: standard input from a
// file holding `stdin_text` (or from the file `stdin_path`, relative to the
// directory, when that is set), standard output and error into files of
// the directory (standard output to /dev/null when `keep_stdout` is
// false), a processor-time limit of `cpu_seconds`. `in_child` runs in the child just before exec, after
// all of that: it may replace or close descriptors and set resource limits
// (async-signal-safe calls only).
struct ChildSetup {
  ChildSetup(std::string text = "", std::function<void()> before_exec = {})
      : stdin_text(std::move(text)), in_child(std::move(before_exec)) {}
  std::string stdin_text;
  std::function<void()> in_child;
  double cpu_seconds = kChildCpuSeconds;
  std::filesystem::path stdin_path;
  bool keep_stdout = true;
};

// A started child.
class Child {
 public:
  Child(pid_t pid, double cpu_seconds, std::filesystem::path out, std::filesystem::path err)
      : pid_(pid), cpu_seconds_(cpu_seconds), out_(std::move(out)), err_(std::move(err)) {}
  pid_t pid() const { return pid_; }

  // Waits for the child and collects its exit status, what it used and the
  // files of its standard output and error.
  RunResult wait() const {
    RunResult r;
    if (pid_ < 0) return r;
    const ChildUsage u = wait_for_child(pid_, wall_backstop(cpu_seconds_), start_);
    r.status = u.status();
    r.cpu_seconds = u.cpu_seconds;
    r.max_rss_kb = u.max_rss_kb;
    r.out_of_time = u.out_of_time();
    r.out = out_.empty() ? std::string() : read_file(out_);
    r.err = read_file(err_);
    return r;
  }

 private:
  pid_t pid_;
  double cpu_seconds_;
  std::filesystem::path out_, err_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Starts `program` (a path, or a name looked up on the PATH) with `args`
// (argument 0 excluded) in directory `dir`, as `setup` says, without
// waiting for it. Its standard streams are the files .stdin`tag`,
// .stdout`tag` and .stderr`tag` of `dir`.
inline Child start_child(const std::filesystem::path& dir, const std::string& program,
                         const std::vector<std::string>& args, const ChildSetup& setup = {},
                         const std::string& tag = "") {
  const std::filesystem::path in =
      setup.stdin_path.empty() ? dir / (".stdin" + tag) : dir / setup.stdin_path;
  const std::filesystem::path out = setup.keep_stdout ? dir / (".stdout" + tag) : "";
  const std::filesystem::path err = dir / (".stderr" + tag);
  if (setup.stdin_path.empty()) write_file(in, setup.stdin_text);
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const char* out_name = out.empty() ? "/dev/null" : out.c_str();
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int i = ::open(in.c_str(), O_RDONLY);
    const int o = ::open(out_name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (i < 0 || o < 0 || e < 0 || ::chdir(dir.c_str()) != 0) ::_exit(120);
    ::dup2(i, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    for (int fd : {i, o, e}) {
      if (fd > 2) ::close(fd);
    }
    limit_processor_time(setup.cpu_seconds);
    if (setup.in_child) setup.in_child();
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  return Child(pid, setup.cpu_seconds, out, err);
}

// start_child() and wait().
inline RunResult run_child_in(const std::filesystem::path& dir, const std::string& program,
                              const std::vector<std::string>& args, const ChildSetup& setup = {}) {
  return start_child(dir, program, args, setup).wait();
}

// Whether `name` is a program on the PATH.
inline bool on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  const std::string dirs = path;
  size_t from = 0;
  for (;;) {
    const size_t colon = dirs.find(':', from);
    const std::string d = dirs.substr(from, colon == std::string::npos ? colon : colon - from);
    const std::string candidate = (d.empty() ? std::string(".") : d) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate)) {
      return true;
    }
    if (colon == std::string::npos) return false;
    from = colon + 1;
  }
}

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
  // Runs velor-check the same way.
  RunResult run_check(const std::vector<std::string>& args,
                      const std::string& stdin_text = "") const {
    return run_program(VELOR_CHECK_BINARY, args, stdin_text);
  }
  // Runs `program` the same way.
  RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                        const std::string& stdin_text = "") const {
    ChildSetup setup;
    setup.stdin_text = stdin_text;
    return run_program(program, args, setup);
  }
  // Runs `program` with `args` from this directory as `setup` says.
  RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                        const ChildSetup& setup) const {
    return start_program(program, args, setup).wait();
  }

  // Starts velor with `args` (argument 0 excluded) from this directory, as
  // `setup` says, without waiting for it. Each child has its own files for
  // standard input, output and error.
  Child start(const std::vector<std::string>& args, const ChildSetup& setup = {}) const {
    return start_program(VELOR_BINARY, args, setup);
  }
  Child start_program(const std::string& program, const std::vector<std::string>& args,
                      const ChildSetup& setup = {}) const {
    return start_child(path_, program, args, setup, "." + std::to_string(children_++));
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
