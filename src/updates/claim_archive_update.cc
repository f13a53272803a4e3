// The claim-archive update: the single-table steps run over the data
// directory and every claim archive that holds the row's list table, one
// step for every directory and table before the next step, with one point of
// no return for the whole update.
#include "updates/common_copy.h"
#include "updates/disk_space.h"
#include "updates/procedures.h"
#include "updates/run_journal.h"
#include "updates/table_files.h"

namespace morv {
namespace {

struct Dirs {
  std::string data, update, backup, clone;
};

// A failed step of one claim directory: its cause says which.
Status FailedIn(const std::string& entry, const Status& s) {
  if (s.ok()) return s;
  return Status(s.code(), "claim directory " +
                              (entry.empty() ? std::string("(the data directory)") : entry) + ": " +
                              s.message());
}

CallStatus Steps(UpdateRun& run, const CatalogueRow& row, uint8_t& applied) {
  platform::Env& env = run.env;
  const MemoRule rule = row.memo_rule;
  const MemoRule clear_rule = MemoRule::MemoIfPresent;
  const Dirs d{AppendTrailingBackslash(run.dirs.DataDirectory),
               AppendTrailingBackslash(run.dirs.UpdateDirectory),
               AppendTrailingBackslash(run.dirs.BackupDirectory),
               CloneDirectory(run.dirs, row.clone_folder)};
  auto failed = [&](const msg::Message& text, const Status& s) {
    return CallStatus::Failed(msg::UpdateMessage(row.number, text), s);
  };

  ClaimDirectoryList list;
  ClaimMarking marking = ClaimMarking::kNotNeeded;
  if (Status s = MarkClaimDirectories(run, row, &list, &marking); !s.ok())
    return failed(msg::kLocate, s);
  if (marking == ClaimMarking::kNotNeeded) return CallStatus::OK();

  // Runs `step` for each (entry, table) of the entries chosen, stopping at
  // the first failure.
  auto each = [&](bool marked_only, auto&& step) {
    for (const ClaimDirectory& e : list) {
      if (marked_only && !e.needed) continue;
      for (const std::string& t : row.tables) MORV_RETURN_IF_ERROR(step(e.entry, t));
    }
    return Status::OK();
  };

  if (row.locate) {
    if (Status s = each(false,
                        [&](const std::string& e, const std::string& t) {
                          return TableFilesPresent(env, d.data + e, t);
                        });
        !s.ok())
      return failed(msg::kLocate, s);
  }
  if (Status s = each(true,
                      [&](const std::string& e, const std::string& t) {
                        return FailedIn(e, LiveTableReadable(run, d.data + e, t));
                      });
      !s.ok())
    return failed(msg::kCommonCopy, s);
  std::vector<std::string> marked;
  for (const ClaimDirectory& e : list)
    if (e.needed) marked.push_back(e.entry);
  MORV_RETURN_IF_FAILED(CheckDiskSpace(env, row.number, run.call_space, [&](SpaceLedger& ledger) {
    FileTableStates states(env);
    (void)ModelReplacement(ledger, states, run.dirs, run.backed_up, row, marked,
                           TranslationGrowth(env, run.dirs, row, marked));
  }));
  if (Status s = each(false,
                      [&](const std::string& e, const std::string& t) {
                        return ClearTableFiles(env, d.update + e, t, clear_rule, nullptr);
                      });
      !s.ok())
    return failed(msg::kClearUpdate, s);
  if (Status s = each(true,
                      [&](const std::string& e, const std::string& t) {
                        MORV_RETURN_IF_ERROR(ForceDirectoryPath(env, d.update + e));
                        return CopyTableFiles(env, d.clone, d.update + e, t, rule);
                      });
      !s.ok())
    return failed(msg::kCopyClone, s);
  if (Status s = each(false,
                      [&](const std::string& e, const std::string& t) {
                        return ClearTableFiles(env, d.backup + e, t, clear_rule, &run.backed_up);
                      });
      !s.ok())
    return failed(msg::kClearBackup, s);
  if (Status s = each(true,
                      [&](const std::string& e, const std::string& t) {
                        MORV_RETURN_IF_ERROR(ForceDurableDirectoryPath(env, d.backup + e));
                        return CopyTableFiles(env, d.data + e, d.backup + e, t, rule);
                      });
      !s.ok())
    return failed(msg::kBackup, s);
  if (Status s = each(true,
                      [&](const std::string& e, const std::string& t) {
                        MORV_RETURN_IF_ERROR(
                            FailedIn(e, CopyCommonFields(run.c4, d.backup + e, d.update + e, t)));
                        ReportTable(run, UpdateProgress::Step::kTableFilled, row.number, t, e,
                                    d.update + e + t + ".dbf");
                        return Status::OK();
                      });
      !s.ok())
    return failed(msg::kCommonCopy, s);

  // The claim directories this update replaces, and no others: a later
  // update may leave a backup of its own (half made, when it fails) in the
  // backup folder of a directory this one left alone, and this update's
  // restore must not take that for its own.
  // With the live tables as they will be, unless a translation still
  // changes them (single_table_update.cc).
  const bool translated = row.translation_form != TranslationForm::None;
  std::vector<RestoreStep> steps;
  std::vector<FileState> recorded;
  if (Status s = each(
          true,
          [&](const std::string& e, const std::string& t) {
            steps.push_back({RestoreStep::Kind::kClaimTable, d.backup + e, d.data + e, t, rule});
            if (translated) return Status::OK();
            return FingerprintTable(env, d.update + e, d.data + e, t, &recorded);
          });
      !s.ok())
    return failed(msg::kJournal, s);
  if (Status s = RecordPointOfNoReturn(run, row.number, std::move(steps), std::move(recorded));
      !s.ok())
    return failed(msg::kJournal, s);
  applied = 1;

  for (const ClaimDirectory& e : list) {
    if (!e.needed) continue;
    if (Status s = RunTranslation(run, row, e.entry); !s.ok()) return failed(msg::kTranslate, s);
  }
  if (translated) {
    std::vector<FileState> filled;
    if (Status s = each(true,
                        [&](const std::string& e, const std::string& t) {
                          return FingerprintTable(env, d.update + e, d.data + e, t, &filled);
                        });
        !s.ok())
      return failed(msg::kJournal, s);
    if (Status s = RecordLiveStates(run, std::move(filled)); !s.ok())
      return failed(msg::kJournal, s);
  }
  if (Status s = each(true,
                      [&](const std::string& e, const std::string& t) {
                        return ClearTableFiles(env, d.data + e, t, clear_rule, nullptr);
                      });
      !s.ok())
    return failed(msg::kClearLive, s);
  if (Status s = each(true,
                      [&](const std::string& e, const std::string& t) {
                        MORV_RETURN_IF_ERROR(ForceDurableDirectoryPath(env, d.data + e));
                        return CopyTableFilesWhole(env, d.update + e, d.data + e, t, rule);
                      });
      !s.ok())
    return failed(msg::kCopyBack, s);
  // The work copies left behind are cleared by the next update that needs
  // the work area; failing to clear them here changes nothing of this one.
  (void)each(false, [&](const std::string& e, const std::string& t) {
    (void)ClearTableFiles(env, d.update + e, t, clear_rule, nullptr);
    return Status::OK();
  });
  return CallStatus::OK();
}

}  // namespace

Status MarkClaimDirectories(UpdateRun& run, const CatalogueRow& row, ClaimDirectoryList* list,
                            ClaimMarking* marking) {
  list->clear();
  *marking = ClaimMarking::kNotNeeded;
  const std::string data = AppendTrailingBackslash(run.dirs.DataDirectory);
  const std::string clone = CloneDirectory(run.dirs, row.clone_folder);
  const std::string& test_table = row.test_table.empty() ? row.tables.at(0) : row.test_table;
  if (row.test_mode == TestMode::WholeList && !UpdateNeeded(run, row.test, data, test_table))
    return Status::OK();

  MORV_RETURN_IF_ERROR(ListClaimArchiveDirectories(run, row.list_table, list));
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
  if (any) *marking = ClaimMarking::kMarked;
  return Status::OK();
}

CallStatus RunClaimArchiveUpdate(UpdateRun& run, const CatalogueRow& row, uint8_t& applied) {
  applied = 0;
  try {
    return Steps(run, row, applied);
  } catch (...) {
    return CallStatus::Failed(msg::UpdateMessage(row.number, msg::kException), ExceptionCause());
  }
}

void RestoreClaimArchiveUpdate(UpdateRun& run, const CatalogueRow& row) {
  RestoreRecordedUpdate(run, row.number);
}

UpdateForecast ForecastClaimArchiveUpdate(UpdateRun& run, TableStates& states, SpaceLedger& ledger,
                                          const CatalogueRow& row) {
  UpdateForecast f;
  f.number = row.number;
  const std::string& test_table = row.test_table.empty() ? row.tables.at(0) : row.test_table;
  ClaimDirectoryList list;
  ClaimMarking marking = ClaimMarking::kNotNeeded;
  if (!MarkClaimDirectories(run, row, &list, &marking).ok()) {
    f.outcome = UpdateForecast::Outcome::kFails;
    f.message = msg::UpdateMessage(row.number, msg::kLocate);
    f.reason = "the claim archive folders could not be listed";
    return f;
  }
  auto where = [](const std::string& e) { return e.empty() ? std::string("data") : e; };
  if (marking == ClaimMarking::kNotNeeded) {
    ForecastNotNeeded(run, row, test_table, &f);
    for (const ClaimDirectory& e : list) f.in_place.push_back(where(e.entry));
    return f;
  }
  std::vector<std::string> all, marked;
  for (const ClaimDirectory& e : list) {
    all.push_back(e.entry);
    if (e.needed) {
      marked.push_back(e.entry);
    } else {
      f.in_place.push_back(where(e.entry));
    }
  }
  f.reason = NeededFinding(row, test_table, true) +
             (row.test_mode == TestMode::WholeList
                  ? " in the data directory: every claim directory is replaced"
                  : "");
  if (!ForecastReplacementChecks(run, states, row, all, marked, &f)) return f;
  f.outcome = UpdateForecast::Outcome::kNeeded;
  f.left = ModelReplacement(ledger, states, run.dirs, run.backed_up, row, marked,
                            TranslationGrowth(run.RealEnv(), run.dirs, row, marked));
  return f;
}

}  // namespace morv
