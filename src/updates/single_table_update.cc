// The single-table update: replaces one table of the data directory by its
// new-structure clone filled from a backup of the live table.

#include "updates/common_copy.h"
#include "updates/disk_space.h"
#include "updates/procedures.h"
#include "updates/run_journal.h"
#include "updates/table_files.h"

namespace morv {
namespace {

CallStatus Steps(UpdateRun& run, const CatalogueRow& row, uint8_t& applied) {
  platform::Env& env = run.env;
  const std::string& t = row.tables.at(0);
  const MemoRule rule = row.memo_rule;
  const std::string data = AppendTrailingBackslash(run.dirs.DataDirectory);
  const std::string update = AppendTrailingBackslash(run.dirs.UpdateDirectory);
  const std::string backup = AppendTrailingBackslash(run.dirs.BackupDirectory);
  const std::string clone = CloneDirectory(run.dirs, row.clone_folder);
  // The step's message when `s` failed, with `s` as its cause.
  auto failed = [&](const msg::Message& text, const Status& s) {
    return CallStatus::Failed(msg::UpdateMessage(row.number, text), s);
  };
  if (!UpdateNeeded(run, row.test, data, row.test_table.empty() ? t : row.test_table))
    return CallStatus::OK();
  if (row.locate) {
    if (Status s = TableFilesPresent(env, data, t); !s.ok()) return failed(msg::kLocate, s);
  }
  if (Status s = LiveTableReadable(run, data, t); !s.ok()) return failed(msg::kCommonCopy, s);
  MORV_RETURN_IF_FAILED(CheckDiskSpace(env, row.number, run.call_space, [&](SpaceLedger& ledger) {
    FileTableStates states(env);
    (void)ModelReplacement(ledger, states, run.dirs, run.backed_up, row, {""},
                           TranslationGrowth(env, run.dirs, row, {""}));
  }));
  if (Status s = ClearTableFiles(env, update, t, rule, nullptr); !s.ok())
    return failed(msg::kClearUpdate, s);
  if (Status s = CopyTableFiles(env, clone, update, t, rule); !s.ok())
    return failed(msg::kCopyClone, s);
  if (Status s = ClearTableFiles(env, backup, t, rule, &run.backed_up); !s.ok())
    return failed(msg::kClearBackup, s);
  if (Status s = CopyTableFiles(env, data, backup, t, rule); !s.ok())
    return failed(msg::kBackup, s);
  if (Status s = CopyCommonFields(run.c4, backup, update, t); !s.ok())
    return failed(msg::kCommonCopy, s);
  ReportTable(run, UpdateProgress::Step::kTableFilled, row.number, t, "", update + t + ".dbf");
  // The live table as it will be, unless a translation still changes it: a
  // later recovery knows it apart from work done after this call. The
  // table as it is needs no record: the recovery compares with its backup.
  const bool translated = row.translation_form != TranslationForm::None;
  std::vector<FileState> recorded;
  Status record;
  if (!translated) record = FingerprintTable(env, update, data, t, &recorded);
  if (record.ok())
    record = RecordPointOfNoReturn(run, row.number,
                                   {RestoreStep{RestoreStep::Kind::kTable, backup, data, t, rule}},
                                   std::move(recorded));
  if (!record.ok()) return failed(msg::kJournal, record);
  applied = 1;
  if (Status s = RunTranslation(run, row, ""); !s.ok()) return failed(msg::kTranslate, s);
  if (translated) {
    std::vector<FileState> filled;
    record = FingerprintTable(env, update, data, t, &filled);
    if (record.ok()) record = RecordLiveStates(run, std::move(filled));
    if (!record.ok()) return failed(msg::kJournal, record);
  }
  if (Status s = ClearTableFiles(env, data, t, rule, nullptr); !s.ok())
    return failed(msg::kClearLive, s);
  if (Status s = CopyTableFilesWhole(env, update, data, t, rule); !s.ok())
    return failed(msg::kCopyBack, s);
  // The work copy left behind is cleared by the next update that needs the
  // work area; failing to clear it here changes nothing of this one.
  (void)ClearTableFiles(env, update, t, rule, nullptr);
  return CallStatus::OK();
}

}  // namespace

Status RunTranslation(UpdateRun& run, const CatalogueRow& row, const std::string& entry) {
  if (row.translation_form == TranslationForm::None) return Status::OK();
  if (!row.translation)
    return Status::Unsupported(
        "the special field translation of this update has no routine attached");
  const std::string data = AppendTrailingBackslash(run.dirs.DataDirectory);
  const std::string update = AppendTrailingBackslash(run.dirs.UpdateDirectory);
  const std::string backup = AppendTrailingBackslash(run.dirs.BackupDirectory);
  TranslationCall call;
  call.c4 = run.c4;
  switch (row.translation_form) {
    case TranslationForm::PerClaimDirectory:
      call.old_directory = backup + entry;
      call.new_directory = update + entry;
      break;
    case TranslationForm::LiveAndNew:
      call.old_directory = data;
      call.new_directory = update;
      break;
    case TranslationForm::NewAndTable:
      call.new_directory = update;
      call.table = row.translation_table;
      break;
    case TranslationForm::NewOnly:
      call.new_directory = update;
      break;
    case TranslationForm::None:
      break;
  }
  Status s;
  try {
    s = row.translation(call);
  } catch (...) {
    // The procedure reports the exception as its own message, with its text
    // as the cause (ExceptionCause).
    engine::code4errorCode(run.c4, 0);
    throw;
  }
  engine::code4errorCode(run.c4, 0);
  if (!s.ok() && s.message().empty())
    return Status(s.code(), "the translation of " + call.new_directory + " gave no cause");
  return s;
}

CallStatus RunSingleTableUpdate(UpdateRun& run, const CatalogueRow& row, uint8_t& applied) {
  applied = 0;
  try {
    return Steps(run, row, applied);
  } catch (...) {
    return CallStatus::Failed(msg::UpdateMessage(row.number, msg::kException), ExceptionCause());
  }
}

void RestoreSingleTableUpdate(UpdateRun& run, const CatalogueRow& row) {
  RestoreRecordedUpdate(run, row.number);
}

UpdateForecast ForecastSingleTableUpdate(UpdateRun& run, TableStates& states, SpaceLedger& ledger,
                                         const CatalogueRow& row) {
  UpdateForecast f;
  f.number = row.number;
  const std::string data = AppendTrailingBackslash(run.dirs.DataDirectory);
  const std::string& t = row.tables.at(0);
  const std::string& test_table = row.test_table.empty() ? t : row.test_table;
  if (!UpdateNeeded(run, row.test, data, test_table)) {
    ForecastNotNeeded(run, row, test_table, &f);
    return f;
  }
  f.reason = run.env.FileExists(data + test_table + ".dbf")
                 ? NeededFinding(row, test_table, true)
                 : "no " + test_table + " table in the data directory";
  if (!ForecastReplacementChecks(run, states, row, {""}, {""}, &f)) return f;
  f.outcome = UpdateForecast::Outcome::kNeeded;
  f.left = ModelReplacement(ledger, states, run.dirs, run.backed_up, row, {""},
                            TranslationGrowth(run.RealEnv(), run.dirs, row, {""}));
  return f;
}

}  // namespace morv
