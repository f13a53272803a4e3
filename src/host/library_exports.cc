// The library's exported functions, as the host program calls them and as
// include/morv.h declares them: one pointer argument, the standard Windows
// calling convention in the DLL, a 32-bit result (0 success, -1 failure).
// Names, order and ordinals of the DLL's export table are fixed by morv.def.
#include "host/exports.h"
#include "morv.h"
#include "platform/env.h"

using morv::Export;
using morv::RunExport;

extern "C" {

int MORV_CALL UpdateDatabaseStructures(THostCallBlock* block) {
  return RunExport(Export::kUpdateDatabaseStructures, block, morv::platform::DefaultEnv());
}

int MORV_CALL ReindexAllDatabaseFiles(THostCallBlock* block) {
  return RunExport(Export::kReindexAllDatabaseFiles, block, morv::platform::DefaultEnv());
}

int MORV_CALL BackupRevenueCodeChargeData(THostCallBlock* block) {
  return RunExport(Export::kBackupRevenueCodeChargeData, block, morv::platform::DefaultEnv());
}

int MORV_CALL RestoreRevenueCodeChargeData(THostCallBlock* block) {
  return RunExport(Export::kRestoreRevenueCodeChargeData, block, morv::platform::DefaultEnv());
}

}  // extern "C"
