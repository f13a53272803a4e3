// The claim-archive update: the single-table steps run over the data
// directory and every claim archive that holds the row's list table, one
// step for every directory and table before the next step, with one point of
// no return for the whole update.
#include "common/call_error.h"
#include "updates/common_copy.h"
#include "updates/disk_space.h"
#include "updates/procedures.h"
#include "updates/run_journal.h"

namespace morv {
namespace {

struct Dirs {
  std::string data, update, backup, clone;
};

bool Steps(UpdateRun& run, const CatalogueRow& row, uint8_t& applied) {
  platform::Env& env = run.env;
  const MemoRule rule = row.memo_rule;
  const MemoRule clear_rule = MemoRule::MemoIfPresent;
  const Dirs d{AppendTrailingBackslash(run.dirs.DataDirectory),
               AppendTrailingBackslash(run.dirs.UpdateDirectory),
               AppendTrailingBackslash(run.dirs.BackupDirectory),
               CloneDirectory(run.dirs, row.clone_folder)};
  auto fail = [&](const char* text) { return FailWith(UpdateMessage(row.number, text)); };

  ClaimDirectoryList list;
  switch (MarkClaimDirectories(run, row, &list)) {
    case ClaimMarking::kNotNeeded:
      return true;
    case ClaimMarking::kListFailed:
      return fail(msg::kLocate);
    case ClaimMarking::kMarked:
      break;
  }

  // Runs `step` for each (entry, table) of the entries chosen, stopping at
  // the first false.
  auto each = [&](bool marked_only, auto&& step) {
    for (const ClaimDirectory& e : list) {
      if (marked_only && !e.needed) continue;
      for (const std::string& t : row.tables)
        if (!step(e.entry, t)) return false;
    }
    return true;
  };

  if (row.locate && !each(false, [&](const std::string& e, const std::string& t) {
        return TableFilesPresent(env, d.data + e, t);
      }))
    return fail(msg::kLocate);
  std::vector<std::string> marked;
  for (const ClaimDirectory& e : list)
    if (e.needed) marked.push_back(e.entry);
  if (!CheckDiskSpace(run, row.number, ReplacementNeeds(run, row, marked))) return false;
  if (!each(false, [&](const std::string& e, const std::string& t) {
        return ClearTableFiles(env, d.update + e, t, clear_rule, nullptr);
      }))
    return fail(msg::kClearUpdate);
  if (!each(true, [&](const std::string& e, const std::string& t) {
        return ForceDirectoryPath(env, d.update + e) &&
               CopyTableFiles(env, d.clone, d.update + e, t, rule);
      }))
    return fail(msg::kCopyClone);
  if (!each(false, [&](const std::string& e, const std::string& t) {
        return ClearTableFiles(env, d.backup + e, t, clear_rule, &run.backed_up);
      }))
    return fail(msg::kClearBackup);
  if (!each(true, [&](const std::string& e, const std::string& t) {
        return ForceDirectoryPath(env, d.backup + e) &&
               CopyTableFiles(env, d.data + e, d.backup + e, t, rule);
      }))
    return fail(msg::kBackup);
  if (!each(true, [&](const std::string& e, const std::string& t) {
        if (!CopyCommonFields(run.c4, d.backup + e, d.update + e, t)) return false;
        ReportTable(run, UpdateProgress::Step::kTableFilled, row.number, t, e,
                    d.update + e + t + ".dbf");
        return true;
      }))
    return fail(msg::kCommonCopy);

  // The claim directories this update replaces, and no others: a later
  // update may leave a backup of its own (half made, when it fails) in the
  // backup folder of a directory this one left alone, and this update's
  // restore must not take that for its own.
  std::vector<RestoreStep> steps;
  for (const ClaimDirectory& e : list)
    if (e.needed)
      for (const std::string& t : row.tables)
        steps.push_back(
            {RestoreStep::Kind::kClaimTable, d.backup + e.entry, d.data + e.entry, t, rule});
  if (!RecordPointOfNoReturn(run, row.number, std::move(steps))) return fail(msg::kJournal);
  applied = 1;

  for (const ClaimDirectory& e : list)
    if (e.needed && !RunTranslation(run, row, e.entry)) return fail(msg::kTranslate);
  if (!each(true, [&](const std::string& e, const std::string& t) {
        return ClearTableFiles(env, d.data + e, t, clear_rule, nullptr);
      }))
    return fail(msg::kClearLive);
  if (!each(true, [&](const std::string& e, const std::string& t) {
        return ForceDirectoryPath(env, d.data + e) &&
               CopyTableFilesWhole(env, d.update + e, d.data + e, t, rule);
      }))
    return fail(msg::kCopyBack);
  (void)each(false, [&](const std::string& e, const std::string& t) {
    (void)ClearTableFiles(env, d.update + e, t, clear_rule, nullptr);
    return true;
  });
  return true;
}

}  // namespace

ClaimMarking MarkClaimDirectories(UpdateRun& run, const CatalogueRow& row,
                                  ClaimDirectoryList* list) {
  list->clear();
  const std::string data = AppendTrailingBackslash(run.dirs.DataDirectory);
  const std::string clone = CloneDirectory(run.dirs, row.clone_folder);
  const std::string& test_table = row.test_table.empty() ? row.tables.at(0) : row.test_table;
  if (row.test_mode == TestMode::WholeList && !UpdateNeeded(run, row.test, data, test_table))
    return ClaimMarking::kNotNeeded;

  if (!ListClaimArchiveDirectories(run, row.list_table, list)) return ClaimMarking::kListFailed;
  list->insert(list->begin(), ClaimDirectory{"", false});
  bool any = false;
  for (ClaimDirectory& e : *list) {
    e.needed = UpdateNeeded(run, row.test, data + e.entry, test_table);
    // The whole-list mode replaces the table in every claim directory once
    // the data directory needs it, also where it already has this update's
    // structure. An archive further on than the clone is the exception: the
    // older clone would drop the values of its later fields, so it keeps its
    // table.
    if (row.test_mode == TestMode::WholeList && !e.needed) {
      e.needed = true;
      for (const std::string& t : row.tables)
        if (HasFieldsTheCloneLacks(run, data + e.entry, clone, t)) e.needed = false;
    }
    any = any || e.needed;
  }
  return any ? ClaimMarking::kMarked : ClaimMarking::kNotNeeded;
}

bool RunClaimArchiveUpdate(UpdateRun& run, const CatalogueRow& row, uint8_t& applied) {
  applied = 0;
  try {
    return Steps(run, row, applied);
  } catch (...) {
    NoteException();
    return FailWith(UpdateMessage(row.number, msg::kException));
  }
}

void RestoreClaimArchiveUpdate(UpdateRun& run, const CatalogueRow& row) {
  RestoreRecordedUpdate(run, row.number);
}

}  // namespace morv
