// The claim-archive update: the single-table steps run over the data
// directory and every claim archive that holds the row's list table, one
// step for every directory and table before the next step, with one point of
// no return for the whole update.
#include "common/call_error.h"
#include "engine/common_copy.h"
#include "updates/procedures.h"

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
  const std::string& test_table = row.test_table.empty() ? row.tables.at(0) : row.test_table;
  auto fail = [&](const char* text) { return FailWith(UpdateMessage(row.number, text)); };

  if (row.test_mode == TestMode::WholeList && !UpdateNeeded(run, row.test, d.data, test_table))
    return true;

  ClaimDirectoryList list;
  if (!ListClaimArchiveDirectories(run, row.list_table, &list)) return fail(msg::kLocate);
  list.insert(list.begin(), ClaimDirectory{"", false});
  std::vector<std::string>& remembered = run.claim_entries[row.number];
  remembered.clear();
  for (const ClaimDirectory& e : list) remembered.push_back(e.entry);
  bool any = false;
  for (ClaimDirectory& e : list) {
    e.needed = UpdateNeeded(run, row.test, d.data + e.entry, test_table);
    // The whole-list mode replaces the table in every claim directory once
    // the data directory needs it, also where it already has this update's
    // structure. An archive further on than the clone is the exception: the
    // older clone would drop the values of its later fields, so it keeps its
    // table.
    if (row.test_mode == TestMode::WholeList && !e.needed) {
      e.needed = true;
      for (const std::string& t : row.tables)
        if (HasFieldsTheCloneLacks(run, d.data + e.entry, d.clone, t)) e.needed = false;
    }
    any = any || e.needed;
  }
  if (!any) return true;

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

  applied = 1;

  for (const ClaimDirectory& e : list)
    if (e.needed && !RunTranslation(run, row, e.entry)) return fail(msg::kTranslate);
  if (!each(true, [&](const std::string& e, const std::string& t) {
        return ClearTableFiles(env, d.data + e, t, clear_rule, nullptr);
      }))
    return fail(msg::kClearLive);
  if (!each(true, [&](const std::string& e, const std::string& t) {
        return ForceDirectoryPath(env, d.data + e) &&
               CopyTableFiles(env, d.update + e, d.data + e, t, rule);
      }))
    return fail(msg::kCopyBack);
  (void)each(false, [&](const std::string& e, const std::string& t) {
    (void)ClearTableFiles(env, d.update + e, t, clear_rule, nullptr);
    return true;
  });
  return true;
}

}  // namespace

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
  // The entries the update worked on: once it has deleted an archive's live
  // list table, a fresh listing no longer finds that archive.
  std::vector<std::string> entries;
  auto it = run.claim_entries.find(row.number);
  if (it != run.claim_entries.end()) {
    entries = it->second;
  } else {
    ClaimDirectoryList list;
    // A listing that fails part-way still restores the directories it found;
    // an archive it missed is reported.
    if (!ListClaimArchiveDirectories(run, row.list_table, &list))
      ReportRestoreFailure(run, row.number, CallErrorCause());
    entries.push_back("");
    for (const ClaimDirectory& e : list) entries.push_back(e.entry);
  }
  const std::string data = AppendTrailingBackslash(run.dirs.DataDirectory);
  const std::string backup = AppendTrailingBackslash(run.dirs.BackupDirectory);
  // One table that cannot be restored must not keep the others, in this or
  // other claim directories, at the update's structure.
  for (const std::string& e : entries)
    for (const std::string& t : row.tables)
      if (!RestoreClaimTableFiles(run.env, backup + e, data + e, t, row.memo_rule))
        ReportRestoreFailure(run, row.number, CallErrorCause());
}

}  // namespace morv
