// The status-file writer: temporary names, and what withdraw_ok makes of a
// translator_status.txt that says OK.
#include "driver/status_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "core/failure.h"
#include "support/binary_runner.h"

namespace velor {
namespace {

namespace fs = std::filesystem;
using testing::read_if_exists;
using testing::ScratchDir;
using testing::write_file;

// Every temporary name replace_status_file may use for `name`, taken.
void take_temporary_names(const fs::path& dir, const std::string& name) {
  // The process id is part of the name, and replace_status_file runs in this same process, so both
  // sides form the same names.
  const std::string stem = "." + name + "." + std::to_string(::getpid());
  write_file(dir / (stem + ".tmp"), "another run's");
  // Together with the name without a number this takes 100 names, the numbered ones running from
  // -1 to -99.
  for (int k = 1; k < 100; ++k) write_file(dir / (stem + "-" + std::to_string(k) + ".tmp"), "");
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

TEST(StatusFiles, ReplacementPassesOverATakenTemporaryName) {
  ScratchDir dir;
  const std::string d = dir.path().string();
  const std::string taken = "." + std::string(kUsersFile) + "." + std::to_string(::getpid()) + ".tmp";
  write_file(dir.path() / taken, "another run's");
  write_file(dir.path() / kUsersFile, "NO");
  // The first choice of temporary name is taken, so the writer has to go on to another one and
  // must not reuse or delete the file it found.
  replace_status_file(d, kUsersFile, "3");
  EXPECT_EQ(read_if_exists(dir.path() / kUsersFile), "3");
  // The other file is left as it was, and no temporary file of this run stays.
  EXPECT_EQ(read_if_exists(dir.path() / taken), "another run's");
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{kUsersFile, taken}));

  take_temporary_names(dir.path(), kUsersFile);
  try {
    replace_status_file(d, kUsersFile, "4");
    // Reached only if the call returned; without it a missing exception would pass unnoticed.
    ADD_FAILURE() << "no temporary name was free";
  } catch (const FileWriteError& e) {
    // The error names the status file the caller asked for, not the temporary file that could not
    // be created.
    EXPECT_EQ(e.path(), d + "/" + kUsersFile);
    EXPECT_EQ(e.reason(), "File exists");
  }
  // The failure comes before the status file is touched, so the previous value stays whole.
  EXPECT_EQ(read_if_exists(dir.path() / kUsersFile), "3");
}

TEST(StatusFiles, WithdrawOkNeverLeavesOk) {
  struct Case {
    const char* what;
    bool names_taken;   // "NO" cannot be written
    bool is_directory;  // translator_status.txt is a directory
    bool try_no;
    CommitMark mark;
    std::optional<std::string> left;  // translator_status.txt afterwards
  } cases[] = {
      {"replaced", false, false, true, CommitMark::SaysNo, "NO"},
      {"removed when NO cannot be written", true, false, true, CommitMark::Removed, std::nullopt},
      {"removed without a second attempt", false, false, false, CommitMark::Removed,
       std::nullopt},
      {"a directory", false, true, false, CommitMark::Absent, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const fs::path mark = dir.path() / kTranslatorStatusFile;
    if (c.is_directory) {
      fs::create_directory(mark);
    } else {
      write_file(mark, "OK");
    }
    // With every temporary name taken, replacing the file by NO fails, and withdraw_ok has to
    // remove it instead; with try_no false it removes the file without trying NO.
    if (c.names_taken) take_temporary_names(dir.path(), kTranslatorStatusFile);
    std::string reason;
    EXPECT_EQ(withdraw_ok(dir.path().string(), c.try_no, &reason), c.mark);
    // The directory case must not be read as a file, so anything but a regular file counts as
    // nothing left.
    EXPECT_EQ(fs::is_regular_file(mark) ? read_if_exists(mark) : std::nullopt, c.left);
  }
}

}  // namespace
}  // namespace velor
