// What an UpdateDatabaseStructures call would do, found by looking only: the
// forecast behind `morvhost plan`. It asks the procedures' own questions
// (ForecastUpdate, procedures.h: each procedure's update-needed test, the
// checks its steps will make, in their order, and what it will write, per
// folder, from the space model of disk_space.h that its run checks too),
// row after row from the first update, over a PlannedFilesEnv that shows
// each table an earlier row replaces with its clone's structure (and each
// one the call's recovery puts back with its backup). Nothing of the
// installation is written.
//
// A row that would fail is where the call stops: later rows are not
// reached, and the call rolls back. The space figures follow the run: the
// model of disk_space.h replayed for every update in turn on one ledger,
// so each update's writes come on top of what the updates before it keep
// (backups, the data directory's growth); per drive, the most the call
// adds at any moment, an upper bound of what it takes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/directories.h"
#include "platform/env.h"
#include "updates/catalogue_row.h"
#include "updates/disk_space.h"
#include "updates/recovery.h"

namespace morv {

struct ForecastTable {
  std::string entry;  // "" (the data directory) or "archub92\2019Q1\"
  std::string table;
  // The records the row fills it with (not marked deleted), as the run
  // counts them; -1 when a translation adds rows to it (in this row or an
  // earlier one); 0 when added.
  int64_t records = 0;
  bool added = false;  // a new-table row adds it
};

struct UpdateForecast {
  enum class Outcome {
    kNeeded,     // the call would apply it
    kInPlace,    // the tables already have what it brings
    kNotNeeded,  // it runs only where its table exists, and there is none
    kFails,      // the call would stop here with `message` and roll back
    kNotReached  // after a row that fails
  };
  int number = 0;
  Outcome outcome = Outcome::kNotReached;
  std::string reason;   // what the test found, or why it fails
  std::string message;  // kFails: the call's MORV_ERR
  // The tables it fills or adds, per claim directory (a row that fails in
  // its translation has filled them first).
  std::vector<ForecastTable> touched;
  // Claim-archive rows: the claim directories that already have the update.
  std::vector<std::string> in_place;
  // The tables it fills as it leaves them, as `touched` lists them
  // (kNeeded, replacing rows).
  std::vector<TableState> left;
  // What it adds to each drive (kNeeded): the most at any moment and what
  // stays, above what the drive holds when it starts.
  std::vector<DriveNeed> drives;
};

struct CallForecast {
  std::vector<UpdateForecast> updates;  // every row from the first on
  std::string call_message;             // "" when the call would succeed
  // Bytes at most at once, per area: the backups, the work copies, the
  // growth of the data directory; and per drive (the most added at any
  // moment, and what stays), with its free space.
  uint64_t backup_bytes = 0, work_bytes = 0, data_bytes = 0;
  std::vector<DriveNeed> drives;
  // What the call needs from each update on, for the run's own checks.
  CallSpace space;
};

// The forecast of running `catalogue` from update `first` on the
// installation of `dirs`, read through `env` (nothing is changed), after
// the call's recovery: the tables a roll-back of `recovery` puts back are
// read from its backups, the files it removes are missing.
CallForecast ForecastUpdates(platform::Env& env, const Directories& dirs,
                             const std::vector<CatalogueRow>& catalogue, int first,
                             const RecoveryPlan& recovery);

}  // namespace morv
