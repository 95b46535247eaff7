// Runs a child process under a processor-time limit and collects what it
// used. Tests that guard against hangs bound the child's processor time
// (user plus system), which a loaded machine hardly changes, instead of its
// wall time, which it may stretch several times; a generous wall-clock guard
// remains only to stop a child that never ends.
#ifndef VELOR_TESTS_SUPPORT_CHILD_LIMITS_H_
#define VELOR_TESTS_SUPPORT_CHILD_LIMITS_H_

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <thread>

namespace velor::testing {

// The wall-clock guard of every child: only a hang comes near it.
inline constexpr double kHangGuardSeconds = 120;

// In the child, after fork: the kernel stops it (SIGXCPU, then SIGKILL one
// second later) once it has used `seconds` of processor time.
inline void limit_processor_time(double seconds) {
  const rlim_t soft = static_cast<rlim_t>(std::ceil(seconds));
  struct rlimit r {soft, soft + 1};
  ::setrlimit(RLIMIT_CPU, &r);
}

struct ChildUsage {
  int wait_status = 0;
  bool hung = false;          // stopped by the wall-clock guard
  double cpu_seconds = 0;     // user plus system time of the child
  long max_rss_kb = 0;        // its peak resident set
  double wall_seconds = 0;
  // Ended by its processor-time limit.
  bool out_of_time() const {
    return WIFSIGNALED(wait_status) &&
           (WTERMSIG(wait_status) == SIGXCPU || WTERMSIG(wait_status) == SIGKILL) && !hung;
  }
  // Exit status, 128 + signal, or -1 when the guard stopped it.
  int status() const {
    if (hung) return -1;
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
    return -1;
  }
};

// Waits for child `pid`; kills it once it has run `guard_seconds` of wall
// time.
inline ChildUsage wait_for_child(pid_t pid, double guard_seconds = kHangGuardSeconds) {
  ChildUsage u;
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::duration<double>(guard_seconds);
  struct rusage usage {};
  for (;;) {
    const pid_t r = ::wait4(pid, &u.wait_status, WNOHANG, &usage);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::wait4(pid, &u.wait_status, 0, &usage);
      u.hung = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  u.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  u.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  u.max_rss_kb = usage.ru_maxrss;
  return u;
}

}  // namespace velor::testing

#endif  // VELOR_TESTS_SUPPORT_CHILD_LIMITS_H_
