#include "host/exports.h"

#include <exception>
#include <string>
#include <string_view>

#include "common/failure.h"
#include "common/messages.h"
#include "maintenance/maintenance.h"
#include "updates/driver.h"
#include "updates/run_journal.h"

namespace morv {

namespace {

// An exception must not cross into the host; it ends the call as a
// failure, with its text as the cause.
CallStatus UnexpectedException() noexcept {
  try {
    return CallStatus::Failed(msg::kUnexpectedException.text, ExceptionCause());
  } catch (...) {
    // No memory left for the text: a failure still.
    return CallStatus::Failed(std::string());
  }
}

// The call's answer to the host: 0, or -1 with MORV_ERR set to the message.
int32_t Answer(THostCallBlock* block, const CallStatus& result, CallStatus* outcome) noexcept {
  try {
    if (outcome != nullptr) *outcome = result;
  } catch (...) {
  }
  if (result.ok()) return 0;
  try {
    SetHostVariable(block, MORV_ERR_VARIABLE, result.message());
  } catch (...) {
  }
  return -1;
}

// The revenue exports report every text inside their own framing.
CallStatus Framed(Export which, const CallStatus& result) {
  switch (which) {
    case Export::kBackupRevenueCodeChargeData:
      return CallStatus::Failed(msg::Format(msg::kBackupFrame, {{"text", result.message()}}),
                                result.cause());
    case Export::kRestoreRevenueCodeChargeData:
      return CallStatus::Failed(msg::Format(msg::kRestoreFrame, {{"text", result.message()}}),
                                result.cause());
    case Export::kUpdateDatabaseStructures:
    case Export::kReindexAllDatabaseFiles:
      break;
  }
  return result;
}

CallStatus Located(platform::Env& env, Directories* dirs) {
  Status s = LocateInstallDirectories(env, dirs);
  if (s.ok()) return CallStatus::OK();
  return CallStatus::Failed(msg::kNoDirectories.text, s);
}

CallStatus UpdateCall(THostCallBlock* block, platform::Env& env, const UpdateRunner& run_updates) {
  Directories dirs;
  MORV_RETURN_IF_FAILED(Located(env, &dirs));
  std::unique_ptr<platform::File> lock;
  MORV_RETURN_IF_FAILED(LockDataDirectory(env, dirs, &lock));
  // The version is read first for the log's first line; that it cannot be
  // read stops the call only once an interrupted call is rolled back.
  TFileVersion version;
  const Status version_read =
      InstalledVersion(env, dirs, block != nullptr ? block->ParameterText : nullptr, &version);
  RunLog log(env);
  log.Begin(version_read.ok() ? version.ToText() : "", dirs.BackupDirectory);
  // An interrupted call that cannot be undone here: nothing else is done.
  CallStatus result = RecoverInterruptedRun(env, dirs, log);
  if (result.ok()) {
    result = version_read.ok() ? run_updates(env, dirs, version, log)
                               : CallStatus::Failed(msg::kNoVersion.text, version_read);
  }
  EndRunLog(log, dirs, result.ok());
  return result;
}

CallStatus MaintenanceCall(platform::Env& env, const MaintenanceWork& work) {
  Directories dirs;
  MORV_RETURN_IF_FAILED(Located(env, &dirs));
  std::unique_ptr<platform::File> lock;
  MORV_RETURN_IF_FAILED(LockDataDirectory(env, dirs, &lock));
  CallStatus result = work(env, dirs);
  // A failure without a text is still a failure; the host gets a text
  // rather than a success for work that was not done.
  if (!result.ok() && result.message().empty())
    return CallStatus::Failed(msg::kUnexpectedFailure.text, result.cause());
  return result;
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

CallStatus LockDataDirectory(platform::Env& env, const Directories& dirs,
                             std::unique_ptr<platform::File>* lock) {
  const std::string path = dirs.DataDirectory + kLockFileName;
  Status s = env.OpenLockFile(path, lock);
  if (s.ok()) return CallStatus::OK();
  const Status cause = StepFailed("opening " + path, s);
  if (s.code() == Status::Code::kBusy) return CallStatus::Failed(msg::kBusy.text, cause);
  return CallStatus::Failed(msg::Format(msg::kNoLockFile, {{"path", path}}), cause);
}

int32_t UpdateDatabaseStructuresExport(THostCallBlock* block, platform::Env& env,
                                       const UpdateRunner& run_updates, CallStatus* outcome) {
  CallStatus result;
  try {
    result = UpdateCall(block, env, run_updates);
  } catch (...) {
    result = UnexpectedException();
  }
  return Answer(block, result, outcome);
}

int32_t MaintenanceExport(Export which, THostCallBlock* block, platform::Env& env,
                          const MaintenanceWork& work, CallStatus* outcome) {
  CallStatus result;
  try {
    result = MaintenanceCall(env, work);
  } catch (...) {
    result = UnexpectedException();
  }
  if (!result.ok()) {
    try {
      result = Framed(which, result);
    } catch (...) {
    }
  }
  return Answer(block, result, outcome);
}

int32_t RunExport(Export which, THostCallBlock* block, platform::Env& env, CallStatus* outcome) {
  switch (which) {
    case Export::kUpdateDatabaseStructures:
      return UpdateDatabaseStructuresExport(
          block, env,
          [](platform::Env& e, const Directories& dirs, const TFileVersion& v, RunLog& log) {
            return RunUpdatesForVersion(e, dirs, v, UpdateCatalogue(), log);
          },
          outcome);
    case Export::kReindexAllDatabaseFiles:
      return MaintenanceExport(which, block, env, ReindexAllDatabaseFilesWork, outcome);
    case Export::kBackupRevenueCodeChargeData:
      return MaintenanceExport(which, block, env, BackupRevenueCodeChargeDataWork, outcome);
    case Export::kRestoreRevenueCodeChargeData:
      return MaintenanceExport(which, block, env, RestoreRevenueCodeChargeDataWork, outcome);
  }
  return Answer(block, CallStatus::Failed(std::string()), outcome);
}

}  // namespace morv
