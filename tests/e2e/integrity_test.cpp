// What a run leaves behind when its output cannot be written, when it is
// killed while printing, when runs share an output directory, and when the
// system refuses the translation stack: translator_status.txt says "OK" only
// beside a text that was written whole and the other files of the same run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/binary_runner.h"
#include "support/sanitizers.h"

namespace velor {
namespace {

namespace fs = std::filesystem;
using testing::ChildSetup;
using testing::read_file;
using testing::read_if_exists;
using testing::ScratchDir;
using testing::write_file;

const char* const kStatusFiles[] = {"translator_status.txt", "nbusers.txt", "statstrad.txt",
                                    "VELOR_OUTPUT.txt"};

const std::string kNotWritten =
    "The completion-tool input could not be written on standard output, so VELOR does not "
    "do the verification. \n";

const std::string kXorSpec =
    "section signature:\nsection types:\nA : agent\nsection inits:\n"
    "initial_state i1 := state_R(a,1)\nsection rules:\n"
    "step s1(A) := state_R(A,1).iknows(start) => state_R(A,2).iknows(xor(A,A))\n";

std::string mask_seconds(const std::string& s) {
  static const std::regex seconds("Translation: [0-9]+\\.[0-9][0-9] seconds");
  return std::regex_replace(s, seconds, "Translation: S seconds");
}

std::string report(const std::string& file, const std::string& comment) {
  return "SUMMARY\n   INCONCLUSIVE\n\nDETAILS\n   NOT_SUPPORTED\n\nPROTOCOL\n   " + file +
         "\n\nGOAL\n   SECRECY\n\nBACKEND\n   VELOR\n\nCOMMENTS\n   " + comment +
         "\n\nSTATISTICS\n   Translation: S seconds\n";
}

void expect_failure_files(const fs::path& dir, const std::string& file,
                          const std::string& comment) {
  EXPECT_EQ(read_if_exists(dir / "statstrad.txt"), "");
  EXPECT_EQ(read_if_exists(dir / "translator_status.txt"), "NO");
  EXPECT_EQ(read_if_exists(dir / "nbusers.txt"), "NO");
  const auto rep = read_if_exists(dir / "VELOR_OUTPUT.txt");
  ASSERT_TRUE(rep);
  EXPECT_EQ(mask_seconds(*rep), report(file, comment));
}

void expect_success_files(const fs::path& dir, const std::string& participants) {
  EXPECT_EQ(read_if_exists(dir / "translator_status.txt"), "OK");
  EXPECT_EQ(read_if_exists(dir / "nbusers.txt"), participants);
  EXPECT_EQ(mask_seconds(read_if_exists(dir / "statstrad.txt").value_or("?")),
            "   Translation: S seconds");
  EXPECT_FALSE(fs::exists(dir / "VELOR_OUTPUT.txt"));
}

// The status files of an earlier run that said OK, or NO.
void seed_earlier_run(const fs::path& dir, bool ok) {
  write_file(dir / "translator_status.txt", ok ? "OK" : "NO");
  write_file(dir / "nbusers.txt", ok ? "7" : "NO");
  write_file(dir / "statstrad.txt", ok ? "   Translation: 9.99 seconds" : "");
  if (!ok) write_file(dir / "VELOR_OUTPUT.txt", report("earlier.if", "earlier"));
}

// The names in `dir` that are not the example specification copied there
// or the runner's own files.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    if (n.rfind(".std", 0) != 0 && n.find(".if") == std::string::npos) names.insert(n);
  }
  return names;
}

void copy_example(const ScratchDir& dir, const std::string& name) {
  fs::copy_file(testing::example_path(name), dir.path() / name);
}

// ---- a text that cannot be written ----

struct LostOutput {
  const char* what;
  const char* reason;
  std::function<void()> in_child;
};

TEST(Integrity, TextThatCannotBeWrittenEndsInTheFailureForm) {
  const std::vector<LostOutput> cases = {
      {"a full device", "No space left on device",
       [] {
         const int full = ::open("/dev/full", O_WRONLY);
         ::dup2(full, 1);
       }},
      {"a closed descriptor", "Bad file descriptor", [] { ::close(1); }},
      {"a pipe without a reader", "Broken pipe",
       [] {
         int fds[2];
         if (::pipe(fds) != 0) ::_exit(122);
         ::dup2(fds[1], 1);
         ::close(fds[0]);
       }},
      // The text (7282 bytes) goes past the limit; the status files do not.
      {"a file-size limit", "File too large",
       [] {
         const struct rlimit size = {4096, 4096};
         ::setrlimit(RLIMIT_FSIZE, &size);
       }},
  };
  for (const LostOutput& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    copy_example(dir, "pk_two_roles.if");
    seed_earlier_run(dir.path(), true);
    const auto r = dir.run_child({"pk_two_roles.if"}, ChildSetup{"", c.in_child});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, std::string("velor: cannot write standard output: ") + c.reason + "\n");
    expect_failure_files(dir.path(), "pk_two_roles.if", kNotWritten);
  }
}

// `text` with every whole-word occurrence of `word` replaced by `by`.
std::string replace_word(const std::string& text, const std::string& word,
                         const std::string& by) {
  return std::regex_replace(text, std::regex("\\b" + word + "\\b"), by);
}

// A text of about 100 MB is printed in pieces as it is rendered, not held
// whole; a failure in any piece counts the same.
TEST(Integrity, TextPrintedInPiecesThatCannotBeWrittenEndsInTheFailureForm) {
  ScratchDir dir;
  std::string s = read_file(testing::examples_dir() / "large" / "many_agents.if");
  for (const std::string agent : {"trent", "srv", "bob", "u", "c"}) {
    s = replace_word(s, agent, agent + std::string(100, 'x'));
  }
  write_file(dir.path() / "long_names.if", s);
  const auto r = dir.run_child({"long_names.if"}, ChildSetup{"", [] {
                                  const int full = ::open("/dev/full", O_WRONLY);
                                  ::dup2(full, 1);
                                }});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "velor: cannot write standard output: No space left on device\n");
  expect_failure_files(dir.path(), "long_names.if", kNotWritten);
}

// ---- status files that cannot be written ----

struct Blocked {
  const char* directory;  // the status file that is a directory
  const char* spec;
  int status;
  std::string err;
  std::optional<std::string> translator_status;  // nullopt: no such file
};

TEST(Integrity, StatusFileThatIsADirectoryNeverLeavesOk) {
  const std::string says_no = "velor: ./translator_status.txt says NO\n";
  const std::vector<Blocked> cases = {
      {"statstrad.txt", "pk_two_roles.if", 2,
       "velor: cannot write ./statstrad.txt: Is a directory\n" + says_no, "NO"},
      {"statstrad.txt", "xor.if", 2,
       "velor: cannot write ./statstrad.txt: Is a directory\n" + says_no, "NO"},
      {"VELOR_OUTPUT.txt", "xor.if", 2,
       "velor: cannot write ./VELOR_OUTPUT.txt: Is a directory\n" + says_no, "NO"},
      {"translator_status.txt", "pk_two_roles.if", 2,
       "velor: cannot write ./translator_status.txt: Is a directory\n", std::nullopt},
      {"nbusers.txt", "pk_two_roles.if", 2, "velor: cannot write ./nbusers.txt: Is a directory\n",
       "NO"},
      // The report is not part of the success form.
      {"VELOR_OUTPUT.txt", "pk_two_roles.if", 0, "", "OK"},
  };
  for (const Blocked& c : cases) {
    SCOPED_TRACE(std::string(c.directory) + " with " + c.spec);
    ScratchDir dir;
    copy_example(dir, "pk_two_roles.if");
    write_file(dir.path() / "xor.if", kXorSpec);
    seed_earlier_run(dir.path(), true);
    fs::remove(dir.path() / c.directory);
    fs::create_directory(dir.path() / c.directory);
    const auto r = dir.run_child({c.spec});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    const fs::path mark = dir.path() / "translator_status.txt";
    EXPECT_EQ(fs::is_regular_file(mark) ? read_if_exists(mark) : std::nullopt,
              c.translator_status);
    // No temporary file stays behind.
    std::set<std::string> expected;
    for (const char* f : kStatusFiles) {
      if (fs::exists(dir.path() / f)) expected.insert(f);
    }
    EXPECT_EQ(names_in(dir.path()), expected);
  }
}

// An output directory that is a file holds no status file to withdraw: one
// line names the first file that could not be written.
TEST(Integrity, OutputDirectoryThatIsAFile) {
  ScratchDir dir;
  copy_example(dir, "pk_two_roles.if");
  const auto r = dir.run_child({"--output", "pk_two_roles.if", "pk_two_roles.if"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "velor: cannot write pk_two_roles.if/statstrad.txt: Not a directory\n");
}

// ---- the files of earlier runs ----

TEST(Integrity, EarlierFilesAreRemovedAtTheStart) {
  {
    SCOPED_TRACE("a refusal after an OK");
    ScratchDir dir;
    write_file(dir.path() / "spec.if",
               "section signature:\nsection types:\nX : pair(agent,text,nat)\n");
    seed_earlier_run(dir.path(), true);
    write_file(dir.path() / "translator_status.txt.bak", "OK");
    const auto r = dir.run_child({"spec.if"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "Unknown IF_Operator pair\n");
    // Those four names only.
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"translator_status.txt.bak"});
  }
  {
    SCOPED_TRACE("an OK after a NO");
    ScratchDir dir;
    copy_example(dir, "pk_two_roles.if");
    seed_earlier_run(dir.path(), false);
    const auto r = dir.run_child({"pk_two_roles.if"});
    EXPECT_EQ(r.status, 0);
    expect_success_files(dir.path(), "2");
  }
  {
    SCOPED_TRACE("the usage text touches nothing");
    ScratchDir dir;
    seed_earlier_run(dir.path(), true);
    const auto r = dir.run_child({"--verbose", "spec.if"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_if_exists(dir.path() / "translator_status.txt"), "OK");
    EXPECT_EQ(read_if_exists(dir.path() / "nbusers.txt"), "7");
  }
}

// ---- a run killed while it prints ----

TEST(Integrity, RunKilledWhilePrintingLeavesNoOk) {
  ScratchDir dir;
  copy_example(dir, "synthetic_5.if");  // a text of 83706 bytes
  seed_earlier_run(dir.path(), true);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // A small pipe fills at once; the run then blocks in the middle of its text.
  ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
  const int capacity = ::fcntl(fds[1], F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);
  const int read_end = fds[0], write_end = fds[1];
  const auto child = dir.start({"synthetic_5.if"}, ChildSetup{"", [=] {
                                                      ::dup2(write_end, 1);
                                                      ::close(write_end);
                                                      ::close(read_end);
                                                    }});
  ::close(write_end);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  int pending = 0;
  while (pending < capacity && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(::ioctl(read_end, FIONREAD, &pending), 0);
  }
  ASSERT_EQ(pending, capacity) << "the run never filled the pipe";
  // Still printing: the text is longer than the pipe.
  int rc = 0;
  ASSERT_EQ(::waitpid(child.pid(), &rc, WNOHANG), 0);
  ::kill(child.pid(), SIGKILL);
  EXPECT_EQ(child.wait().status, 128 + SIGKILL);
  ::close(read_end);
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{});
}

// A standard output left non-blocking by the caller is waited for, not
// taken for a failed write.
TEST(Integrity, NonBlockingStandardOutputGetsTheWholeText) {
  ScratchDir dir;
  copy_example(dir, "synthetic_5.if");
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
  ASSERT_EQ(::fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
  const int read_end = fds[0], write_end = fds[1];
  const auto child = dir.start({"synthetic_5.if"}, ChildSetup{"", [=] {
                                                      ::dup2(write_end, 1);
                                                      ::close(write_end);
                                                      ::close(read_end);
                                                    }});
  ::close(write_end);
  std::string text;
  char buf[1024];  // read slowly: the run meets a full pipe many times
  for (ssize_t n; (n = ::read(read_end, buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    ASSERT_GT(n, 0);
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(read_end);
  const auto r = child.wait();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(text, read_file(testing::examples_dir() / "expected/refused/synthetic_5/normal/stdout"));
  expect_success_files(dir.path(), "3");
}

// ---- runs sharing one output directory ----

TEST(Integrity, ConcurrentRunsLeaveTheFilesOfOneRun) {
  ScratchDir dir;
  copy_example(dir, "pk_two_roles.if");  // 2 participants
  copy_example(dir, "synthetic_1.if");   // 3 participants
  constexpr int kRuns = 20;
  for (int k = 0; k < kRuns; ++k) {
    write_file(dir.path() / ("xor" + std::to_string(k) + ".if"), kXorSpec);
  }
  fs::create_directory(dir.path() / "out");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<testing::Child> children;
    std::set<std::string> reports;
    for (int k = 0; k < kRuns; ++k) {
      std::string spec;
      switch ((k + round) % 3) {
        case 0: spec = "pk_two_roles.if"; break;
        case 1: spec = "synthetic_1.if"; break;
        default:
          spec = "xor" + std::to_string(k) + ".if";
          reports.insert(report(spec, "Sorry, currently VELOR does not support XOR operator"));
      }
      children.push_back(dir.start({"--output", "out", spec}));
    }
    for (const auto& c : children) {
      const auto r = c.wait();
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "");
    }
    const fs::path out = dir.path() / "out";
    const auto mark = read_if_exists(out / "translator_status.txt");
    ASSERT_TRUE(mark);
    if (*mark == "OK") {
      const std::string users = read_if_exists(out / "nbusers.txt").value_or("?");
      EXPECT_TRUE(users == "2" || users == "3") << users;
      EXPECT_EQ(mask_seconds(read_if_exists(out / "statstrad.txt").value_or("?")),
                "   Translation: S seconds");
      EXPECT_EQ(names_in(out), (std::set<std::string>{"translator_status.txt", "nbusers.txt",
                                                      "statstrad.txt"}));
    } else {
      ASSERT_EQ(*mark, "NO");
      EXPECT_EQ(read_if_exists(out / "nbusers.txt"), "NO");
      EXPECT_EQ(read_if_exists(out / "statstrad.txt"), "");
      EXPECT_EQ(reports.count(mask_seconds(read_if_exists(out / "VELOR_OUTPUT.txt").value_or(""))),
                1u);
      EXPECT_EQ(names_in(out), (std::set<std::string>{"translator_status.txt", "nbusers.txt",
                                                      "statstrad.txt", "VELOR_OUTPUT.txt"}));
    }
  }
}

// ---- the name in the report ----

TEST(Integrity, ControlCharactersOfTheNameAreEscapedInTheReport) {
  ScratchDir dir;
  // A missing file whose name would otherwise forge report lines; bytes
  // that are not control characters (a backslash, UTF-8) stay as they are.
  const std::string name = "a\nCOMMENTS\n   OK\r\t\x01\x1f\x7f\\n\xc3\xa9.if";
  const auto r = dir.run_child({name});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  expect_failure_files(dir.path(), "a\\nCOMMENTS\\n   OK\\r\\t\\x01\\x1f\\x7f\\n\xc3\xa9.if",
                       "This bug is not known yet.\n   Please contact: " +
                           std::string(VELOR_CONTACT) + ".\n   Thank you.");
}

// ---- the translation stack ----

TEST(Integrity, RefusedTranslationStackIsReported) {
#ifdef VELOR_TEST_SANITIZED
  GTEST_SKIP() << "the sanitizers' shadow memory does not fit an address-space limit";
#endif
  ScratchDir dir;
  copy_example(dir, "pk_two_roles.if");
  seed_earlier_run(dir.path(), true);
  // Room for the process, not for a 512 MiB stack.
  const auto r = dir.run_child({"pk_two_roles.if"}, ChildSetup{"", [] {
                                  const struct rlimit space = {256L << 20, 256L << 20};
                                  ::setrlimit(RLIMIT_AS, &space);
                                }});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  expect_failure_files(dir.path(), "pk_two_roles.if",
                       "The system refused the 512 MiB stack the translation runs on, so VELOR "
                       "does not do the verification. \n");
}

}  // namespace
}  // namespace velor
