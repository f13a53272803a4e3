// The GoogleTest side of tests/support/compat_require.sh: a test that needs
// the sample tables of other programs is skipped without them, unless
// MORV_REQUIRE_COMPAT is set (CI installs them), where it fails.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

// Ends the test, as a skip or a failure, when `present` is false; `why` says
// what is missing.
#define MORV_REQUIRE_COMPAT_OR_SKIP(present, why)                \
  do {                                                           \
    if (!(present)) {                                            \
      const char* required = std::getenv("MORV_REQUIRE_COMPAT"); \
      if (required != nullptr && *required != '\0')              \
        FAIL() << why << " (MORV_REQUIRE_COMPAT is set)";        \
      GTEST_SKIP() << "skipped: " << why;                        \
    }                                                            \
  } while (false)
