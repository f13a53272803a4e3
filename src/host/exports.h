// The four exported functions as ordinary functions of an Env, so tests can
// run them against an Env of their choice; the DLL's exports call RunExport
// with the operating system's Env.
//
// Every export follows one outline: locate the installation directories, do
// its work, and on failure write the call's message into the host variable
// MORV_ERR and return -1; on success return 0 and leave the host's
// variables untouched. The work answers with a CallStatus
// (common/failure.h); only here does it become MORV_ERR's text. No
// exception leaves an export, and nothing of a call outlives it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/directories.h"
#include "common/failure.h"
#include "host/call_block.h"
#include "platform/env.h"
#include "updates/run_log.h"
#include "updates/version.h"

namespace morv {

enum class Export {
  kUpdateDatabaseStructures,
  kReindexAllDatabaseFiles,
  kBackupRevenueCodeChargeData,
  kRestoreRevenueCodeChargeData,
};

// The block's parameter text (null counts as empty) without the characters
// of code 32 or less at either end; empty means the version comes from the
// application's executable.
std::string TrimmedParameterText(const char* parameter_text);

// The installed version as UpdateDatabaseStructures determines it: the
// trimmed parameter text when it is not empty (an invalid text is final),
// else the version resource of ServerDirectory + "TAVIK32.EXE".
[[nodiscard]] Status InstalledVersion(platform::Env& env, const Directories& dirs,
                                      const char* parameter_text, TFileVersion* version);

// The file in the data directory that every export holds, shared with no
// one, for the length of its call: two calls on one data directory, from
// any process or workstation, never overlap. Made when missing and left in
// place.
inline constexpr const char* kLockFileName = "morv.lck";

// Opens the lock file into *lock; else msg::kBusy while another call holds
// it, msg::kNoLockFile otherwise, with the platform's error as the cause.
[[nodiscard]] CallStatus LockDataDirectory(platform::Env& env, const Directories& dirs,
                                           std::unique_ptr<platform::File>* lock);

// One export with the library's own work. `outcome`, when given, receives
// the call's result: OK, or the message MORV_ERR was given with the cause
// behind it (for a runner that shows the cause; the host never sees it).
int32_t RunExport(Export which, THostCallBlock* block, platform::Env& env,
                  CallStatus* outcome = nullptr);

// UpdateDatabaseStructures up to the known installed version; `run_updates`
// does the rest (engine context, version table, run and roll-back) in the
// call's log, which the export begins (and the recovery writes to) and
// ends, and answers for the call.
using UpdateRunner =
    std::function<CallStatus(platform::Env&, const Directories&, const TFileVersion&, RunLog&)>;
int32_t UpdateDatabaseStructuresExport(THostCallBlock* block, platform::Env& env,
                                       const UpdateRunner& run_updates,
                                       CallStatus* outcome = nullptr);

// One of the three maintenance exports with the given work, which runs once
// the directories are located.
using MaintenanceWork = std::function<CallStatus(platform::Env&, const Directories&)>;
int32_t MaintenanceExport(Export which, THostCallBlock* block, platform::Env& env,
                          const MaintenanceWork& work, CallStatus* outcome = nullptr);

}  // namespace morv
