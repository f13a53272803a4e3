// The version table as data, for the tools that show it (the lookup itself
// is LookUpVersion, driver.h). Each entry covers one Major, a run of Minor
// numbers and one Build, with Release 0; a version no entry covers has no
// entry, and the update call refuses it.
#pragma once

#include <cstdint>
#include <vector>

#include "updates/driver.h"

namespace morv {

struct VersionTableEntry {
  uint16_t major = 0, minor_first = 0, minor_last = 0, build = 0;
  VersionOutcome outcome = VersionOutcome::NoEntry;  // RunFrom or NothingToRun
  int first_update = 0;                              // RunFrom
};

// Every entry, in the table's order (grouped by outcome).
std::vector<VersionTableEntry> VersionTableEntries();

// One installed version for each answer of the version table: for every
// first update (ascending), the first version the table sends there, then
// the first with nothing to run. What a generated installation can start
// from, derived from the table so that a new entry needs no second list.
struct VersionTableStart {
  TFileVersion version;
  VersionLookup lookup;
};
std::vector<VersionTableStart> VersionTableStarts();

}  // namespace morv
