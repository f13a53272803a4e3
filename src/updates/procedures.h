// The three update procedures a catalogue row can name, with their restores,
// and the pieces they share: the update-needed test, the claim directory
// list and the messages.
//
// The states of one update, in order, with the step that leaves each:
//   not needed ........... the needed test says so; nothing touched, flag 0
//   room checked ......... every drive has space for the copies to come
//                          (disk_space.h)
//   work copies made ..... update area cleared, clone copied in
//   backed up ............ backup area cleared (register rule), live copied
//   filled ............... common field copy into the clone done
//   recorded ............. the backups flushed to disk, the run marker and
//                          the journal written with the update's restore
//                          steps (run_journal.h)
//   point of no return ... flag := 1; from here a failure of the run makes
//                          the driver restore the backup, and a kill makes
//                          the next call's recovery do it
//   translated ........... the row's translation, if any
//   replaced ............. live files deleted, filled files copied in, each
//                          one whole (temporary name, renamed over)
//   done ................. update area cleared; result true
// Invariants: the live tables are not written before the point of no return;
// no point of no return is passed before the journal on disk can undo it; a
// failure gives exactly one message, "Update" + 4 digits + "- " + text, with
// the Status behind it, and leaves the flag as it was; no exception leaves a
// procedure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/failure.h"
#include "common/messages.h"
#include "platform/status.h"
#include "updates/catalogue_row.h"
#include "updates/disk_space.h"
#include "updates/forecast.h"
#include "updates/progress.h"
#include "updates/update_run.h"

namespace morv {

// Whether the row's update is needed for `table` in `directory`. A table that
// cannot be opened needs the update; with IfTableExists a table missing from
// the data directory does not. Closes what it opened and leaves the engine's
// error code at 0.
bool UpdateNeeded(UpdateRun& run, const UpdateNeededTest& test, const std::string& directory,
                  const std::string& table);

// True when the table in `directory` has a field that the table of the same
// name in `clone_directory` lacks: filling the clone from it would drop that
// field's values. False when either table cannot be opened.
bool HasFieldsTheCloneLacks(UpdateRun& run, const std::string& directory,
                            const std::string& clone_directory, const std::string& table);

// Before anything is copied, each table the update will fill from the live
// one: its ".dbf" header reads and counts the records the file holds (the
// copy reads as many as the header counts, so records past a short count
// would be dropped, and a count past the end fails half way). A missing
// ".dbf" passes: the steps that need it name it. Not OK with why (for a
// count that disagrees, that the reindex repairs it).
[[nodiscard]] Status LiveTableReadable(UpdateRun& run, const std::string& directory,
                                       const std::string& table);

struct ClaimDirectory {
  std::string entry;  // "" (the data directory) or "archub92\name\"
  bool needed = false;
};
using ClaimDirectoryList = std::vector<ClaimDirectory>;

// The archive entries below "archub92" and then "arch1500" whose folder holds
// `list_table`; the caller puts the empty entry in front. Not OK when a
// folder or file could not be looked at (a missing "archub92" or "arch1500"
// is no failure): an archive left out silently would keep its old structure.
[[nodiscard]] Status ListClaimArchiveDirectories(UpdateRun& run, const std::string& list_table,
                                                 ClaimDirectoryList* list);

// The claim directories of a claim-archive row with the entries that need
// its update marked: in the whole-list mode nothing when the data directory
// does not need it, else every entry (except an archive further on than the
// clone); per directory each entry by its own test. kNotNeeded also when no
// entry is marked; not OK when the archive folders could not be listed.
enum class ClaimMarking { kNotNeeded, kMarked };
[[nodiscard]] Status MarkClaimDirectories(UpdateRun& run, const CatalogueRow& row,
                                          ClaimDirectoryList* list, ClaimMarking* marking);

// Tells a progress sink, when one is set, that a table of a claim directory
// was filled or added (with the record count of `dbf_path`).
inline void ReportTable(UpdateRun& run, UpdateProgress::Step step, int number,
                        const std::string& table, const std::string& entry,
                        const std::string& dbf_path) {
  if (!UpdateProgressWanted()) return;
  ReportUpdateProgress(
      {step, number, table, entry, DbfHeaderRecordCount(run.env, dbf_path), std::string()});
}

// A step of a roll-back that could not be done: to the run's log and the
// progress sink. The roll-back goes on.
inline void ReportRestoreFailure(UpdateRun& run, int number, const Status& cause) {
  run.restore_incomplete = true;
  ++run.restore_failures;
  UpdateProgress p{UpdateProgress::Step::kRestoreFailed, number};
  p.cause = CauseText(cause);
  run.log.Report(p);
}

// Calls the row's translation for claim directory `entry` ("" outside
// archives) in the row's call form; OK for rows without one. A row whose
// translation is not attached fails, so its update is rolled back rather
// than left untranslated.
[[nodiscard]] Status RunTranslation(UpdateRun& run, const CatalogueRow& row,
                                    const std::string& entry);

// A procedure's result: OK when done or not needed, else the update's
// message with the Status behind it. A restore reports each step it cannot
// do (ReportRestoreFailure) and goes on with the others.
[[nodiscard]] CallStatus RunSingleTableUpdate(UpdateRun& run, const CatalogueRow& row,
                                              uint8_t& applied);
void RestoreSingleTableUpdate(UpdateRun& run, const CatalogueRow& row);

// The restore goes on with the other tables and claim directories after one
// that cannot be restored.
[[nodiscard]] CallStatus RunClaimArchiveUpdate(UpdateRun& run, const CatalogueRow& row,
                                               uint8_t& applied);
void RestoreClaimArchiveUpdate(UpdateRun& run, const CatalogueRow& row);

// Adds the row's tables where their ".dbf" is missing. Sets its flag once it
// starts adding a table, and its restore deletes exactly what this run added.
[[nodiscard]] CallStatus RunNewTableUpdate(UpdateRun& run, const CatalogueRow& row,
                                           uint8_t& applied);
void RestoreNewTableUpdate(UpdateRun& run, const CatalogueRow& row);

// The update as its procedure would run it, judged by looking only
// (forecast.h): its update-needed test, the checks its steps will make in
// their order with the message each would fail with, the tables it fills
// or adds, and what it writes (the model its run checks, replayed on
// `ledger` when it is needed). `run` works on the installation as the
// updates before would leave it, `states` gives the tables' states as they
// would be then. Each lives beside its procedure.
UpdateForecast ForecastSingleTableUpdate(UpdateRun& run, TableStates& states, SpaceLedger& ledger,
                                         const CatalogueRow& row);
UpdateForecast ForecastClaimArchiveUpdate(UpdateRun& run, TableStates& states, SpaceLedger& ledger,
                                          const CatalogueRow& row);
UpdateForecast ForecastNewTableUpdate(UpdateRun& run, SpaceLedger& ledger, const CatalogueRow& row);
UpdateForecast ForecastUpdate(UpdateRun& run, TableStates& states, SpaceLedger& ledger,
                              const CatalogueRow& row);

// What the forecasts of the replacing procedures share (forecast.cc): the
// update-needed test's finding in words; a row found not needed; and the
// checks the steps make before the point of no return, for the tables of
// `all` claim directories (locate) and of the `marked` ones (the clone's
// files, the live set the backup copies), then the translation's routine.
// Fills `f` and says whether the row gets past them.
std::string NeededFinding(const CatalogueRow& row, const std::string& test_table, bool needed);
void ForecastNotNeeded(UpdateRun& run, const CatalogueRow& row, const std::string& test_table,
                       UpdateForecast* f);
bool ForecastReplacementChecks(UpdateRun& run, TableStates& states, const CatalogueRow& row,
                               const std::vector<std::string>& all,
                               const std::vector<std::string>& marked, UpdateForecast* f);

}  // namespace morv
