#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

#include "core/failure.h"
#include "driver/large_stack.h"

namespace velor {
namespace {

// Recurses `depth` times with a kilobyte of stack per call, and at the
// bottom throws `what` (0: nothing) or returns the sum of the frames' bytes.
int descend(int depth, int what) {
  volatile char frame[1024];
  std::memset(const_cast<char*>(frame), depth & 0x7f, sizeof frame);
  if (depth == 0) {
    if (what == 1) throw Failure(FailureKind::NestingTooDeep, "at the bottom");
    if (what == 2) throw std::bad_alloc();
    return 0;
  }
  return descend(depth - 1, what) + frame[depth % sizeof frame];
}

// 40,000 frames of a kilobyte: five times the usual 8 MiB main stack.
constexpr int kDeep = 40000;

int expected_sum() {
  int sum = 0;
  for (int d = 1; d <= kDeep; ++d) sum += d & 0x7f;
  return sum;
}

TEST(LargeStack, DeepBodyReturnsItsResult) {
  EXPECT_EQ(run_on_large_stack([] { return descend(kDeep, 0); }), expected_sum());
  // A second run maps its stack afresh and starts from the same state.
  EXPECT_EQ(run_on_large_stack([] { return 7; }), 7);
}

TEST(LargeStack, WhatTheBodyThrowsArrivesWhole) {
  try {
    run_on_large_stack([] { return descend(kDeep, 1); });
    ADD_FAILURE() << "no failure arrived";
  } catch (const Failure& f) {
    EXPECT_EQ(f.kind(), FailureKind::NestingTooDeep);
    EXPECT_EQ(f.text(), "at the bottom");
  }
  EXPECT_THROW(run_on_large_stack([] { return descend(100, 2); }), std::bad_alloc);
  // A failure rethrown from the large stack, caught, and a new run after it.
  EXPECT_EQ(run_on_large_stack([] {
              try {
                return run_on_large_stack([] { return descend(10, 1); });
              } catch (const Failure&) {
                return 3;
              }
            }),
            3);
}

}  // namespace
}  // namespace velor
