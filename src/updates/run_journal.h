// The journal of a running update call (journal.h) as the run keeps it, and
// the recovery of an interrupted call.
//
// While the run goes: every update records its restore steps just before its
// point of no return (RecordPointOfNoReturn); its restore does exactly those
// steps (RestoreRecordedUpdate); when the run ends, the journal and the
// marker go unless a restore step failed (FinishJournal).
//
// Before anything else in UpdateDatabaseStructures (RecoverInterruptedRun):
// what an earlier call left is recognised and dealt with (recovery.h).
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "common/directories.h"
#include "common/failure.h"
#include "platform/env.h"
#include "updates/catalogue_row.h"
#include "updates/journal.h"
#include "updates/run_log.h"
#include "updates/update_run.h"

namespace morv {

std::string JournalPath(const Directories& dirs);
std::string MarkerPath(const std::string& data_directory);

// "Some tables could not be put back; their copies are kept in " + backup +
// ". " and what to do: "Free disk space and run the update again." when the
// steps failed for want of space, else where the cause is written.
std::string TablesKeptMessage(const std::string& backup_directory, bool space_shortage);
// Whether a failed step's cause is a shortage of space (its code, or one
// met on the way: "step: NoSpace: what").
bool IsSpaceShortage(const Status& cause);

// The states of a table's files in `dir` (those that exist), recorded under
// the live folder `live` they are or will be in.
[[nodiscard]] Status FingerprintTable(platform::Env& env, const std::string& dir,
                                      const std::string& live, const std::string& table,
                                      std::vector<FileState>* out);

// Flushes the restore sources that `steps` name to disk, then writes the run
// marker and the journal with the update's steps and `states` (the live
// files as the update may leave them) added; the first time, a journal
// naming no update before the marker (journal.h). Not OK with why; the
// run's journal is then as it was.
[[nodiscard]] Status RecordPointOfNoReturn(UpdateRun& run, int number,
                                           std::vector<RestoreStep> steps,
                                           std::vector<FileState> states);
// Adds states found after the point of no return (the tables as a
// translation filled them), before they are copied into the live folders.
[[nodiscard]] Status RecordLiveStates(UpdateRun& run, std::vector<FileState> states);

// Does the recorded steps of `number`, every one of them; each that fails is
// reported (ReportRestoreFailure) and kept for the next call (`unrestored`):
// the run's state carries the outcome.
void RestoreRecordedUpdate(UpdateRun& run, int number);
// For a restore of `number` that could not go through its steps (an
// exception broke it off): the whole update is kept for the next call, and
// its tables keep the older updates' steps on them too, as a failed step
// would.
void KeepRecordedUpdate(UpdateRun& run, int number);

// At the end of the run: with every table in place, closes the journal
// (its completion record) and removes the marker and then the journal;
// fails with "Unable to write the update journal PATH." when the journal
// cannot be closed (it would make the next call roll back this one). With
// a restore step failed, keeps both, the journal naming only what is still
// to be put back; when that journal cannot be written, the one on disk
// still names every update of the call (the next call puts back again what
// is back already, or refuses a table used since): the roll-back reports
// it as a step it could not do.
[[nodiscard]] CallStatus FinishJournal(UpdateRun& run);

// Before anything else in UpdateDatabaseStructures: PlanRecovery, then
// CarryOutRecovery (recovery.h), the roll-back reported to the call's log
// (and its progress sink) as the run's is. Not OK when the call must stop.
[[nodiscard]] CallStatus RecoverInterruptedRun(
    platform::Env& env, const Directories& dirs, RunLog& log,
    const std::vector<CatalogueRow>& catalogue = UpdateCatalogue());

// Does a roll-back's steps in order; returns those kept for the next call:
// each step that failed, and every later step on the same table (carried
// in `blocked` from one update to the next older one). `failed` hears each
// cause.
std::vector<RestoreStep> RollBack(platform::Env& env, const std::vector<RestoreStep>& steps,
                                  std::set<std::string>* blocked,
                                  const std::function<void(const Status&)>& failed);

// Ends a call's journal: writes `journal` with its completion record (when
// given), removes the marker at `marker` (when not empty), then the journal
// at `journal_path` (when not empty), each removal made durable.
[[nodiscard]] Status RetireJournal(platform::Env& env, const std::string& journal_path,
                                   const Journal* journal, const std::string& marker);

}  // namespace morv
