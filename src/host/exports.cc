#include "host/exports.h"

#include <exception>
#include <string>
#include <string_view>

#include "common/call_error.h"
#include "common/failure.h"
#include "maintenance/maintenance.h"
#include "updates/driver.h"
#include "updates/run_journal.h"

namespace morv {

namespace {

// The call goes on when `s` is OK; otherwise its text is the call's cause.
bool Kept(const Status& s) {
  if (!s.ok()) CallErrorCause() = CauseText(s);
  return s.ok();
}

// An exception must not cross into the host; it ends the call as a failure.
void NoteUnexpectedException() noexcept {
  try {
    CallErrorText() = "Unexpected exception.";
  } catch (...) {
  }
}

int32_t Report(THostCallBlock* block, bool failed) noexcept {
  if (!failed) return 0;
  try {
    SetHostVariable(block, MORV_ERR_VARIABLE, CallErrorText());
  } catch (...) {
  }
  return -1;
}

const char* WrapPrefix(Export which) {
  switch (which) {
    case Export::kBackupRevenueCodeChargeData:
      return "Error backing up Revenue Code charge data [";
    case Export::kRestoreRevenueCodeChargeData:
      return "Error restoring Revenue Code charge data [";
    default:
      return nullptr;
  }
}

// The revenue exports report every text inside their own framing.
void WrapForReport(Export which) {
  if (const char* prefix = WrapPrefix(which)) CallErrorText() = prefix + CallErrorText() + "]";
}

}  // namespace

std::string TrimmedParameterText(const char* parameter_text) {
  std::string_view text = parameter_text != nullptr ? parameter_text : "";
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.remove_suffix(1);
  return std::string(text);
}

Status InstalledVersion(platform::Env& env, const Directories& dirs, const char* parameter_text,
                        TFileVersion* version) {
  const std::string text = TrimmedParameterText(parameter_text);
  if (!text.empty()) return ParseVersionText(text, version);
  return ReadExeVersion(env, dirs.ServerDirectory + "TAVIK32.EXE", version);
}

bool LockDataDirectory(platform::Env& env, const Directories& dirs,
                       std::unique_ptr<platform::File>* lock) {
  const std::string path = dirs.DataDirectory + kLockFileName;
  Status s = env.OpenLockFile(path, lock);
  if (s.ok()) return true;
  CallErrorCause() = s.ToString();
  if (s.code() == Status::Code::kBusy) return FailWith(kBusyMessage);
  return FailWith("Unable to create the lock file " + path + ".");
}

int32_t UpdateDatabaseStructuresExport(THostCallBlock* block, platform::Env& env,
                                       const UpdateRunner& run_updates) {
  bool success = false;
  try {
    CallErrorText().clear();
    CallErrorCause().clear();
    Directories dirs;
    TFileVersion version;
    std::unique_ptr<platform::File> lock;
    if (!Kept(LocateInstallDirectories(env, &dirs))) {
      CallErrorText() = kNoDirectoriesMessage;
    } else if (LockDataDirectory(env, dirs, &lock)) {
      // The version is read first for the log's first line; that it cannot
      // be read stops the call only once an interrupted call is rolled back.
      const Status version_read =
          InstalledVersion(env, dirs, block != nullptr ? block->ParameterText : nullptr, &version);
      const bool have_version = version_read.ok();
      const std::string version_cause = have_version ? "" : CauseText(version_read);
      RunLog log(env);
      log.Begin(have_version ? version.ToText() : "", dirs.BackupDirectory);
      if (!RecoverInterruptedRun(env, dirs, log)) {
        // An interrupted call that cannot be undone here: nothing else is done.
      } else if (!have_version) {
        CallErrorText() = kNoVersionMessage;
        CallErrorCause() = version_cause;
      } else {
        success = run_updates(env, dirs, version, log);
      }
      EndRunLog(log, dirs, success);
    }
  } catch (...) {
    success = false;
    NoteUnexpectedException();
  }
  return Report(block, !success);
}

int32_t MaintenanceExport(Export which, THostCallBlock* block, platform::Env& env,
                          const MaintenanceWork& work) {
  bool failed = true;
  try {
    CallErrorText().clear();
    CallErrorCause().clear();
    Directories dirs;
    bool ok = true;
    std::unique_ptr<platform::File> lock;
    if (!Kept(LocateInstallDirectories(env, &dirs))) {
      CallErrorText() = kNoDirectoriesMessage;
    } else if (LockDataDirectory(env, dirs, &lock)) {
      const CallStatus result = work(env, dirs);
      ok = result.ok();
      if (!ok) {
        CallErrorText() = result.message();
        CallErrorCause() = result.cause_text();
      }
    }
    // A false result without a text is still a failure; the host gets a
    // text rather than a success for work that was not done.
    if (!ok && CallErrorText().empty()) CallErrorText() = "Unexpected failure.";
    failed = !CallErrorText().empty();
    if (failed) WrapForReport(which);
  } catch (...) {
    failed = true;
    NoteUnexpectedException();
    try {
      WrapForReport(which);
    } catch (...) {
    }
  }
  return Report(block, failed);
}

int32_t RunExport(Export which, THostCallBlock* block, platform::Env& env) {
  switch (which) {
    case Export::kUpdateDatabaseStructures:
      return UpdateDatabaseStructuresExport(
          block, env,
          [](platform::Env& e, const Directories& dirs, const TFileVersion& v, RunLog& log) {
            return RunUpdatesForVersion(e, dirs, v, UpdateCatalogue(), log);
          });
    case Export::kReindexAllDatabaseFiles:
      return MaintenanceExport(which, block, env, ReindexAllDatabaseFilesWork);
    case Export::kBackupRevenueCodeChargeData:
      return MaintenanceExport(which, block, env, BackupRevenueCodeChargeDataWork);
    case Export::kRestoreRevenueCodeChargeData:
      return MaintenanceExport(which, block, env, RestoreRevenueCodeChargeDataWork);
  }
  return Report(block, true);
}

}  // namespace morv
