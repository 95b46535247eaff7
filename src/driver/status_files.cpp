#include "driver/status_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/failure.h"
#include "driver/report.h"
#include "driver/same_file.h"

namespace velor {

namespace {

// Attempts at a free temporary name before giving up (a name is only taken
// when a run with the same process id was killed while it wrote).
constexpr int kTemporaryNameAttempts = 100;

std::string reason_of(int error) { return std::strerror(error); }

std::string temporary_path(const std::string& directory, const char* name, int attempt) {
  std::string path = directory + "/." + name + "." + std::to_string(::getpid());
  if (attempt > 0) path += "-" + std::to_string(attempt);
  return path + ".tmp";
}

// Writes all of `text` to `fd`; false with errno set when a write fails.
bool write_all(int fd, std::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// True when `error`, from unlink, says there is no file of that name.
bool no_such_file(int error) { return error == ENOENT || error == ENOTDIR || error == EISDIR; }

// Removes `path` when it is a file; the absence of a file is not a failure.
bool remove_file(const std::string& path, int* error) {
  if (::unlink(path.c_str()) == 0 || no_such_file(errno)) return true;
  *error = errno;
  return false;
}

}  // namespace

std::string status_path(const std::string& directory, const char* name) {
  return directory + "/" + name;
}

DirectoryLock::DirectoryLock(const std::string& directory) {
  // The status paths are the directory text followed by "/name", so an
  // empty directory text names the root.
  const std::string dir = directory.empty() ? "/" : directory;
  fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return;
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    ::close(fd_);
    fd_ = -1;
    return;
  }
}

DirectoryLock::~DirectoryLock() {
  if (fd_ >= 0) ::close(fd_);
}

void replace_status_file(const std::string& directory, const char* name,
                         std::string_view text) {
  const std::string path = status_path(directory, name);
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temporary = temporary_path(directory, name, attempt);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || attempt + 1 == kTemporaryNameAttempts)) {
      throw FileWriteError(path, reason_of(errno));
    }
  }
  int error = 0;
  if (!write_all(fd, text)) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    throw FileWriteError(path, reason_of(error));
  }
}

std::string status_file_read_as_input(const std::string& directory, const std::string& input) {
  for (const char* name : {kTranslatorStatusFile, kUsersFile, kStatisticsFile, kReportFile}) {
    std::string path = status_path(directory, name);
    if (is_input_file(input, path)) return path;
  }
  return {};
}

void remove_status_files(const std::string& directory) {
  for (const char* name : {kStatisticsFile, kReportFile, kTranslatorStatusFile, kUsersFile}) {
    int error = 0;
    remove_file(status_path(directory, name), &error);
  }
}

void write_success_files(const std::string& directory, int participants, double seconds) {
  int error = 0;
  remove_file(status_path(directory, kReportFile), &error);
  replace_status_file(directory, kUsersFile, std::to_string(participants));
  replace_status_file(directory, kStatisticsFile,
                      "   Translation: " + format_seconds(seconds) + " seconds");
  replace_status_file(directory, kTranslatorStatusFile, "OK");
}

void write_failure_files(const std::string& directory, std::string_view report) {
  replace_status_file(directory, kStatisticsFile, "");
  replace_status_file(directory, kReportFile, report);
  replace_status_file(directory, kTranslatorStatusFile, "NO");
  replace_status_file(directory, kUsersFile, "NO");
}

CommitMark withdraw_ok(const std::string& directory, bool try_no, std::string* reason) {
  if (try_no) {
    try {
      replace_status_file(directory, kTranslatorStatusFile, "NO");
      return CommitMark::SaysNo;
    } catch (const FileWriteError&) {
      // Removing it is the next best thing.
    }
  }
  const std::string path = status_path(directory, kTranslatorStatusFile);
  if (::unlink(path.c_str()) == 0) return CommitMark::Removed;
  if (no_such_file(errno)) return CommitMark::Absent;
  *reason = reason_of(errno);
  return CommitMark::Stays;
}

}  // namespace velor
