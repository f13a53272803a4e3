// include/morv.h as a C++ host sees it: compiled with -std=c++98 (the
// array-size checks) and -std=c++11 (static_assert).
#include "morv.h"

static MorvExportFunction exports[] = {&UpdateDatabaseStructures, &ReindexAllDatabaseFiles,
                                       &BackupRevenueCodeChargeData, &RestoreRevenueCodeChargeData};

int CallFirst(THostCallBlock* block) { return exports[0](block) == MORV_FAILED ? 1 : 0; }
