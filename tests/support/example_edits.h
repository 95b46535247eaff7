// Small specifications made from the bundled examples by textual edits.
#ifndef VELOR_TESTS_SUPPORT_EXAMPLE_EDITS_H_
#define VELOR_TESTS_SUPPORT_EXAMPLE_EDITS_H_

#include <gtest/gtest.h>

#include <string>

#include "support/examples.h"
#include "support/files.h"

namespace velor::testing {

// The two-role example every edit starts from.
inline std::string tiny() { return read_file(example_path("tiny_two_roles.if")); }

// `text` with its first `from` replaced by `to`; a test failure when `from`
// does not occur.
inline std::string edited(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

}  // namespace velor::testing

#endif  // VELOR_TESTS_SUPPORT_EXAMPLE_EDITS_H_
