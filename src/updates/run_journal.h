// The journal of a running update call (journal.h) as the run keeps it, and
// the recovery of an interrupted call.
//
// While the run goes: every update records its restore steps just before its
// point of no return (RecordPointOfNoReturn); its restore does exactly those
// steps (RestoreRecordedUpdate); when the run ends, the journal and the
// marker go unless a restore step failed (FinishJournal).
//
// Before anything else in UpdateDatabaseStructures (RecoverInterruptedRun):
// a marker of another workstation stops the call; a journal left here is
// rolled back, newest update first, and removed; a marker of this
// workstation without a journal is removed.
#pragma once

#include <string>
#include <vector>

#include "common/directories.h"
#include "platform/env.h"
#include "updates/journal.h"
#include "updates/run_log.h"
#include "updates/update_run.h"

namespace morv {

// "Some tables could not be put back; their copies are kept in " + backup +
// ". Free disk space and run the update again."
std::string TablesKeptMessage(const std::string& backup_directory);

// Flushes the restore sources that `steps` name to disk, then writes the run
// marker (when the run has none yet, and afterwards to name the update
// running) and the journal with the update's steps added. False with the
// cause set; the run's journal is then as it was.
bool RecordPointOfNoReturn(UpdateRun& run, int number, std::vector<RestoreStep> steps);

// Does the recorded steps of `number`, every one of them; each that fails is
// reported (ReportRestoreFailure).
void RestoreRecordedUpdate(UpdateRun& run, int number);

// At the end of the run: with every table in place, removes the journal and
// then the marker. False, with CallErrorText set, when the journal cannot be
// removed (it would make the next call roll back this one).
bool FinishJournal(UpdateRun& run);

// See above. False with CallErrorText set when the call must stop: another
// workstation's run was interrupted, a journal or marker cannot be read, or
// a recovery step failed (the journal stays for the next try). The roll-back
// goes to the call's log (and its progress sink) as the run's does.
bool RecoverInterruptedRun(platform::Env& env, const Directories& dirs, RunLog& log);

}  // namespace morv
