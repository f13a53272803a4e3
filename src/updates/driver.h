// The structure update driver: the version table, the run of the catalogue
// from a first update number, and the roll-back of the run's applied
// updates.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/directories.h"
#include "platform/env.h"
#include "updates/catalogue_row.h"
#include "updates/version.h"

namespace morv {

enum class VersionOutcome { RunFrom, NothingToRun, NoEntry };

struct VersionLookup {
  VersionOutcome outcome = VersionOutcome::NoEntry;
  int first_update = 0;  // RunFrom
};

VersionLookup LookUpVersion(const TFileVersion& version);

// One installed version for each answer of the version table: for every
// first update (ascending), the first version the table sends there, then
// the first with nothing to run. What a generated installation can start
// from, derived from the table so that a new entry needs no second list.
struct VersionTableStart {
  TFileVersion version;
  VersionLookup lookup;
};
std::vector<VersionTableStart> VersionTableStarts();

// Steps of UpdateDatabaseStructures after the version is known: opens the
// engine context, looks the version up, runs the catalogue from the first
// update (rolling back on failure), closes the context. True on success;
// false with CallErrorText set.
bool RunUpdatesForVersion(platform::Env& env, const Directories& dirs, const TFileVersion& version,
                          const std::vector<CatalogueRow>& catalogue);

}  // namespace morv
