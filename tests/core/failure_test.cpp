// The failure table: one row per failure kind, each with a name of its own
// and the texts every layer words the failure with.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/failure.h"

namespace velor {
namespace {

TEST(FailureTable, EveryKindHasItsRowAndItsOwnName) {
  std::set<std::string> names;
  for (size_t k = 0; k < kFailureKindCount; ++k) {
    const auto kind = static_cast<FailureKind>(k);
    const FailureRow& row = failure_row(kind);
    ASSERT_NE(row.name, nullptr) << k;
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.kind, kind);
    EXPECT_EQ(std::string(failure_name(kind)), row.name);
    EXPECT_TRUE(names.insert(row.name).second) << "a name two kinds share";
    // "Component.Name", but for the generic kind.
    const std::string name = row.name;
    const size_t dot = name.find('.');
    if (kind == FailureKind::Generic) {
      EXPECT_EQ(name, "Failure");
    } else {
      EXPECT_TRUE(dot != std::string::npos && dot > 0 && dot + 1 < name.size() &&
                  name.find('.', dot + 1) == std::string::npos);
    }
    // Every kind has a report comment: fixed text, or an inserted part.
    ASSERT_NE(row.report_before, nullptr);
    ASSERT_NE(row.report_after, nullptr);
    EXPECT_TRUE(row.insert != ReportInsert::None ||
                std::string(row.report_before) + row.report_after != "");
    // velor-explain heads its account with the row's account; only the
    // nesting failure words it with the bounds of the run.
    if (kind == FailureKind::NestingTooDeep) {
      EXPECT_EQ(row.account, nullptr);
    } else {
      ASSERT_NE(row.account, nullptr);
      EXPECT_NE(std::string(row.account), "");
    }
    if (row.remedy) {
      EXPECT_NE(std::string(row.remedy), "");
    }
  }
}

}  // namespace
}  // namespace velor
