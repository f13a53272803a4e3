// The version table: ranges, their edges and the holes between them.
#include "updates/version_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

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
      {{1, 65, 0, 100}, kRun, 91},  {{1, 65, 0, 200}, kRun, 91},  {{1, 64, 0, 100}, kNone, 0},
      {{1, 66, 0, 100}, kRun, 94},  {{1, 66, 0, 200}, kNone, 0},  {{1, 67, 0, 200}, kRun, 94},
      {{1, 68, 0, 100}, kRun, 97},  {{1, 68, 0, 200}, kNone, 0},  {{1, 77, 0, 100}, kRun, 127},
      {{1, 76, 0, 200}, kNone, 0},  {{1, 83, 0, 100}, kRun, 136}, {{1, 83, 0, 200}, kRun, 139},
      {{1, 83, 0, 300}, kRun, 139}, {{1, 85, 0, 300}, kRun, 143}, {{1, 87, 0, 200}, kRun, 147},
      {{1, 88, 0, 100}, kRun, 147}, {{1, 89, 0, 200}, kRun, 150}, {{1, 90, 0, 100}, kRun, 150},
      {{1, 94, 0, 100}, kRun, 152}, {{1, 94, 0, 200}, kNone, 0},  {{1, 98, 0, 100}, kRun, 153},
      {{1, 99, 0, 100}, kNone, 0},  {{2, 6, 0, 0}, kNone, 0},     {{2, 7, 0, 0}, kRun, 202},
      {{2, 8, 0, 0}, kRun, 203},    {{2, 9, 0, 0}, kRun, 203},    {{2, 10, 0, 0}, kNone, 0},
      {{2, 10, 0, 100}, kNone, 0},  {{2, 11, 0, 100}, kRun, 165}, {{2, 12, 0, 200}, kNone, 0},
      {{2, 15, 0, 200}, kRun, 165}, {{2, 17, 0, 100}, kRun, 177}, {{2, 17, 0, 200}, kRun, 179},
      {{2, 24, 0, 100}, kRun, 187}, {{2, 24, 0, 200}, kRun, 192}, {{2, 26, 0, 200}, kRun, 192},
      {{2, 28, 0, 200}, kNone, 0},  {{2, 30, 0, 100}, kRun, 194}, {{2, 30, 0, 200}, kNone, 0},
      {{2, 45, 0, 100}, kRun, 200}, {{2, 45, 0, 200}, kRun, 200}, {{2, 45, 0, 300}, kRun, 201},
      {{2, 45, 0, 1}, kNone, 0},    {{2, 57, 0, 300}, kRun, 202}, {{2, 59, 0, 100}, kNone, 0},
      {{2, 60, 0, 100}, kRun, 202}, {{2, 61, 0, 100}, kNone, 0},  {{3, 0, 0, 0}, kRun, 203},
      {{3, 1, 0, 0}, kRun, 203},    {{3, 2, 0, 0}, kUpToDate, 0}, {{3, 5, 0, 0}, kUpToDate, 0},
      {{3, 9, 0, 0}, kUpToDate, 0}, {{3, 10, 0, 0}, kNone, 0},    {{3, 5, 0, 100}, kNone, 0},
      {{4, 4, 0, 0}, kRun, 203},    {{4, 4, 0, 100}, kRun, 203},  {{4, 5, 0, 100}, kNone, 0},
      {{4, 9, 0, 100}, kRun, 203},  {{4, 10, 0, 0}, kNone, 0},    {{6, 9, 0, 0}, kRun, 203},
      {{7, 0, 0, 0}, kRun, 203},    {{7, 1, 0, 0}, kNone, 0},     {{8, 0, 0, 0}, kNone, 0},
      {{0, 65, 0, 100}, kNone, 0},  {{1, 65, 1, 100}, kNone, 0},  {{3, 5, 2, 0}, kNone, 0},
  };
  for (const Case& c : cases) {
    const VersionLookup got = LookUpVersion(c.version);
    SCOPED_TRACE(c.version.Major * 1000000 + c.version.Minor * 1000 + c.version.Build);
    EXPECT_EQ(got.outcome, c.outcome);
    if (c.outcome == kRun) {
      EXPECT_EQ(got.first_update, c.first);
    }
  }
}

// How many versions (Release 0, Minor 0..99, Build 0..300 by 100) lead to
// each first update, counted from the published table by hand: a range typed
// one too long or short, or a version given to the wrong outcome, shows here.
TEST(VersionTable, VersionsPerOutcome) {
  const std::map<int, int> expected = {
      {91, 2},  {94, 3},  {97, 1},   {99, 2},  {105, 1},  {110, 2},  {118, 1}, {119, 2},
      {121, 1}, {122, 2}, {127, 3},  {128, 3}, {133, 1},  {134, 2},  {136, 2}, {139, 2},
      {141, 1}, {143, 3}, {145, 1},  {146, 1}, {147, 2},  {148, 1},  {150, 4}, {152, 6},
      {153, 4}, {165, 8}, {177, 2},  {179, 4}, {180, 3},  {181, 3},  {187, 1}, {192, 10},
      {194, 2}, {199, 6}, {200, 15}, {201, 5}, {202, 18}, {203, 39}, {-1, 8}};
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

// The table as published, one outcome per line, and every version of a grid
// (Major 0..8, Minor 0..99, Release 0 and 1, Build 0..300 by 50) looked up
// against it: a range typed off by one, a listed version dropped or given to
// the wrong outcome, or a hole filled shows as a version with its expected
// and actual outcome. The counts above would miss a range shifted by one.
struct Published {
  int first;  // -1: nothing to run
  const char* versions;
};
const Published kPublished[] = {
    {91, "1.65.0.100, 1.65.0.200"},
    {94, "1.66.0.100 to 1.67.0.100, 1.67.0.200"},
    {97, "1.68.0.100"},
    {99, "1.69.0.100, 1.69.0.200"},
    {105, "1.70.0.100"},
    {110, "1.71.0.100, 1.71.0.200"},
    {118, "1.72.0.100"},
    {119, "1.73.0.100, 1.73.0.200"},
    {121, "1.74.0.100"},
    {122, "1.75.0.100, 1.75.0.200"},
    {127, "1.76.0.100 to 1.77.0.100, 1.77.0.200"},
    {128, "1.78.0.100 to 1.79.0.100, 1.79.0.200"},
    {133, "1.80.0.100"},
    {134, "1.81.0.100, 1.81.0.200"},
    {136, "1.82.0.100 to 1.83.0.100"},
    {139, "1.83.0.200, 1.83.0.300"},
    {141, "1.84.0.100"},
    {143, "1.85.0.100, 1.85.0.200, 1.85.0.300"},
    {145, "1.86.0.100"},
    {146, "1.87.0.100"},
    {147, "1.87.0.200, 1.88.0.100"},
    {148, "1.89.0.100"},
    {150, "1.89.0.200, 1.90.0.100 to 1.91.0.100, 1.91.0.200"},
    {152, "1.92.0.100 to 1.95.0.100, 1.93.0.200, 1.95.0.200"},
    {153, "1.96.0.100 to 1.98.0.100, 1.97.0.200"},
    {165, "2.11.0.100 to 2.15.0.100, 2.11.0.200, 2.13.0.200, 2.15.0.200"},
    {177, "2.16.0.100 to 2.17.0.100"},
    {179, "2.17.0.200, 2.18.0.100 to 2.19.0.100, 2.19.0.200"},
    {180, "2.20.0.100 to 2.21.0.100, 2.21.0.200"},
    {181, "2.22.0.100 to 2.23.0.100, 2.23.0.200"},
    {187, "2.24.0.100"},
    {192, "2.24.0.200 to 2.27.0.200, 2.25.0.100 to 2.29.0.100, 2.29.0.200"},
    {194, "2.30.0.100 to 2.31.0.100"},
    {199, "2.32.0.100 to 2.35.0.100, 2.33.0.200, 2.35.0.200"},
    {200,
     "2.36.0.100 to 2.45.0.100, 2.37.0.200, 2.39.0.200, 2.41.0.200, 2.43.0.200, "
     "2.45.0.200"},
    {201, "2.45.0.300, 2.46.0.100 to 2.48.0.100, 2.47.0.200"},
    {202,
     "2.7.0.0, 2.49.0.100 to 2.58.0.100, 2.49.0.200, 2.51.0.200, 2.53.0.200, "
     "2.55.0.200, 2.57.0.200, 2.57.0.300, 2.60.0.100"},
    {203,
     "2.8.0.0 to 2.9.0.0, 3.0.0.0 to 3.1.0.0, 4.0.0.0 to 4.9.0.0, 4.4.0.100, 4.6.0.100, "
     "4.8.0.100 to 4.9.0.100, 5.0.0.0 to 5.9.0.0, 6.0.0.0 to 6.9.0.0, 7.0.0.0"},
    {-1, "3.2.0.0 to 3.9.0.0"},
};

TFileVersion ParseDotted(const std::string& text) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  EXPECT_EQ(std::sscanf(text.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d), 4) << text;
  return {static_cast<uint16_t>(a), static_cast<uint16_t>(b), static_cast<uint16_t>(c),
          static_cast<uint16_t>(d)};
}

uint64_t Key(const TFileVersion& v) {
  return (uint64_t{v.Major} << 48) | (uint64_t{v.Minor} << 32) | (uint64_t{v.Release} << 16) |
         v.Build;
}

TEST(VersionTable, EveryVersionOfAGridAgainstThePublishedTable) {
  std::map<uint64_t, int> expected;  // version -> first update (-1: nothing to run)
  for (const Published& p : kPublished) {
    std::string list = p.versions;
    size_t start = 0;
    while (start < list.size()) {
      size_t end = list.find(", ", start);
      if (end == std::string::npos) end = list.size();
      const std::string item = list.substr(start, end - start);
      start = end + 2;
      const size_t to = item.find(" to ");
      const TFileVersion from = ParseDotted(item.substr(0, to));
      const TFileVersion last = to == std::string::npos ? from : ParseDotted(item.substr(to + 4));
      ASSERT_EQ(from.Major, last.Major) << item;
      ASSERT_EQ(from.Build, last.Build) << item;
      for (uint16_t minor = from.Minor; minor <= last.Minor; ++minor) {
        TFileVersion v = from;
        v.Minor = minor;
        ASSERT_TRUE(expected.emplace(Key(v), p.first).second) << item << " listed twice";
      }
    }
  }
  size_t listed = 0;
  for (uint16_t major = 0; major <= 8; ++major)
    for (uint16_t minor = 0; minor <= 99; ++minor)
      for (uint16_t release = 0; release <= 1; ++release)
        for (uint16_t build = 0; build <= 300; build += 50) {
          const TFileVersion v{major, minor, release, build};
          const auto it = expected.find(Key(v));
          const VersionLookup got = LookUpVersion(v);
          const std::string text = v.ToText();
          if (it == expected.end()) {
            EXPECT_EQ(got.outcome, kNone) << text;
            continue;
          }
          ++listed;
          if (it->second == -1) {
            EXPECT_EQ(got.outcome, kUpToDate) << text;
          } else {
            EXPECT_EQ(got.outcome, kRun) << text;
            EXPECT_EQ(got.first_update, it->second) << text;
          }
        }
  EXPECT_EQ(listed, expected.size());  // every published version lies on the grid
}

// The table as the tools list it (morvhost versions): every version an
// entry covers looks up to that entry's answer, so no entry is shadowed by
// an earlier one and the listing says what the lookup does; and the
// entries cover exactly the versions the lookup knows.
TEST(VersionTable, TheListingIsWhatTheLookUpAnswers) {
  std::map<uint64_t, int> listed;  // version -> first update (-1: nothing to run)
  for (const VersionTableEntry& e : VersionTableEntries()) {
    ASSERT_LE(e.minor_first, e.minor_last);
    ASSERT_NE(e.outcome, kNone);
    for (uint16_t minor = e.minor_first; minor <= e.minor_last; ++minor) {
      const TFileVersion v{e.major, minor, 0, e.build};
      const VersionLookup got = LookUpVersion(v);
      EXPECT_EQ(got.outcome, e.outcome) << v.ToText();
      if (e.outcome == kRun) {
        EXPECT_EQ(got.first_update, e.first_update) << v.ToText();
      }
      EXPECT_TRUE(listed.emplace(Key(v), e.outcome == kRun ? e.first_update : -1).second)
          << v.ToText() << " listed twice";
    }
  }
  size_t known = 0;
  for (uint16_t major = 0; major <= 8; ++major)
    for (uint16_t minor = 0; minor <= 99; ++minor)
      for (uint16_t build = 0; build <= 300; build += 50)
        known += LookUpVersion({major, minor, 0, build}).outcome != kNone ? 1 : 0;
  EXPECT_EQ(known, listed.size());
}

}  // namespace
}  // namespace morv
