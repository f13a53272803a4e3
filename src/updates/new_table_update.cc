// The new-table update: adds empty tables from the clone folder next to a
// claim table, in the data directory and in every archive holding that
// table. An existing ".dbf" is never touched. What this run added is
// recorded, so a roll-back of the run removes exactly those files.
#include <memory>

#include "updates/disk_space.h"
#include "updates/durable_files.h"
#include "updates/procedures.h"
#include "updates/run_journal.h"
#include "updates/table_files.h"

namespace morv {
namespace {

// A table to add: the directory, and whether its ".mdx" is missing too (an
// existing one is overwritten, as the copy always did, and not removed by a
// roll-back).
struct Addition {
  std::string entry, dir, table;
  bool mdx_missing = false;
};

// Every failure but the disk-space and journal steps, which give their own
// messages, is the procedure's one message.
CallStatus Steps(UpdateRun& run, const CatalogueRow& row, uint8_t& applied) {
  platform::Env& env = run.env;
  const std::string data = AppendTrailingBackslash(run.dirs.DataDirectory);
  const std::string clone = CloneDirectory(run.dirs, row.clone_folder);
  auto failed = [&](const Status& s) {
    return CallStatus::Failed(msg::UpdateMessage(row.number, msg::kCopyBack), s);
  };

  ClaimDirectoryList list;
  if (Status s = ListClaimArchiveDirectories(run, row.list_table, &list); !s.ok()) return failed(s);
  list.insert(list.begin(), ClaimDirectory{"", false});
  std::vector<Addition> additions;
  for (const ClaimDirectory& e : list) {
    const std::string dir = data + e.entry;
    if (Status s = ForceDurableDirectoryPath(env, dir); !s.ok()) return failed(s);
    for (const std::string& t : row.tables) {
      Status why;
      const PathState dbf = StatPath(env, dir + t + ".dbf", &why);
      if (dbf == PathState::kFile) continue;
      if (dbf == PathState::kDirectory)
        return failed(Status::AlreadyExists(dir + t + ".dbf is a directory"));
      if (dbf != PathState::kMissing)
        return failed(StepFailed("looking for " + dir + t + ".dbf", why));
      const PathState mdx = StatPath(env, dir + t + ".mdx", &why);
      if (mdx == PathState::kUnknown)
        return failed(StepFailed("looking for " + dir + t + ".mdx", why));
      additions.push_back({e.entry, dir, t, mdx == PathState::kMissing});
    }
  }
  if (additions.empty()) return CallStatus::OK();

  std::vector<TableAddition> added;
  for (const Addition& a : additions) added.push_back({a.dir, a.table});
  MORV_RETURN_IF_FAILED(CheckDiskSpace(env, row.number, run.call_space, [&](SpaceLedger& ledger) {
    ModelAddition(ledger, run.dirs, clone, added);
  }));

  // Recorded before the first copy, in the order a roll-back removes them
  // (the last added first): a copy that fails part-way leaves a file the
  // roll-back must remove.
  std::vector<RestoreStep> steps;
  std::vector<FileState> recorded;
  for (auto a = additions.rbegin(); a != additions.rend(); ++a) {
    if (a->mdx_missing)
      steps.push_back({RestoreStep::Kind::kRemove, "", a->dir + a->table + ".mdx"});
    steps.push_back({RestoreStep::Kind::kRemove, "", a->dir + a->table + ".dbf"});
    // The added files as the copies will leave them.
    if (Status s = FingerprintTable(env, clone, a->dir, a->table, &recorded); !s.ok())
      return failed(s);
  }
  if (Status s = RecordPointOfNoReturn(run, row.number, std::move(steps), std::move(recorded));
      !s.ok())
    return CallStatus::Failed(msg::UpdateMessage(row.number, msg::kJournal), s);
  applied = 1;
  auto copy = [&](const std::string& from, const std::string& to) {
    Status s = CopyFileWhole(env, from, to);
    return s.ok() ? s : StepFailed("copying " + from + " to " + to, s);
  };
  for (const Addition& a : additions) {
    if (Status s = copy(clone + a.table + ".dbf", a.dir + a.table + ".dbf"); !s.ok())
      return failed(s);
    if (Status s = copy(clone + a.table + ".mdx", a.dir + a.table + ".mdx"); !s.ok())
      return failed(s);
    ReportTable(run, UpdateProgress::Step::kTableAdded, row.number, a.table, a.entry,
                a.dir + a.table + ".dbf");
  }
  return CallStatus::OK();
}

}  // namespace

CallStatus RunNewTableUpdate(UpdateRun& run, const CatalogueRow& row, uint8_t& applied) {
  applied = 0;
  try {
    return Steps(run, row, applied);
  } catch (...) {
    return CallStatus::Failed(msg::UpdateMessage(row.number, msg::kException), ExceptionCause());
  }
}

void RestoreNewTableUpdate(UpdateRun& run, const CatalogueRow& row) {
  RestoreRecordedUpdate(run, row.number);
}

UpdateForecast ForecastNewTableUpdate(UpdateRun& run, SpaceLedger& ledger,
                                      const CatalogueRow& row) {
  UpdateForecast f;
  f.number = row.number;
  const std::string data = AppendTrailingBackslash(run.dirs.DataDirectory);
  const std::string clone = CloneDirectory(run.dirs, row.clone_folder);
  auto fail = [&](const std::string& reason) {
    f.outcome = UpdateForecast::Outcome::kFails;
    f.message = msg::UpdateMessage(row.number, msg::kCopyBack);
    f.reason = reason;
    return f;
  };
  ClaimDirectoryList list;
  if (!ListClaimArchiveDirectories(run, row.list_table, &list).ok())
    return fail("the claim archive folders could not be listed");
  list.insert(list.begin(), ClaimDirectory{"", false});
  std::vector<TableAddition> added;
  for (const ClaimDirectory& e : list) {
    for (const std::string& t : row.tables) {
      const PathState dbf = StatPath(run.env, data + e.entry + t + ".dbf");
      if (dbf == PathState::kFile) continue;
      const std::string where = e.entry.empty() ? std::string("data") : e.entry;
      if (dbf != PathState::kMissing) return fail(where + ": " + t + ".dbf could not be looked at");
      if (!TableFilesPresent(run.env, clone, t).ok())
        return fail("the clone folder " + clone + " lacks files of " + t);
      f.touched.push_back({e.entry, t, 0, true});
      added.push_back({data + e.entry, t});
    }
  }
  if (f.touched.empty()) {
    f.outcome = UpdateForecast::Outcome::kInPlace;
    f.reason = "every claim directory has its tables";
  } else {
    f.outcome = UpdateForecast::Outcome::kNeeded;
    f.reason = "adds the tables where they are missing";
    ModelAddition(ledger, run.dirs, clone, added);
  }
  return f;
}

}  // namespace morv
