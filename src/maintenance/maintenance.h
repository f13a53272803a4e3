// The maintenance work behind three of the exports: the reindex of every
// live and claim archive table, and the revenue-code charge backup and
// restore. Each runs after the export has located the directories and
// returns false with CallErrorText set when it fails; the export reports the
// text (wrapped, for the charge backup and restore) through MORV_ERR.
#pragma once

#include "common/directories.h"
#include "platform/env.h"

namespace morv {

bool ReindexAllDatabaseFilesWork(platform::Env& env, const Directories& dirs);
bool BackupRevenueCodeChargeDataWork(platform::Env& env, const Directories& dirs);
bool RestoreRevenueCodeChargeDataWork(platform::Env& env, const Directories& dirs);

}  // namespace morv
