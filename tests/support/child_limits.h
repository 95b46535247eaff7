// The bounds of every child process the tests start, and the wait that
// collects what it used. A hang guard bounds the child's processor time
// (user plus system), which a loaded machine hardly changes, never its wall
// time, which such a machine may stretch many times: the kernel stops a
// child past its processor time (SIGXCPU, then SIGKILL). The wall-clock
// backstop is only for a child that waits forever without using the
// processor, and it is wide enough never to stop a working one.
#ifndef VELOR_TESTS_SUPPORT_CHILD_LIMITS_H_
#define VELOR_TESTS_SUPPORT_CHILD_LIMITS_H_

#include <poll.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

namespace velor::testing {

// The processor time a child gets when its caller names none.
// Every run of the tests takes far less, sanitizer builds included.
inline constexpr double kChildCpuSeconds = 300;

// The wall-clock backstop of a child allowed `cpu_seconds` of processor
// time: four times that and ten minutes more.
inline double wall_backstop(double cpu_seconds) { return 600 + 4 * cpu_seconds; }

// In the child, after fork: the kernel stops it (SIGXCPU, then SIGKILL one
// second later) once it has used `seconds` of processor time.
inline void limit_processor_time(double seconds) {
  const rlim_t soft = static_cast<rlim_t>(std::ceil(seconds));
  struct rlimit r {soft, soft + 1};
  ::setrlimit(RLIMIT_CPU, &r);
}

struct ChildUsage {
  int wait_status = 0;
  bool hung = false;          // stopped by the wall-clock backstop
  double cpu_seconds = 0;     // user plus system time of the child
  long max_rss_kb = 0;        // its peak resident set
  double wall_seconds = 0;
  // Ended by its processor-time limit.
  bool out_of_time() const {
    return WIFSIGNALED(wait_status) &&
           (WTERMSIG(wait_status) == SIGXCPU || WTERMSIG(wait_status) == SIGKILL) && !hung;
  }
  // Exit status, 128 + signal, or -1 when the backstop stopped it.
  int status() const {
    if (hung) return -1;
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
    return -1;
  }
};

// Waits for child `pid`; kills it once `guard_seconds` of wall time have
// passed since `start`.
inline ChildUsage wait_for_child(pid_t pid, double guard_seconds,
                                 std::chrono::steady_clock::time_point start =
                                     std::chrono::steady_clock::now()) {
  ChildUsage u;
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

// What a forked function left: how its child ended, and the text it handed
// back.
struct ForkedRun {
  ChildUsage usage;
  std::string text;
};

// Runs `body` in a forked child of this test program under a limit of
// `cpu_seconds` of processor time, so that a crash or a hang of the code
// under test fails one case instead of ending the program. The child exits
// with body's return value; the text body leaves in its argument comes back
// through a pipe. Standard output and error are this program's.
inline ForkedRun run_forked(const std::function<int(std::string*)>& body, double cpu_seconds) {
  ForkedRun run;
  int fds[2];
  if (::pipe(fds) != 0) {
    run.usage.hung = true;
    return run;
  }
  std::fflush(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    run.usage.hung = true;
    return run;
  }
  if (pid == 0) {
    ::close(fds[0]);
    limit_processor_time(cpu_seconds);
    std::string text;
    const int status = body(&text);
    std::fflush(nullptr);
    for (size_t at = 0; at < text.size();) {
      const ssize_t n = ::write(fds[1], text.data() + at, text.size() - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    ::_exit(status);
  }
  ::close(fds[1]);
  // Read until the child closes its end (it ends, or the kernel stops it);
  // the backstop also bounds a child that blocks without ending.
  const auto deadline = start + std::chrono::duration<double>(wall_backstop(cpu_seconds));
  char buf[4096];
  for (;;) {
    struct pollfd p {fds[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, 100);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0) {
      const ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      run.text.append(buf, static_cast<size_t>(n));
    }
    if (std::chrono::steady_clock::now() > deadline) break;
  }
  ::close(fds[0]);
  run.usage = wait_for_child(pid, wall_backstop(cpu_seconds), start);
  return run;
}

}  // namespace velor::testing

#endif  // VELOR_TESTS_SUPPORT_CHILD_LIMITS_H_
