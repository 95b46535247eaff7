// The library runner in process: children that write much, fail or die,
// the order of the outcomes, and the status of a library.
#include <gtest/gtest.h>

#include <csignal>
#include <ostream>

#include "check/library_runner.h"

namespace velor::check {
namespace {

// Each file name picks what its child does. The throwing, killed and exiting children never reach
// the last lines of the callback, so the error text and rows asserted for them are made by
// check_files itself, not by the callback.
TEST(LibraryRunner, OutcomesInOrderWhateverEachChildDoes) {
  const std::vector<std::string> files = {"big", "throws", "killed", "exits", "small"};
  std::vector<std::string> ready;
  const std::vector<FileOutcome> r = check_files(
      files, 3,
      [](const std::string& f, std::ostream& out, std::ostream& err, std::vector<SummaryRow>* rows) {
        if (f == "big") out << std::string(3 << 20, 'x');  // far beyond a pipe's buffer
        if (f == "throws") throw std::runtime_error("broken");
        // SIGKILL cannot be caught, so this line would end the whole test program if the callback
        // ran in its process.
        if (f == "killed") std::raise(SIGKILL);
        if (f == "exits") std::_Exit(7);
        err << f << " done\n";
        rows->push_back({"s", "proved"});
        return f == "big" ? 1 : 0;
      },
      [&](const FileOutcome& o) { ready.push_back(o.file); });
  // The ready callback must see the input order, even though "small" has far less to write than
  // "big".
  EXPECT_EQ(ready, files);
  ASSERT_EQ(r.size(), files.size());
  EXPECT_EQ(r[0].status, 1);
  EXPECT_EQ(r[0].out.size(), size_t{3} << 20);
  EXPECT_EQ(r[0].err, "big done\n");
  EXPECT_EQ(r[1].status, 3);
  EXPECT_EQ(r[1].err, "velor-check: throws: broken\n");
  EXPECT_EQ(r[2].status, 3);
  EXPECT_EQ(r[2].err, "velor-check: killed: the check killed by signal 9 (Killed)\n");
  EXPECT_EQ(r[2].rows[0].verdict, "killed by signal 9 (Killed)");
  EXPECT_EQ(r[3].status, 3);
  EXPECT_EQ(r[3].rows[0].verdict, "ended with status 7 without a result");
  EXPECT_EQ(r[4].status, 0);
  EXPECT_EQ(r[4].rows.size(), 1u);
  EXPECT_EQ(r[4].rows[0].verdict, "proved");
}

TEST(LibraryRunner, TheWorstStatus) {
  struct Case {
    std::vector<int> statuses;
    int expected;
  };
  // Worst is not the largest number: 1 outranks 3, as {3, 1, 0} gives 1, and 2 survives only when
  // all statuses are 2, since {2, 0} gives 3.
  for (const Case& c : {Case{{0, 0}, 0}, Case{{0, 3}, 3}, Case{{3, 1, 0}, 1}, Case{{2, 0}, 3},
                        Case{{2, 2}, 2}, Case{{2, 1}, 1}, Case{{2, 3}, 3}}) {
    std::vector<FileOutcome> o(c.statuses.size());
    for (size_t k = 0; k < o.size(); ++k) o[k].status = c.statuses[k];
    EXPECT_EQ(library_status(o), c.expected) << ::testing::PrintToString(c.statuses);
  }
}

}  // namespace
}  // namespace velor::check
