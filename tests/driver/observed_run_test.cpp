// Tracking the positions and the pipeline's values changes nothing of what
// velor produces: the output text, the diagnostics, the failure.
#include "driver/observed_run.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/binary_runner.h"
#include "support/examples.h"

namespace velor {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

TEST(ExplainTracking, OutputIsTheSameWithAndWithoutTracking) {
  size_t compared = 0;
  for (const fs::path& path : testing::bundled_examples()) {
    SCOPED_TRACE(path.string());
    const std::string text = read_file(path);
    for (Mode mode : {Mode::Normal, Mode::Proof}) {
      EXPECT_EQ(translation_outcome(text, Options{}, mode, false),
                translation_outcome(text, Options{}, mode, true));
    }
    Options two;
    two.two_agents_only = true;
    EXPECT_EQ(translation_outcome(text, two, Mode::Normal, false),
              translation_outcome(text, two, Mode::Normal, true));
    ++compared;
  }
  EXPECT_GE(compared, 10u);
}

}  // namespace
}  // namespace velor
