// morvhost plan: what UpdateDatabaseStructures would do to an installation,
// without doing it. The installed version and where it came from, the
// version table's answer, then every catalogue row from the first update
// on: needed (with the tables and claim directories it would fill or add),
// already in place, not needed (its table is not there), the row at which
// the call would fail and what it would report; and the disk space the run
// needs at most on each drive against the drive's free space.
//
// The plan runs the library's own steps (directory texts, version reading,
// version table) and then its forecast (updates/forecast.h: each
// procedure's own checks, row after row over a PlannedFilesEnv, which shows
// each table an earlier row replaces with the structure of its clone, and
// refuses every change): nothing of the installation is written, created
// or renamed.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "common/directories.h"
#include "platform/env.h"
#include "updates/catalogue_row.h"
#include "updates/driver.h"
#include "updates/forecast.h"
#include "updates/recovery.h"

namespace morv::host {

// What the call would do with a row, as the forecast gives it.
using RowOutcome = UpdateForecast::Outcome;
const char* OutcomeName(RowOutcome outcome);

// A table a row fills or adds, as the forecast gives it.
using PlannedTable = ForecastTable;

struct PlannedRow {
  int number = 0;
  std::string procedure;  // "single table", "claim archive", "new tables"
  std::vector<std::string> tables;
  RowOutcome outcome = RowOutcome::kNotReached;
  std::string reason;   // what the test found, or why it fails
  std::string message;  // kFails: the call's MORV_ERR
  // The tables it fills or adds, per claim directory (a row that fails in
  // its translation has filled them first).
  std::vector<PlannedTable> touched;
  // Claim-archive rows: the claim directories that already have the update.
  std::vector<std::string> in_place;
};

struct DriveSpace {
  std::string volume;              // as the system names it
  std::vector<std::string> roles;  // "data", "work", "backup"
  // The most the call adds to it at any moment (an upper bound), and that
  // with the margin: what the call's first update wants free.
  uint64_t at_most = 0;
  uint64_t needed = 0;
  bool free_known = false;
  uint64_t free = 0;
  std::string problem;  // why the free space is not known
};

struct Plan {
  Directories dirs;
  bool directories_ok = false;
  std::string directories_problem;  // the setting, path and reason when not ok
  // What the call does first about an earlier call's journal and marker.
  RecoveryPlan recovery;
  std::string version;         // "2.16.0.100" when known
  std::string version_source;  // "parameter" or the executable's path
  bool version_ok = false;
  VersionOutcome outcome = VersionOutcome::NoEntry;
  int first_update = 0;
  std::vector<PlannedRow> rows;
  // What the call would report: "" when it would succeed.
  std::string call_message;
  // Bytes at most: backups (BackupDirectory), work copies (UpdateDirectory,
  // the largest row), growth of the data directory.
  uint64_t backup_bytes = 0, work_bytes = 0, data_bytes = 0;
  std::vector<DriveSpace> drives;
  bool space_short = false;
};

// Makes the plan; `parameter` as the host's parameter text (null: none).
// Reads the registry settings and the files through env and changes
// nothing.
Plan MakePlan(platform::Env& env, const char* parameter,
              const std::vector<CatalogueRow>& catalogue);

void PrintPlan(const Plan& plan, std::ostream& out);
// The plan as one JSON object (plan_json.cc).
std::string PlanJson(const Plan& plan);

// The command: exit code 0 when the call would succeed with the space it
// needs, 1 when it would fail or the space is short.
int RunPlanCommand(platform::Env& env, const char* parameter, bool json, std::ostream& out);

}  // namespace morv::host
