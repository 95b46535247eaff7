// The status files of a run in its output directory: how each is replaced,
// the lock a run holds while it writes there, and the two forms of the set.
//
// A calling script reads translator_status.txt as the run's commit mark:
//   1. At its start a run removes the four files of an earlier run.
//   2. The success form is written only after the completion-tool text has
//      been written whole, and translator_status.txt comes last in it.
//   3. Each file is written under a temporary name in the output directory
//      and renamed over the old one, so a reader sees a file whole or not
//      at all (not across a crash of the system: nothing is synced).
//   4. Every write into the directory happens under an exclusive flock on
//      the directory itself, so concurrent runs sharing it leave the whole
//      set of one of them.
#ifndef VELOR_DRIVER_STATUS_FILES_H_
#define VELOR_DRIVER_STATUS_FILES_H_

#include <string>
#include <string_view>

namespace velor {

// The names of the four files, joined to the output directory as "/" + name.
inline constexpr const char* kTranslatorStatusFile = "translator_status.txt";
inline constexpr const char* kUsersFile = "nbusers.txt";
inline constexpr const char* kStatisticsFile = "statstrad.txt";
inline constexpr const char* kReportFile = "VELOR_OUTPUT.txt";

// `directory` + "/" + `name`.
std::string status_path(const std::string& directory, const char* name);

// An exclusive advisory lock on the output directory, held from
// construction to destruction. A directory that cannot be opened or locked
// (missing, unreadable, a file system without locks) is written without the
// lock; the writes then say what is wrong.
class DirectoryLock {
 public:
  explicit DirectoryLock(const std::string& directory);
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

 private:
  int fd_ = -1;
};

// Replaces `directory`/`name` by a file holding exactly `text` (mode 0666
// before the umask): written as "." + name + "." + pid + ".tmp" (a counter
// added when that name is taken) in the same directory, then renamed.
// Throws FileWriteError naming the status file and the system's reason; the
// temporary file is removed then.
// REQUIRES: the caller holds the DirectoryLock of `directory`.
void replace_status_file(const std::string& directory, const char* name,
                         std::string_view text);

// Removes the four files (those names only, and only files: a directory of
// one of these names stays). Files that are missing or cannot be removed
// are passed over.
// REQUIRES: the caller holds the DirectoryLock of `directory`.
void remove_status_files(const std::string& directory);

// The status file of `directory` that is the specification `input` (""
// for standard input), when one is: the run must not start, since its
// first act replaces that file. "" when none is.
std::string status_file_read_as_input(const std::string& directory, const std::string& input);

// The success form: removes VELOR_OUTPUT.txt, then writes nbusers.txt
// (`participants`), statstrad.txt ("   Translation: " + "%.2f" of
// `seconds` + " seconds") and translator_status.txt ("OK"), in this order.
// Throws FileWriteError at the first file that cannot be written.
// REQUIRES: the caller holds the DirectoryLock of `directory`.
void write_success_files(const std::string& directory, int participants, double seconds);

// The failure form (print_status): statstrad.txt (empty), VELOR_OUTPUT.txt
// (`report`), translator_status.txt ("NO") and nbusers.txt ("NO"), in this
// order. Throws FileWriteError at the first file that cannot be written.
// REQUIRES: the caller holds the DirectoryLock of `directory`.
void write_failure_files(const std::string& directory, std::string_view report);

// What withdraw_ok made of translator_status.txt.
enum class CommitMark {
  SaysNo,    // it was replaced by "NO"
  Removed,   // it could not be replaced and was removed
  Absent,    // there is no file of that name (nothing, or a directory)
  Stays,     // it could be neither replaced nor removed
};

// After a failure form that could not be written whole: makes sure
// translator_status.txt does not say "OK", by writing "NO" into it (unless
// `try_no` is false) or else by removing it. When the result is Stays,
// `reason` receives the system's reason.
// REQUIRES: the caller holds the DirectoryLock of `directory`.
CommitMark withdraw_ok(const std::string& directory, bool try_no, std::string* reason);

}  // namespace velor

#endif  // VELOR_DRIVER_STATUS_FILES_H_
