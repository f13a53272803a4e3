// The library's exported functions, as the host program calls them: one
// pointer argument, the standard Windows calling convention in the DLL, a
// 32-bit result (0 success, -1 failure). Names, order and ordinals of the
// DLL's export table are fixed by morv.def.
#include <cstdint>

#include "host/exports.h"
#include "platform/callconv.h"
#include "platform/env.h"

using morv::Export;
using morv::RunExport;
using morv::THostCallBlock;

extern "C" {

int32_t MORV_STDCALL UpdateDatabaseStructures(THostCallBlock* block) {
  return RunExport(Export::kUpdateDatabaseStructures, block, morv::platform::DefaultEnv());
}

int32_t MORV_STDCALL ReindexAllDatabaseFiles(THostCallBlock* block) {
  return RunExport(Export::kReindexAllDatabaseFiles, block, morv::platform::DefaultEnv());
}

int32_t MORV_STDCALL BackupRevenueCodeChargeData(THostCallBlock* block) {
  return RunExport(Export::kBackupRevenueCodeChargeData, block, morv::platform::DefaultEnv());
}

int32_t MORV_STDCALL RestoreRevenueCodeChargeData(THostCallBlock* block) {
  return RunExport(Export::kRestoreRevenueCodeChargeData, block, morv::platform::DefaultEnv());
}

}  // extern "C"
