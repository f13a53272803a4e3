// ASSERT_OK / EXPECT_OK: a failed Status prints its code and message (the
// path and the platform's error), where ASSERT_TRUE(s.ok()) prints only
// "false"; for a CallStatus, its message and cause. EXPECT_FAILS_WITH(expr,
// part): the Status fails and its message holds `part`. Further context streams after them as with
// any assertion.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/failure.h"
#include "platform/status.h"

namespace morv::test_support {

inline ::testing::AssertionResult StatusIsOk(const char* expression, const Status& status) {
  if (status.ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << expression << " failed: " << status.ToString();
}

// The same for a call's result: its message and its cause.
inline ::testing::AssertionResult StatusIsOk(const char* expression, const CallStatus& status) {
  if (status.ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << expression << " failed: " << status.message()
                                       << " (cause: " << status.cause_text() << ")";
}

inline ::testing::AssertionResult StatusFailsWith(const char* expression, const char*,
                                                  const Status& status, const std::string& part) {
  if (status.ok()) return ::testing::AssertionFailure() << expression << " succeeded";
  if (status.message().find(part) != std::string::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << expression << " failed with \"" << status.message()
                                       << "\", which does not name \"" << part << "\"";
}

}  // namespace morv::test_support

#define ASSERT_OK(expr) ASSERT_PRED_FORMAT1(::morv::test_support::StatusIsOk, expr)
#define EXPECT_OK(expr) EXPECT_PRED_FORMAT1(::morv::test_support::StatusIsOk, expr)
#define EXPECT_FAILS_WITH(expr, part) \
  EXPECT_PRED_FORMAT2(::morv::test_support::StatusFailsWith, expr, part)
