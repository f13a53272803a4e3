// The fail-the-N-th-operation loop of the fault tests (SQLite's): run(n)
// makes one run in which operation n of those its FaultEnv matches fails,
// checks what the run left, and says whether a fault fired in it. The loop
// runs n = 1, 2, 3 ... and ends after the first run in which none fired
// (the run past the last operation, which must succeed: run checks that
// too), or as soon as a check failed fatally. More than `limit` runs fails
// the test: the loop would not end. With `points`, only those operations
// are failed, in that order (a sample, under Wine), the loop ending the same
// way. Returns the number of runs made.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace morv::testing {

template <typename Run>
uint64_t ForEachFailingOperation(uint64_t limit, Run&& run) {
  uint64_t n = 1;
  for (;; ++n) {
    SCOPED_TRACE("operation " + std::to_string(n) + " fails");
    const bool fired = run(n);
    if (!fired || ::testing::Test::HasFatalFailure()) break;
    if (n >= limit) {
      ADD_FAILURE() << "faults still fire after " << limit << " runs";
      break;
    }
  }
  return n;
}

template <typename Run>
uint64_t ForEachFailingOperation(const std::vector<uint64_t>& points, Run&& run) {
  uint64_t runs = 0;
  for (const uint64_t n : points) {
    SCOPED_TRACE("operation " + std::to_string(n) + " fails");
    ++runs;
    const bool fired = run(n);
    if (!fired || ::testing::Test::HasFatalFailure()) break;
  }
  return runs;
}

}  // namespace morv::testing
