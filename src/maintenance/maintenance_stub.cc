// Stand-in for the maintenance work until it is built: each call fails with
// an honest message instead of reporting work as done. Delete this file when
// the real work joins the library.
#include "maintenance/maintenance.h"

#include "common/call_error.h"

namespace morv {

bool ReindexAllDatabaseFilesWork(platform::Env&, const Directories&) {
  return FailWith("Reindex not available.");
}

bool BackupRevenueCodeChargeDataWork(platform::Env&, const Directories&) {
  return FailWith("Revenue Code charge backup not available.");
}

bool RestoreRevenueCodeChargeDataWork(platform::Env&, const Directories&) {
  return FailWith("Revenue Code charge restore not available.");
}

}  // namespace morv
