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
#include "common/failure.h"
#include "platform/env.h"
#include "updates/catalogue_row.h"
#include "updates/run_log.h"
#include "updates/version.h"

namespace morv {

enum class VersionOutcome { RunFrom, NothingToRun, NoEntry };

struct VersionLookup {
  VersionOutcome outcome = VersionOutcome::NoEntry;
  int first_update = 0;  // RunFrom
};

VersionLookup LookUpVersion(const TFileVersion& version);

// Steps of UpdateDatabaseStructures after the version is known: opens the
// engine context, looks the version up, runs the catalogue from the first
// update (rolling back on failure), closes the context. OK on success, else
// the call's message (the failed update's, with the tables kept in the
// backups when the roll-back could not put every one back) and its cause.
// Writes morv.log for the call (a log of its own, begun and ended here).
[[nodiscard]] CallStatus RunUpdatesForVersion(platform::Env& env, const Directories& dirs,
                                              const TFileVersion& version,
                                              const std::vector<CatalogueRow>& catalogue);
// The same in the call's log, begun by the caller, which also ends it
// (EndRunLog): an update call logs its recovery first.
[[nodiscard]] CallStatus RunUpdatesForVersion(platform::Env& env, const Directories& dirs,
                                              const TFileVersion& version,
                                              const std::vector<CatalogueRow>& catalogue,
                                              RunLog& log);

// Ends and writes the call's morv.log when the call did something (its
// failure changes nothing of the call's outcome; the progress sink hears of
// it).
void EndRunLog(RunLog& log, const Directories& dirs, bool ok) noexcept;

}  // namespace morv
