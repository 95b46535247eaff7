/*
 * Exercises the reading of a specification from a named file or, for an empty name, from standard
 * input. A fixture gives each test a scratch directory and can swap descriptor 0 for a file while
 * one call runs. The tests feed the text on to the parser to show that it arrived whole, and probe
 * unreadable names and the size limit on both sides. They also compare the two ways of reporting
 * trouble: a thrown Failure and a returned reason.
 */
#include "driver/input_reading.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/failure.h"
#include "core/run_context.h"
#include "diagnostics/diagnostic.h"
#include "frontend/parser.h"

namespace velor {
namespace {

namespace fs = std::filesystem;

// Holds one step, one initial state and one contains fact, the counts the tests look for after
// parsing.
const std::string kSpec =
    "section signature:\nsection types:\nA : agent\nsection inits:\n"
    "initial_state init1 := state_R(a).iknows(a).contains(a,s)\nsection rules:\n"
    "step s1(A) := state_R(A) => state_R(A)\n";

struct SpecReadingTest : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    // The test's name is part of the path, so two tests of one run do not share a directory.
    dir = fs::temp_directory_path() /
          ("velor_input_reading_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
           "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override {
    // With an error code remove_all reports a failed removal instead of throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string write(const std::string& name, const std::string& text) {
    fs::path p = dir / name;
    // Binary mode keeps bytes such as "\r\n" unchanged. The stream is a temporary, closed at the
    // end of the statement, so the file is complete before its path is returned.
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  // Runs `read` with `text` as standard input (descriptor 0), then gives
  // the process its own standard input back.
  template <typename Read>
  auto with_standard_input(const std::string& text, Read&& read) {
    // The counter gives each call its own file, stdin_1, stdin_2 and so on, because one test may
    // call this several times.
    const std::string file = write("stdin_" + std::to_string(++inputs), text);
    // Keeps a second descriptor to the real standard input, since dup2 below closes descriptor 0
    // before reusing it.
    const int saved = ::dup(STDIN_FILENO);
    const int fd = ::open(file.c_str(), O_RDONLY);
    EXPECT_GE(saved, 0);
    EXPECT_GE(fd, 0);
    ::dup2(fd, STDIN_FILENO);
    ::close(fd);
    // Restoring in a destructor also covers a `read` that throws, so later tests find the real
    // standard input again.
    struct Restore {
      int saved;
      ~Restore() {
        ::dup2(saved, STDIN_FILENO);
        ::close(saved);
      }
    } restore{saved};
    return read();
  }
  int inputs = 0;
};

TEST_F(SpecReadingTest, ReadsTheNamedFileWhole) {
  RunContext ctx;
  ParseReturn r = parse_specification(ctx, read_specification_text(write("a.if", kSpec)));
  EXPECT_EQ(r.steps.size(), 1u);
  EXPECT_EQ(r.inits.size(), 1u);
  EXPECT_EQ(r.contains_facts.size(), 1u);
  EXPECT_EQ(ctx.type_table.type_of(ctx.terms.var("A")), ctx.terms.cst("agent"));
}

TEST_F(SpecReadingTest, FilesThatCannotBeReadAreGenericFailures) {
  // Two different obstacles: a path that does not exist, and a directory, which exists but has no
  // text to read.
  for (const std::string& name : {(dir / "missing.if").string(), dir.string()}) {
    try {
      read_specification_text(name);
      ADD_FAILURE() << name << " was read";
    } catch (const Failure& f) {
      EXPECT_EQ(f.kind(), FailureKind::Generic);
      EXPECT_NE(f.text().find(name), std::string::npos) << f.text();
      // The message must say more than the name: at least three further characters, enough to
      // leave room for a reason after a separator.
      EXPECT_GT(f.text().size(), name.size() + 2) << f.text();
    }
  }
}

TEST_F(SpecReadingTest, EmptyNameReadsStandardInputAsBytes) {
  // The length 5 is given because the literal holds a zero byte, at which the string would
  // otherwise end after "a".
  const std::string bytes = std::string("a\0b\r\n", 5) + kSpec;
  EXPECT_EQ(with_standard_input(bytes, [] { return read_specification_text(""); }), bytes);

  RunContext ctx;
  ParseReturn r;
  with_standard_input(kSpec, [&] {
    EXPECT_NO_THROW(r = parse_specification(ctx, read_specification_text("")));
    return 0;
  });
  EXPECT_EQ(r.steps.size(), 1u);
}

TEST_F(SpecReadingTest, LargeFilesAreReadWhole) {
  std::string big = kSpec;
  while (big.size() < (3u << 16)) big += "step s1(A) := state_R(A) => state_R(A)\n";
  RunContext ctx;
  ParseReturn r = parse_specification(ctx, read_specification_text(write("big.if", big)));
  // Each added line is 39 bytes with its newline, so the bytes beyond kSpec divided by 39 give the
  // added steps; the 1 is the step in kSpec itself.
  EXPECT_EQ(r.steps.size(), 1 + (big.size() - kSpec.size()) / 39);
}

TEST_F(SpecReadingTest, LargerSpecificationsAreRefusedWithoutBeingHeld) {
  const std::string text(1000, 'x');
  // True only for the failure about size. Another kind of Failure gives false, as does a read that
  // succeeds.
  auto refused = [](auto&& read) {
    try {
      read();
    } catch (const Failure& f) {
      return f.kind() == FailureKind::SpecificationTooLarge;
    }
    return false;
  };
  const std::string file = write("big.if", text);
  // The limit is inclusive: 1000 bytes pass a limit of 1000 and are refused at 999.
  EXPECT_EQ(read_specification_text(file, 1000), text);
  EXPECT_TRUE(refused([&] { read_specification_text(file, 999); }));
  // Not a regular file: refused once one byte past the limit is read.
  EXPECT_TRUE(refused([&] { read_specification_text("/dev/zero", 1u << 20); }));
  for (size_t limit : {size_t{999}, size_t{1000}}) {
    const bool r = with_standard_input(
        text, [&] { return refused([&] { read_specification_text("", limit); }); });
    // With 1000 bytes of input, 999 must be refused and 1000 accepted, the same boundary as for a
    // named file.
    EXPECT_EQ(r, limit < text.size()) << limit;
  }
}

// velor-check and velor-explain explain an unreadable file with the
// system's reason alone; a text too large is left to the run's failure.
TEST_F(SpecReadingTest, SourceReadingGivesTheSystemsReason) {
  struct Case {
    std::string file, reason;
  };
  for (const Case& c : {Case{(dir / "velor-no-such-file.if").string(), "No such file or directory"},
                        Case{dir.string(), "Is a directory"}}) {
    const std::optional<SourceRead> r = read_source(c.file);
    // Ends the test before the dereferences below if no result came back.
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(r->readable);
    EXPECT_EQ(r->reason, c.reason);
    // The explanation is the name, a fixed phrase and the reason on one line, ended by a newline.
    EXPECT_EQ(unreadable_file(c.file, r->reason), c.file + ": cannot read the file: " + c.reason + "\n");
  }
  const std::optional<SourceRead> r = read_source(write("a.if", kSpec));
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->readable);
  EXPECT_EQ(r->text, kSpec);
}

}  // namespace
}  // namespace velor
