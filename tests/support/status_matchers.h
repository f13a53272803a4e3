// ASSERT_OK / EXPECT_OK: a failed Status prints its code and message (the
// path and the platform's error), where ASSERT_TRUE(s.ok()) prints only
// "false". Further context streams after them as with any assertion.
#pragma once

#include <gtest/gtest.h>

#include "platform/status.h"

namespace morv::test_support {

inline ::testing::AssertionResult StatusIsOk(const char* expression, const Status& status) {
  if (status.ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << expression << " failed: " << status.ToString();
}

}  // namespace morv::test_support

#define ASSERT_OK(expr) ASSERT_PRED_FORMAT1(::morv::test_support::StatusIsOk, expr)
#define EXPECT_OK(expr) EXPECT_PRED_FORMAT1(::morv::test_support::StatusIsOk, expr)
