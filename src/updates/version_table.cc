// The version table: which installed application versions still need which
// structure updates. Each entry covers one Major, a run of Minor numbers, and
// one Build, with Release 0; anything not covered has no entry.
#include "updates/version_table.h"

#include <algorithm>
#include <array>

namespace morv {
namespace {

constexpr int kNothing = -1;

struct VersionRange {
  uint16_t major, minor_first, minor_last, build;
  int first_update;  // kNothing: up to date
};

// Grouped by outcome, in the order of the outcomes.
constexpr VersionRange kVersionTable[] = {
    {1, 65, 65, 100, 91},  {1, 65, 65, 200, 91},  {1, 66, 67, 100, 94},   {1, 67, 67, 200, 94},
    {1, 68, 68, 100, 97},  {1, 69, 69, 100, 99},  {1, 69, 69, 200, 99},   {1, 70, 70, 100, 105},
    {1, 71, 71, 100, 110}, {1, 71, 71, 200, 110}, {1, 72, 72, 100, 118},  {1, 73, 73, 100, 119},
    {1, 73, 73, 200, 119}, {1, 74, 74, 100, 121}, {1, 75, 75, 100, 122},  {1, 75, 75, 200, 122},
    {1, 76, 77, 100, 127}, {1, 77, 77, 200, 127}, {1, 78, 79, 100, 128},  {1, 79, 79, 200, 128},
    {1, 80, 80, 100, 133}, {1, 81, 81, 100, 134}, {1, 81, 81, 200, 134},  {1, 82, 83, 100, 136},
    {1, 83, 83, 200, 139}, {1, 83, 83, 300, 139}, {1, 84, 84, 100, 141},  {1, 85, 85, 100, 143},
    {1, 85, 85, 200, 143}, {1, 85, 85, 300, 143}, {1, 86, 86, 100, 145},  {1, 87, 87, 100, 146},
    {1, 87, 87, 200, 147}, {1, 88, 88, 100, 147}, {1, 89, 89, 100, 148},  {1, 89, 89, 200, 150},
    {1, 90, 91, 100, 150}, {1, 91, 91, 200, 150}, {1, 92, 95, 100, 152},  {1, 93, 93, 200, 152},
    {1, 95, 95, 200, 152}, {1, 96, 98, 100, 153}, {1, 97, 97, 200, 153},  {2, 11, 15, 100, 165},
    {2, 11, 11, 200, 165}, {2, 13, 13, 200, 165}, {2, 15, 15, 200, 165},  {2, 16, 17, 100, 177},
    {2, 17, 17, 200, 179}, {2, 18, 19, 100, 179}, {2, 19, 19, 200, 179},  {2, 20, 21, 100, 180},
    {2, 21, 21, 200, 180}, {2, 22, 23, 100, 181}, {2, 23, 23, 200, 181},  {2, 24, 24, 100, 187},
    {2, 24, 27, 200, 192}, {2, 25, 29, 100, 192}, {2, 29, 29, 200, 192},  {2, 30, 31, 100, 194},
    {2, 32, 35, 100, 199}, {2, 33, 33, 200, 199}, {2, 35, 35, 200, 199},  {2, 36, 45, 100, 200},
    {2, 37, 37, 200, 200}, {2, 39, 39, 200, 200}, {2, 41, 41, 200, 200},  {2, 43, 43, 200, 200},
    {2, 45, 45, 200, 200}, {2, 45, 45, 300, 201}, {2, 46, 48, 100, 201},  {2, 47, 47, 200, 201},
    {2, 7, 7, 0, 202},     {2, 49, 58, 100, 202}, {2, 49, 49, 200, 202},  {2, 51, 51, 200, 202},
    {2, 53, 53, 200, 202}, {2, 55, 55, 200, 202}, {2, 57, 57, 200, 202},  {2, 57, 57, 300, 202},
    {2, 60, 60, 100, 202}, {2, 8, 9, 0, 203},     {3, 0, 1, 0, 203},      {4, 0, 9, 0, 203},
    {4, 4, 4, 100, 203},   {4, 6, 6, 100, 203},   {4, 8, 9, 100, 203},    {5, 0, 9, 0, 203},
    {6, 0, 9, 0, 203},     {7, 0, 0, 0, 203},     {3, 2, 9, 0, kNothing},
};

}  // namespace

VersionLookup LookUpVersion(const TFileVersion& v) {
  if (v.Release != 0) return {};
  for (const VersionRange& r : kVersionTable) {
    if (v.Major == r.major && v.Build == r.build && v.Minor >= r.minor_first &&
        v.Minor <= r.minor_last) {
      if (r.first_update == kNothing) return {VersionOutcome::NothingToRun, 0};
      return {VersionOutcome::RunFrom, r.first_update};
    }
  }
  return {};
}

std::vector<VersionTableEntry> VersionTableEntries() {
  std::vector<VersionTableEntry> entries;
  for (const VersionRange& r : kVersionTable) {
    const bool nothing = r.first_update == kNothing;
    entries.push_back({r.major, r.minor_first, r.minor_last, r.build,
                       nothing ? VersionOutcome::NothingToRun : VersionOutcome::RunFrom,
                       nothing ? 0 : r.first_update});
  }
  return entries;
}

std::vector<VersionTableStart> VersionTableStarts() {
  std::vector<VersionTableStart> starts;
  const VersionTableEntry* nothing = nullptr;
  const std::vector<VersionTableEntry> entries = VersionTableEntries();
  for (const VersionTableEntry& e : entries) {
    if (e.outcome == VersionOutcome::NothingToRun) {
      if (nothing == nullptr) nothing = &e;
      continue;
    }
    bool known = false;
    for (const VersionTableStart& s : starts) known |= s.lookup.first_update == e.first_update;
    if (!known)
      starts.push_back({{e.major, e.minor_first, 0, e.build}, {e.outcome, e.first_update}});
  }
  std::stable_sort(starts.begin(), starts.end(),
                   [](const VersionTableStart& a, const VersionTableStart& b) {
                     return a.lookup.first_update < b.lookup.first_update;
                   });
  if (nothing != nullptr)
    starts.push_back({{nothing->major, nothing->minor_first, 0, nothing->build},
                      {VersionOutcome::NothingToRun, 0}});
  return starts;
}

}  // namespace morv
