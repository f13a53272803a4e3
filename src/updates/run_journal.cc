// The run's journal and the recovery of an interrupted call (run_journal.h).
#include "updates/run_journal.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>

#include "common/call_error.h"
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
  return "Some tables could not be put back; their copies are kept in " + backup_directory +
         (space_shortage ? ". Free disk space and run the update again."
                         : ". The cause of each is written in " + backup_directory + kRunLogName +
                               "; mend it and run the update again.");
}

bool IsSpaceShortage(const std::string& cause) {
  const std::string code = std::string(Status::CodeName(Status::Code::kNoSpace)) + ": ";
  return cause.rfind(code, 0) == 0 || cause.find(": " + code) != std::string::npos;
}

bool FingerprintTable(platform::Env& env, const std::string& dir, const std::string& live,
                      const std::string& table, std::vector<FileState>* out) {
  const std::string d = AppendTrailingBackslash(dir), l = AppendTrailingBackslash(live);
  for (const char* ext : {".dbf", ".dbt", ".mdx"}) {
    Fingerprint fp;
    Status s = FingerprintFile(env, d + table + ext, &fp);
    if (s.IsNotFound()) continue;
    if (!s.ok()) return FailCause("reading " + d + table + ext, s);
    out->push_back({l + table + ext, fp.size, fp.hash});
  }
  return true;
}

std::vector<RestoreStep> RollBack(platform::Env& env, const std::vector<RestoreStep>& steps,
                                  std::set<std::string>* blocked,
                                  const std::function<void(const std::string&)>& failed) {
  // A table added by an older update is removed after a newer one put it
  // back: done again in the same order, or the table would come back.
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

bool RecordPointOfNoReturn(UpdateRun& run, int number, std::vector<RestoreStep> steps,
                           std::vector<FileState> states) {
  for (const RestoreStep& s : steps)
    if (s.kind != RestoreStep::Kind::kRemove &&
        !SyncRestoreSource(run.env, s.backup, s.table, s.rule))
      return false;
  Journal next = run.journal;
  const std::string journal = JournalPath(run.dirs);
  if (!run.journal_written) {
    if (!ThisWorkstation(run.env, run.dirs, &next.run)) return false;
    next.run.stamp = Stamp(run.env.Now());
    next.data_directory = run.dirs.DataDirectory;
    // Before the marker: a marker never exists without its journal.
    Status s = WriteJournal(run.env, journal, next);
    if (!s.ok()) return FailCause("writing " + journal, s);
    run.journal = next;
    run.journal_written = true;
  }
  next.running = number;
  next.entries.push_back(JournalEntry{number, std::move(steps)});
  AddStates(&next.states, std::move(states));
  const std::string marker = MarkerPath(run.dirs.DataDirectory);
  Status s = WriteRunMarker(run.env, marker, RunMarker{next.run, number});
  if (!s.ok()) return FailCause("writing " + marker, s);
  run.marker_written = true;
  s = WriteJournal(run.env, journal, next);
  if (!s.ok()) return FailCause("writing " + journal, s);
  run.journal = std::move(next);
  return true;
}

bool RecordLiveStates(UpdateRun& run, std::vector<FileState> states) {
  Journal next = run.journal;
  const size_t before = next.states.size();
  AddStates(&next.states, std::move(states));
  if (next.states.size() == before) return true;
  const std::string journal = JournalPath(run.dirs);
  Status s = WriteJournal(run.env, journal, next);
  if (!s.ok()) return FailCause("writing " + journal, s);
  run.journal = std::move(next);
  return true;
}

void RestoreRecordedUpdate(UpdateRun& run, int number) {
  for (auto e = run.journal.entries.rbegin(); e != run.journal.entries.rend(); ++e) {
    if (e->number != number) continue;
    JournalEntry left{
        number, RollBack(run.env, e->steps, &run.blocked_targets, [&](const std::string& cause) {
          run.restore_space_only = run.restore_space_only && IsSpaceShortage(cause);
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
  if (!run.journal_written) return true;
  const std::string path = JournalPath(run.dirs);
  Journal done = run.journal;
  done.done = true;
  Status s = WriteJournal(run.env, path, done);
  if (!s.ok()) {
    (void)FailCause("writing " + path, s);
    return FailWith("Unable to write the update journal " + path + ".");
  }
  run.journal_written = false;
  run.journal.done = false;
  // Closed: what is left of the marker and the journal now reads as a
  // finished call, which the next call removes.
  if (run.marker_written) (void)RemoveFileDurably(run.env, MarkerPath(run.dirs.DataDirectory));
  run.marker_written = false;
  (void)RemoveFileDurably(run.env, path);
  return true;
}

bool RecoverInterruptedRun(platform::Env& env, const Directories& dirs, RunLog& log,
                           const std::vector<CatalogueRow>& catalogue) {
  return CarryOutRecovery(env, dirs, PlanRecovery(env, dirs, catalogue), &log);
}

}  // namespace morv
