// The run's journal and the recovery of an interrupted call (run_journal.h).
#include "updates/run_journal.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>

#include "common/call_error.h"
#include "updates/procedures.h"
#include "updates/table_files.h"

namespace morv {
namespace {

std::string Stamp(const platform::LocalTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year % 10000, t.month % 100,
                t.day % 100, t.hour % 100, t.minute % 100, t.second % 100);
  return buf;
}

std::string JournalPath(const Directories& dirs) {
  return AppendTrailingBackslash(dirs.BackupDirectory) + kJournalName;
}

std::string MarkerPath(const std::string& data_directory) {
  return AppendTrailingBackslash(data_directory) + kRunMarkerName;
}

// This workstation as a marker names it.
bool ThisWorkstation(platform::Env& env, const Directories& dirs, RunIdentity* me) {
  me->install_directory = dirs.InstallDirectory;
  Status s = env.ComputerName(&me->computer);
  return s.ok() || FailCause("reading the name of this computer", s);
}

// Does one step; the causes of what it could not do (empty when done).
std::vector<std::string> DoStep(platform::Env& env, const RestoreStep& step) {
  switch (step.kind) {
    case RestoreStep::Kind::kTable:
      return RestoreTableFiles(env, step.backup, step.live, step.table, step.rule);
    case RestoreStep::Kind::kClaimTable:
      if (RestoreClaimTableFiles(env, step.backup, step.live, step.table, step.rule)) return {};
      return {CallErrorCause()};
    case RestoreStep::Kind::kRemove: {
      // A copy that failed before making its file left nothing to remove.
      Status s = env.RemoveFile(step.live);
      if (s.ok() || s.IsNotFound()) return {};
      return {"deleting " + step.live + ": " + s.ToString()};
    }
  }
  return {};
}

// NotFound when nothing is at `path`, else what `read` gives. A look that
// fails is a failure: a journal passed over as missing would let this call
// clear the backups it names.
template <typename Read>
Status ReadIfThere(platform::Env& env, const std::string& path, Read read) {
  Status why;
  switch (StatPath(env, path, &why)) {
    case PathState::kMissing:
      return Status::NotFound(path);
    case PathState::kUnknown:
      return why;
    default:
      return read();
  }
}

// The live table a step writes: its directory and name, upper-cased.
std::string TargetOf(const RestoreStep& step) {
  std::string t =
      step.kind == RestoreStep::Kind::kRemove
          ? step.live.substr(0, step.live.size() - std::min<size_t>(4, step.live.size()))
          : AppendTrailingBackslash(step.live) + step.table;
  for (char& c : t)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return t;
}

// Does a roll-back's steps in order. Kept for the next call: each step that
// failed, and every later step on the same table (a table added by an older
// update is removed after a newer one put it back: done again in the same
// order, or the table would come back). `blocked` carries the tables of
// failed steps from one update to the next older one.
std::vector<RestoreStep> RollBack(platform::Env& env, const std::vector<RestoreStep>& steps,
                                  std::set<std::string>* blocked,
                                  const std::function<void(const std::string&)>& failed) {
  std::vector<RestoreStep> left;
  for (const RestoreStep& step : steps) {
    const std::vector<std::string> causes = DoStep(env, step);
    for (const std::string& cause : causes) failed(cause);
    const std::string target = TargetOf(step);
    if (!causes.empty()) blocked->insert(target);
    if (blocked->count(target) != 0) left.push_back(step);
  }
  return left;
}

// Removes the marker at `path`; one that stays is harmless to this
// workstation (its next call removes it) and stops others with a message.
void RemoveMarker(platform::Env& env, const std::string& path) { (void)env.RemoveFile(path); }

}  // namespace

std::string TablesKeptMessage(const std::string& backup_directory) {
  return "Some tables could not be put back; their copies are kept in " + backup_directory +
         ". Free disk space and run the update again.";
}

bool RecordPointOfNoReturn(UpdateRun& run, int number, std::vector<RestoreStep> steps) {
  for (const RestoreStep& s : steps)
    if (s.kind != RestoreStep::Kind::kRemove &&
        !SyncRestoreSource(run.env, s.backup, s.table, s.rule))
      return false;
  Journal next = run.journal;
  if (next.run.stamp.empty()) {
    if (!ThisWorkstation(run.env, run.dirs, &next.run)) return false;
    next.run.stamp = Stamp(run.env.Now());
    next.data_directory = run.dirs.DataDirectory;
  }
  next.running = number;
  next.entries.push_back(JournalEntry{number, std::move(steps)});
  // The marker first: a journal never exists without it.
  const std::string marker = MarkerPath(next.data_directory);
  Status s = WriteRunMarker(run.env, marker, RunMarker{next.run, number});
  if (!s.ok()) return FailCause("writing " + marker, s);
  run.marker_written = true;
  const std::string journal = JournalPath(run.dirs);
  s = WriteJournal(run.env, journal, next);
  if (!s.ok()) return FailCause("writing " + journal, s);
  run.journal = std::move(next);
  run.journal_written = true;
  return true;
}

void RestoreRecordedUpdate(UpdateRun& run, int number) {
  for (auto e = run.journal.entries.rbegin(); e != run.journal.entries.rend(); ++e) {
    if (e->number != number) continue;
    JournalEntry left{
        number, RollBack(run.env, e->steps, &run.blocked_targets, [&](const std::string& cause) {
          ReportRestoreFailure(run, number, cause);
        })};
    // Restores run newest first: what is left goes in front.
    if (!left.steps.empty()) run.unrestored.insert(run.unrestored.begin(), std::move(left));
    return;
  }
}

bool FinishJournal(UpdateRun& run) {
  if (run.restore_incomplete) {
    // The next call's recovery puts back only what is still missing: a
    // table put back here may be used before then.
    if (run.journal_written) {
      Journal rest = run.journal;
      rest.entries = run.unrestored;
      (void)WriteJournal(run.env, JournalPath(run.dirs), rest);
    }
    return true;
  }
  if (run.journal_written) {
    const std::string path = JournalPath(run.dirs);
    Status s = run.env.RemoveFile(path);
    if (!s.ok() && !s.IsNotFound()) {
      (void)FailCause("deleting " + path, s);
      return FailWith("Unable to remove the update journal " + path + ".");
    }
    run.journal_written = false;
  }
  if (run.marker_written)
    RemoveMarker(run.env,
                 MarkerPath(run.journal.data_directory.empty() ? run.dirs.DataDirectory
                                                               : run.journal.data_directory));
  run.marker_written = false;
  return true;
}

bool RecoverInterruptedRun(platform::Env& env, const Directories& dirs, RunLog& log) {
  const std::string marker_path = MarkerPath(dirs.DataDirectory);
  RunMarker marker;
  Status s =
      ReadIfThere(env, marker_path, [&] { return ReadRunMarker(env, marker_path, &marker); });
  if (!s.ok() && !s.IsNotFound()) {
    (void)FailCause("reading " + marker_path, s);
    return FailWith("Unable to read the database update marker " + marker_path + ".");
  }
  const bool have_marker = s.ok();
  // Only a marker needs this workstation's name.
  RunIdentity me;
  if (have_marker && !ThisWorkstation(env, dirs, &me))
    return FailWith("Unable to determine the name of this computer.");
  if (have_marker && !marker.run.SameWorkstation(me)) {
    CallErrorCause() = marker_path + " names computer " + marker.run.computer + ", update " +
                       std::to_string(marker.running) + ", started " + marker.run.stamp;
    return FailWith("A database update started from " + marker.run.install_directory +
                    " was interrupted. Run the update again on that workstation first.");
  }
  const std::string journal_path = JournalPath(dirs);
  Journal journal;
  s = ReadIfThere(env, journal_path, [&] { return ReadJournal(env, journal_path, &journal); });
  if (s.IsNotFound()) {
    // This workstation's call ended with its journal gone: its work was done.
    if (have_marker) RemoveMarker(env, marker_path);
    return true;
  }
  if (!s.ok()) {
    (void)FailCause("reading " + journal_path, s);
    return FailWith("Unable to read the update journal " + journal_path + ".");
  }

  // Newest update first, as the driver's roll-back; each step and update
  // reported as the run's roll-back reports them.
  UpdateProgress started{UpdateProgress::Step::kRollBackStarted, 0};
  started.recovery = true;
  started.count = static_cast<int>(journal.entries.size());
  started.message = "call of " + journal.run.stamp + " on " + journal.run.computer;
  log.Report(started);
  std::vector<JournalEntry> unrestored;
  std::string first_cause;
  std::set<std::string> blocked;
  int failures = 0;
  for (auto e = journal.entries.rbegin(); e != journal.entries.rend(); ++e) {
    UpdateProgress done{UpdateProgress::Step::kRestored, e->number};
    done.recovery = true;
    JournalEntry left{e->number, RollBack(env, e->steps, &blocked, [&](const std::string& cause) {
                        if (first_cause.empty()) first_cause = cause;
                        UpdateProgress p{UpdateProgress::Step::kRestoreFailed, e->number};
                        p.recovery = true;
                        p.cause = cause;
                        log.Report(p);
                        ++done.count;
                      })};
    if (done.count != 0) done.step = UpdateProgress::Step::kNotRestored;
    failures += done.count;
    log.Report(done);
    if (!left.steps.empty()) unrestored.insert(unrestored.begin(), std::move(left));
  }
  UpdateProgress ended{UpdateProgress::Step::kRollBackEnded, 0};
  ended.recovery = true;
  ended.count = failures;
  log.Report(ended);
  if (!unrestored.empty()) {
    Journal rest = journal;
    rest.entries = unrestored;
    (void)WriteJournal(env, journal_path, rest);
    CallErrorCause() = first_cause;
    return FailWith("The interrupted database update could not be rolled back.\r\n" +
                    TablesKeptMessage(dirs.BackupDirectory));
  }
  s = env.RemoveFile(journal_path);
  if (!s.ok() && !s.IsNotFound()) {
    (void)FailCause("deleting " + journal_path, s);
    return FailWith("Unable to remove the update journal " + journal_path + ".");
  }
  RemoveMarker(env, MarkerPath(journal.data_directory.empty() ? dirs.DataDirectory
                                                              : journal.data_directory));
  if (have_marker) RemoveMarker(env, marker_path);
  return true;
}

}  // namespace morv
