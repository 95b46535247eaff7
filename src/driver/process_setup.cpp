#include "driver/process_setup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace velor {

namespace {

void reserve_descriptor(int fd, int flags) {
  if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) return;
  const int null = ::open("/dev/null", flags);
  if (null >= 0 && null != fd) {
    ::dup2(null, fd);
    ::close(null);
  }
}

void ignore(int signal) {
  struct sigaction action = {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
}

}  // namespace

void prepare_process() {
  // In order: each open takes the lowest free number, so the descriptors
  // below the one being reserved are already taken.
  reserve_descriptor(STDIN_FILENO, O_WRONLY);
  reserve_descriptor(STDOUT_FILENO, O_RDONLY);
  reserve_descriptor(STDERR_FILENO, O_WRONLY);
  ignore(SIGPIPE);
  ignore(SIGXFSZ);
}

}  // namespace velor
