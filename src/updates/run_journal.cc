// The run's journal and the recovery of an interrupted call (run_journal.h).
#include "updates/run_journal.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>

#include "common/messages.h"
#include "updates/durable_files.h"
#include "updates/fingerprint.h"
#include "updates/procedures.h"
#include "updates/recovery.h"
#include "updates/run_log.h"
#include "updates/table_files.h"

namespace morv {
namespace {

std::string Stamp(const platform::LocalTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year % 10000, t.month % 100,
                t.day % 100, t.hour % 100, t.minute % 100, t.second % 100);
  return buf;
}

// This workstation as a marker names it.
Status ThisWorkstation(platform::Env& env, const Directories& dirs, RunIdentity* me) {
  me->install_directory = dirs.InstallDirectory;
  Status s = env.ComputerName(&me->computer);
  return s.ok() ? s : StepFailed("reading the name of this computer", s);
}

// Does one step; why each part of it that could not be done failed (empty
// when done).
std::vector<Status> DoStep(platform::Env& env, const RestoreStep& step) {
  switch (step.kind) {
    case RestoreStep::Kind::kTable:
      return RestoreTableFiles(env, step.backup, step.live, step.table, step.rule);
    case RestoreStep::Kind::kClaimTable:
      if (Status s = RestoreClaimTableFiles(env, step.backup, step.live, step.table, step.rule);
          !s.ok())
        return {s};
      return {};
    case RestoreStep::Kind::kRemove: {
      // A copy that failed before making its file left nothing to remove.
      Status s = env.RemoveFile(step.live);
      if (s.ok() || s.IsNotFound()) return {};
      return {StepFailed("deleting " + step.live, s)};
    }
  }
  return {};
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

void AddStates(std::vector<FileState>* to, std::vector<FileState> states) {
  for (FileState& f : states)
    if (std::find(to->begin(), to->end(), f) == to->end()) to->push_back(std::move(f));
}

}  // namespace

std::string JournalPath(const Directories& dirs) {
  return AppendTrailingBackslash(dirs.BackupDirectory) + kJournalName;
}

std::string MarkerPath(const std::string& data_directory) {
  return AppendTrailingBackslash(data_directory) + kRunMarkerName;
}

std::string TablesKeptMessage(const std::string& backup_directory, bool space_shortage) {
  if (space_shortage) return msg::Format(msg::kTablesKept, {{"backup", backup_directory}});
  return msg::Format(msg::kTablesKeptSeeLog,
                     {{"backup", backup_directory}, {"log", backup_directory + kRunLogName}});
}

bool IsSpaceShortage(const Status& cause) {
  if (cause.code() == Status::Code::kNoSpace) return true;
  // A step that met a shortage on its way (a copy undone after a failure).
  const std::string code = std::string(Status::CodeName(Status::Code::kNoSpace)) + ": ";
  const std::string& text = cause.message();
  return text.rfind(code, 0) == 0 || text.find(": " + code) != std::string::npos;
}

Status FingerprintTable(platform::Env& env, const std::string& dir, const std::string& live,
                        const std::string& table, std::vector<FileState>* out) {
  const std::string d = AppendTrailingBackslash(dir), l = AppendTrailingBackslash(live);
  for (const char* ext : {".dbf", ".dbt", ".mdx"}) {
    Fingerprint fp;
    Status s = FingerprintFile(env, d + table + ext, &fp);
    if (s.IsNotFound()) continue;
    if (!s.ok()) return StepFailed("reading " + d + table + ext, s);
    out->push_back({l + table + ext, fp.size, fp.hash});
  }
  return Status::OK();
}

std::vector<RestoreStep> RollBack(platform::Env& env, const std::vector<RestoreStep>& steps,
                                  std::set<std::string>* blocked,
                                  const std::function<void(const Status&)>& failed) {
  // A table added by an older update is removed after a newer one put it
  // back: done again in the same order, or the table would come back.
  std::vector<RestoreStep> left;
  for (const RestoreStep& step : steps) {
    const std::vector<Status> causes = DoStep(env, step);
    for (const Status& cause : causes) failed(cause);
    const std::string target = TargetOf(step);
    if (!causes.empty()) blocked->insert(target);
    if (blocked->count(target) != 0) left.push_back(step);
  }
  return left;
}

Status RetireJournal(platform::Env& env, const std::string& journal_path, const Journal* journal,
                     const std::string& marker) {
  if (journal != nullptr && !journal_path.empty()) {
    Journal done = *journal;
    done.done = true;
    MORV_RETURN_IF_ERROR(WriteJournal(env, journal_path, done));
  }
  if (!marker.empty()) MORV_RETURN_IF_ERROR(RemoveFileDurably(env, marker));
  if (!journal_path.empty()) MORV_RETURN_IF_ERROR(RemoveFileDurably(env, journal_path));
  return Status::OK();
}

Status RecordPointOfNoReturn(UpdateRun& run, int number, std::vector<RestoreStep> steps,
                             std::vector<FileState> states) {
  for (const RestoreStep& s : steps)
    if (s.kind != RestoreStep::Kind::kRemove)
      MORV_RETURN_IF_ERROR(SyncRestoreSource(run.env, s.backup, s.table, s.rule));
  Journal next = run.journal;
  const std::string journal = JournalPath(run.dirs);
  if (!run.journal_written) {
    MORV_RETURN_IF_ERROR(ThisWorkstation(run.env, run.dirs, &next.run));
    next.run.stamp = Stamp(run.env.Now());
    next.data_directory = run.dirs.DataDirectory;
    // Before the marker: a marker never exists without its journal.
    Status s = WriteJournal(run.env, journal, next);
    if (!s.ok()) return StepFailed("writing " + journal, s);
    run.journal = next;
    run.journal_written = true;
  }
  next.running = number;
  next.entries.push_back(JournalEntry{number, std::move(steps)});
  AddStates(&next.states, std::move(states));
  const std::string marker = MarkerPath(run.dirs.DataDirectory);
  Status s = WriteRunMarker(run.env, marker, RunMarker{next.run, number});
  if (!s.ok()) return StepFailed("writing " + marker, s);
  run.marker_written = true;
  s = WriteJournal(run.env, journal, next);
  if (!s.ok()) return StepFailed("writing " + journal, s);
  run.journal = std::move(next);
  return Status::OK();
}

Status RecordLiveStates(UpdateRun& run, std::vector<FileState> states) {
  Journal next = run.journal;
  const size_t before = next.states.size();
  AddStates(&next.states, std::move(states));
  if (next.states.size() == before) return Status::OK();
  const std::string journal = JournalPath(run.dirs);
  Status s = WriteJournal(run.env, journal, next);
  if (!s.ok()) return StepFailed("writing " + journal, s);
  run.journal = std::move(next);
  return Status::OK();
}

void RestoreRecordedUpdate(UpdateRun& run, int number) {
  for (auto e = run.journal.entries.rbegin(); e != run.journal.entries.rend(); ++e) {
    if (e->number != number) continue;
    JournalEntry left{number,
                      RollBack(run.env, e->steps, &run.blocked_targets, [&](const Status& cause) {
                        run.restore_space_only = run.restore_space_only && IsSpaceShortage(cause);
                        ReportRestoreFailure(run, number, cause);
                      })};
    // Restores run newest first: what is left goes in front.
    if (!left.steps.empty()) run.unrestored.insert(run.unrestored.begin(), std::move(left));
    return;
  }
}

void KeepRecordedUpdate(UpdateRun& run, int number) {
  for (const JournalEntry& kept : run.unrestored)
    if (kept.number == number) return;
  for (auto e = run.journal.entries.rbegin(); e != run.journal.entries.rend(); ++e) {
    if (e->number != number) continue;
    for (const RestoreStep& step : e->steps) run.blocked_targets.insert(TargetOf(step));
    // Restores run newest first: it goes in front of what is kept so far.
    run.unrestored.insert(run.unrestored.begin(), *e);
    return;
  }
}

CallStatus FinishJournal(UpdateRun& run) {
  const std::string path = JournalPath(run.dirs);
  if (run.restore_incomplete) {
    // The next call's recovery puts back only what is still missing: a
    // table put back here may be used before then.
    if (run.journal_written) {
      Journal rest = run.journal;
      rest.entries = run.unrestored;
      if (Status s = WriteJournal(run.env, path, rest); !s.ok()) {
        const Status cause =
            StepFailed("writing " + path + " with only what is still to be put back", s);
        run.restore_space_only = run.restore_space_only && IsSpaceShortage(cause);
        ReportRestoreFailure(
            run, run.journal.entries.empty() ? 0 : run.journal.entries.back().number, cause);
      }
    }
    return CallStatus::OK();
  }
  if (!run.journal_written) return CallStatus::OK();
  Journal done = run.journal;
  done.done = true;
  if (Status s = WriteJournal(run.env, path, done); !s.ok())
    return CallStatus::Failed(msg::Format(msg::kJournalNotClosed, {{"path", path}}),
                              StepFailed("writing " + path, s));
  run.journal_written = false;
  run.journal.done = false;
  // Closed: what is left of the marker and the journal now reads as a
  // finished call, which the next call removes; a removal that fails here
  // changes nothing of this call's outcome.
  if (run.marker_written) (void)RemoveFileDurably(run.env, MarkerPath(run.dirs.DataDirectory));
  run.marker_written = false;
  (void)RemoveFileDurably(run.env, path);
  return CallStatus::OK();
}

CallStatus RecoverInterruptedRun(platform::Env& env, const Directories& dirs, RunLog& log,
                                 const std::vector<CatalogueRow>& catalogue) {
  return CarryOutRecovery(env, dirs, PlanRecovery(env, dirs, catalogue), &log);
}

}  // namespace morv
