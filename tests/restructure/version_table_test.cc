// The version table: ranges, their edges and the holes between them.
#include <gtest/gtest.h>

#include <map>

#include "updates/driver.h"

namespace morv {
namespace {

struct Case {
  TFileVersion version;
  VersionOutcome outcome;
  int first;
};

constexpr VersionOutcome kRun = VersionOutcome::RunFrom;
constexpr VersionOutcome kNone = VersionOutcome::NoEntry;
constexpr VersionOutcome kUpToDate = VersionOutcome::NothingToRun;

TEST(VersionTable, RangesEdgesAndHoles) {
  const Case cases[] = {
      {{1, 65, 0, 100}, kRun, 91},    {{1, 65, 0, 200}, kRun, 91},
      {{1, 64, 0, 100}, kNone, 0},    {{1, 66, 0, 100}, kRun, 94},
      {{1, 66, 0, 200}, kNone, 0},    {{1, 67, 0, 200}, kRun, 94},
      {{1, 68, 0, 100}, kRun, 97},    {{1, 68, 0, 200}, kNone, 0},
      {{1, 77, 0, 100}, kRun, 127},   {{1, 76, 0, 200}, kNone, 0},
      {{1, 83, 0, 100}, kRun, 136},   {{1, 83, 0, 200}, kRun, 139},
      {{1, 83, 0, 300}, kRun, 139},   {{1, 85, 0, 300}, kRun, 143},
      {{1, 87, 0, 200}, kRun, 147},   {{1, 88, 0, 100}, kRun, 147},
      {{1, 89, 0, 200}, kRun, 150},   {{1, 90, 0, 100}, kRun, 150},
      {{1, 94, 0, 100}, kRun, 152},   {{1, 94, 0, 200}, kNone, 0},
      {{1, 98, 0, 100}, kRun, 153},   {{1, 99, 0, 100}, kNone, 0},
      {{2, 6, 0, 0}, kNone, 0},       {{2, 7, 0, 0}, kRun, 202},
      {{2, 8, 0, 0}, kRun, 203},      {{2, 9, 0, 0}, kRun, 203},
      {{2, 10, 0, 0}, kNone, 0},      {{2, 10, 0, 100}, kNone, 0},
      {{2, 11, 0, 100}, kRun, 165},   {{2, 12, 0, 200}, kNone, 0},
      {{2, 15, 0, 200}, kRun, 165},   {{2, 17, 0, 100}, kRun, 177},
      {{2, 17, 0, 200}, kRun, 179},   {{2, 24, 0, 100}, kRun, 187},
      {{2, 24, 0, 200}, kRun, 192},   {{2, 26, 0, 200}, kRun, 192},
      {{2, 28, 0, 200}, kNone, 0},    {{2, 30, 0, 100}, kRun, 194},
      {{2, 30, 0, 200}, kNone, 0},    {{2, 45, 0, 100}, kRun, 200},
      {{2, 45, 0, 200}, kRun, 200},   {{2, 45, 0, 300}, kRun, 201},
      {{2, 45, 0, 1}, kNone, 0},      {{2, 57, 0, 300}, kRun, 202},
      {{2, 59, 0, 100}, kNone, 0},    {{2, 60, 0, 100}, kRun, 202},
      {{2, 61, 0, 100}, kNone, 0},    {{3, 0, 0, 0}, kRun, 203},
      {{3, 1, 0, 0}, kRun, 203},      {{3, 2, 0, 0}, kUpToDate, 0},
      {{3, 5, 0, 0}, kUpToDate, 0},   {{3, 9, 0, 0}, kUpToDate, 0},
      {{3, 10, 0, 0}, kNone, 0},      {{3, 5, 0, 100}, kNone, 0},
      {{4, 4, 0, 0}, kRun, 203},      {{4, 4, 0, 100}, kRun, 203},
      {{4, 5, 0, 100}, kNone, 0},     {{4, 9, 0, 100}, kRun, 203},
      {{4, 10, 0, 0}, kNone, 0},      {{6, 9, 0, 0}, kRun, 203},
      {{7, 0, 0, 0}, kRun, 203},      {{7, 1, 0, 0}, kNone, 0},
      {{8, 0, 0, 0}, kNone, 0},       {{0, 65, 0, 100}, kNone, 0},
      {{1, 65, 1, 100}, kNone, 0},    {{3, 5, 2, 0}, kNone, 0},
  };
  for (const Case& c : cases) {
    const VersionLookup got = LookUpVersion(c.version);
    SCOPED_TRACE(c.version.Major * 1000000 + c.version.Minor * 1000 + c.version.Build);
    EXPECT_EQ(got.outcome, c.outcome);
    if (c.outcome == kRun) EXPECT_EQ(got.first_update, c.first);
  }
}

// How many versions (Release 0, Minor 0..99, Build 0..300 by 100) lead to
// each first update, counted from the published table by hand: a range typed
// one too long or short, or a version given to the wrong outcome, shows here.
TEST(VersionTable, VersionsPerOutcome) {
  const std::map<int, int> expected = {
      {91, 2},   {94, 3},   {97, 1},   {99, 2},   {105, 1},  {110, 2},  {118, 1},  {119, 2},
      {121, 1},  {122, 2},  {127, 3},  {128, 3},  {133, 1},  {134, 2},  {136, 2},  {139, 2},
      {141, 1},  {143, 3},  {145, 1},  {146, 1},  {147, 2},  {148, 1},  {150, 4},  {152, 6},
      {153, 4},  {165, 8},  {177, 2},  {179, 4},  {180, 3},  {181, 3},  {187, 1},  {192, 10},
      {194, 2},  {199, 6},  {200, 15}, {201, 5},  {202, 18}, {203, 39}, {-1, 8}};
  std::map<int, int> got;
  for (uint16_t major = 0; major <= 8; ++major)
    for (uint16_t minor = 0; minor <= 99; ++minor)
      for (uint16_t build = 0; build <= 300; build += 100) {
        const VersionLookup v = LookUpVersion({major, minor, 0, build});
        if (v.outcome == kRun) ++got[v.first_update];
        if (v.outcome == kUpToDate) ++got[-1];
      }
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace morv
