// The single-table update: replaces one table of the data directory by its
// new-structure clone filled from a backup of the live table.

#include "common/call_error.h"
#include "updates/common_copy.h"
#include "updates/disk_space.h"
#include "updates/procedures.h"
#include "updates/run_journal.h"

namespace morv {
namespace {

bool Steps(UpdateRun& run, const CatalogueRow& row, uint8_t& applied) {
  platform::Env& env = run.env;
  const std::string& t = row.tables.at(0);
  const MemoRule rule = row.memo_rule;
  const std::string data = AppendTrailingBackslash(run.dirs.DataDirectory);
  const std::string update = AppendTrailingBackslash(run.dirs.UpdateDirectory);
  const std::string backup = AppendTrailingBackslash(run.dirs.BackupDirectory);
  const std::string clone = CloneDirectory(run.dirs, row.clone_folder);
  auto fail = [&](const char* text) { return FailWith(UpdateMessage(row.number, text)); };

  if (!UpdateNeeded(run, row.test, data, row.test_table.empty() ? t : row.test_table)) return true;
  if (row.locate && !TableFilesPresent(env, data, t)) return fail(msg::kLocate);
  if (!CheckDiskSpace(run, row.number, ReplacementNeeds(run, row, {""}))) return false;
  if (!ClearTableFiles(env, update, t, rule, nullptr)) return fail(msg::kClearUpdate);
  if (!CopyTableFiles(env, clone, update, t, rule)) return fail(msg::kCopyClone);
  if (!ClearTableFiles(env, backup, t, rule, &run.backed_up)) return fail(msg::kClearBackup);
  if (!CopyTableFiles(env, data, backup, t, rule)) return fail(msg::kBackup);
  if (!CopyCommonFields(run.c4, backup, update, t)) return fail(msg::kCommonCopy);
  ReportTable(run, UpdateProgress::Step::kTableFilled, row.number, t, "", update + t + ".dbf");
  if (!RecordPointOfNoReturn(run, row.number,
                             {RestoreStep{RestoreStep::Kind::kTable, backup, data, t, rule}}))
    return fail(msg::kJournal);
  applied = 1;
  if (!RunTranslation(run, row, "")) return fail(msg::kTranslate);
  if (!ClearTableFiles(env, data, t, rule, nullptr)) return fail(msg::kClearLive);
  if (!CopyTableFilesWhole(env, update, data, t, rule)) return fail(msg::kCopyBack);
  (void)ClearTableFiles(env, update, t, rule, nullptr);
  return true;
}

}  // namespace

bool RunTranslation(UpdateRun& run, const CatalogueRow& row, const std::string& entry) {
  if (row.translation_form == TranslationForm::None) return true;
  if (!row.translation)
    return FailCause("the special field translation of this update is not built");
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
  bool ok = false;
  // A translation that fails keeps its own cause.
  CallErrorCause().clear();
  try {
    ok = row.translation(call);
  } catch (...) {
    // The procedure reports the exception as its own message, with its text
    // as the cause (NoteException).
    engine::code4errorCode(run.c4, 0);
    throw;
  }
  engine::code4errorCode(run.c4, 0);
  if (!ok && CallErrorCause().empty())
    CallErrorCause() = "the translation of " + call.new_directory + " gave no cause";
  return ok;
}

bool RunSingleTableUpdate(UpdateRun& run, const CatalogueRow& row, uint8_t& applied) {
  applied = 0;
  try {
    return Steps(run, row, applied);
  } catch (...) {
    NoteException();
    return FailWith(UpdateMessage(row.number, msg::kException));
  }
}

void RestoreSingleTableUpdate(UpdateRun& run, const CatalogueRow& row) {
  RestoreRecordedUpdate(run, row.number);
}

}  // namespace morv
