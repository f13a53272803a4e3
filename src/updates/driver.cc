// UpdateDatabaseStructures after the version is known: one engine context
// for every update of the call, the version table, the run and its
// roll-back. The run's state (register, flags) lives in an UpdateRun made
// here, so nothing survives into a later call.
#include "updates/driver.h"

#include <algorithm>
#include <string>
#include <utility>

#include "common/failure.h"
#include "common/messages.h"
#include "engine/handles.h"
#include "updates/forecast.h"
#include "updates/procedures.h"
#include "updates/progress.h"
#include "updates/run_journal.h"
#include "updates/structure_run.h"

namespace morv {
namespace {

std::string VersionText(const TFileVersion& v) {
  return std::to_string(v.Major) + "." + std::to_string(v.Minor) + "." + std::to_string(v.Release) +
         "." + std::to_string(v.Build);
}

// Wraps a procedure so that the run's log (and through it a progress sink,
// when one is set) hears of its start, its outcome with the cause of a
// failure, and its restore.
TStructureUpdate Observed(UpdateRun& run, int number, std::function<CallStatus(uint8_t&)> apply,
                          std::function<void()> restore) {
  TStructureUpdate u;
  u.Number = number;
  u.Apply = [&run, number, apply = std::move(apply)](uint8_t& flag) {
    run.log.Report({UpdateProgress::Step::kStarted, number});
    CallStatus result = apply(flag);
    UpdateProgress p{
        result.ok() ? (flag ? UpdateProgress::Step::kApplied : UpdateProgress::Step::kNotNeeded)
                    : UpdateProgress::Step::kFailed,
        number};
    if (!result.ok()) {
      p.message = result.message();
      p.cause = result.cause_text();
    }
    run.log.Report(p);
    return result;
  };
  u.Restore = [&run, number, restore = std::move(restore)] {
    if (!run.rolling_back) {
      run.rolling_back = true;
      UpdateProgress started{UpdateProgress::Step::kRollBackStarted, 0};
      started.count = run.applied.Count();
      run.log.Report(started);
    }
    const int failures_before = run.restore_failures;
    try {
      restore();
    } catch (...) {
      // Reported, and the run's other restores still run; the next call
      // does this one's steps again, all of them.
      run.restore_space_only = false;
      ReportRestoreFailure(run, number, ExceptionCause());
      KeepRecordedUpdate(run, number);
    }
    UpdateProgress p{UpdateProgress::Step::kRestored, number};
    p.count = run.restore_failures - failures_before;
    if (p.count != 0) p.step = UpdateProgress::Step::kNotRestored;
    run.log.Report(p);
  };
  return u;
}

// The first catalogue number the run reaches and the last one.
std::pair<int, int> RunRange(const std::vector<TStructureUpdate>& updates, int first) {
  for (const TStructureUpdate& u : updates)
    if (u.Number >= first) return {u.Number, updates.back().Number};
  return {first, first};
}

}  // namespace

void EndRunLog(RunLog& log, const Directories& dirs, bool ok) noexcept {
  try {
    if (!log.Eventful()) return;
    Status s = log.Write(ok);
    if (s.ok()) return;
    UpdateProgress p{UpdateProgress::Step::kLogNotWritten, 0};
    p.cause = "writing " + AppendTrailingBackslash(dirs.BackupDirectory) + kRunLogName + ": " +
              s.ToString();
    ReportUpdateProgress(p);
  } catch (...) {
  }
}

std::vector<TStructureUpdate> StructureUpdates(UpdateRun& run,
                                               const std::vector<CatalogueRow>& catalogue) {
  std::vector<TStructureUpdate> updates;
  updates.reserve(catalogue.size());
  for (const CatalogueRow& row : catalogue) {
    const CatalogueRow* r = &row;
    switch (row.procedure) {
      case UpdateProcedure::SingleTable:
        updates.push_back(Observed(
            run, row.number, [&run, r](uint8_t& f) { return RunSingleTableUpdate(run, *r, f); },
            [&run, r] { RestoreSingleTableUpdate(run, *r); }));
        break;
      case UpdateProcedure::ClaimArchive:
        updates.push_back(Observed(
            run, row.number, [&run, r](uint8_t& f) { return RunClaimArchiveUpdate(run, *r, f); },
            [&run, r] { RestoreClaimArchiveUpdate(run, *r); }));
        break;
      case UpdateProcedure::NewTable:
        updates.push_back(Observed(
            run, row.number, [&run, r](uint8_t& f) { return RunNewTableUpdate(run, *r, f); },
            [&run, r] { RestoreNewTableUpdate(run, *r); }));
        break;
    }
  }
  std::stable_sort(
      updates.begin(), updates.end(),
      [](const TStructureUpdate& a, const TStructureUpdate& b) { return a.Number < b.Number; });
  return updates;
}

CallStatus RunUpdatesForVersion(platform::Env& env, const Directories& dirs,
                                const TFileVersion& version,
                                const std::vector<CatalogueRow>& catalogue) {
  RunLog log(env);
  log.Begin(version.ToText(), dirs.BackupDirectory);
  CallStatus result = RunUpdatesForVersion(env, dirs, version, catalogue, log);
  EndRunLog(log, dirs, result.ok());
  return result;
}

CallStatus RunUpdatesForVersion(platform::Env& env, const Directories& dirs,
                                const TFileVersion& version,
                                const std::vector<CatalogueRow>& catalogue, RunLog& log) {
  engine::EngineContext context(env);
  if (!context.ok()) return CallStatus::Failed(msg::kNoEngine.text);
  // Until the run answers, a failure (an exception too) is the version's.
  CallStatus result =
      CallStatus::Failed(msg::Format(msg::kInvalidVersion, {{"version", VersionText(version)}}));
  try {
    const VersionLookup found = LookUpVersion(version);
    if (found.outcome == VersionOutcome::NothingToRun) {
      result = CallStatus::OK();
    } else if (found.outcome == VersionOutcome::RunFrom) {
      UpdateRun run(env, dirs, context.get(), log);
      // The room the whole call needs, so that its first update can refuse
      // a drive too small for it before anything is copied.
      run.call_space =
          ForecastUpdates(env, dirs, catalogue, found.first_update, RecoveryPlan{}).space;
      const std::vector<TStructureUpdate> updates = StructureUpdates(run, catalogue);
      const auto [first, last] = RunRange(updates, found.first_update);
      run.log.BeginUpdates(first, last);
      result = RunStructureUpdates(updates, found.first_update, run.applied);
      if (result.ok()) {
        result = FinishJournal(run);
        if (!result.ok()) {
          // Left in place the journal would make the next call roll back
          // this one: the call fails, with its tables put back.
          RollBackStructureUpdates(updates, run.applied);
          if (CallStatus again = FinishJournal(run); !again.ok())
            result = CallStatus::Failed(
                result.message(), Status(result.cause().code(),
                                         result.cause_text() + "; then " + again.cause_text()));
        }
      } else {
        // A journal that stays after a whole roll-back only makes the next
        // call put back what is already back (or refuse a table used
        // since): the update's message stays, the cause tells.
        if (CallStatus kept = FinishJournal(run); !kept.ok())
          result = CallStatus::Failed(
              result.message(),
              Status(result.cause().code(), result.cause_text() + "; then " + kept.cause_text()));
      }
      if (run.rolling_back) {
        UpdateProgress ended{UpdateProgress::Step::kRollBackEnded, 0};
        ended.count = run.restore_failures;
        run.log.Report(ended);
      }
      if (run.restore_incomplete)
        result =
            CallStatus::Failed(result.message() + "\r\n" +
                                   TablesKeptMessage(dirs.BackupDirectory, run.restore_space_only),
                               result.cause());
    }
  } catch (...) {
    if (result.ok()) result = CallStatus::Failed(msg::kUnexpectedException.text, ExceptionCause());
  }
  return result;
}

}  // namespace morv
