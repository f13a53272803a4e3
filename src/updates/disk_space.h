// The disk-space check an update makes before it copies anything: the
// drives of the update area, the backup area and the data directory must
// have room for what the update will write there, with a margin; when one
// has not, the update fails with "UpdateNNNN- Not enough free disk space: "
// + needed + " MB needed, " + free + " MB free in " + folder + "." before
// any live file is touched.
//
// What each area receives, per table of the update in each claim directory
// it replaces (live set: the table's ".dbf", ".dbt" and ".mdx" as they are;
// new ".dbf": the live record count times the clone's record length):
//  - update area: the filled table (the new ".dbf", the live ".dbt" and
//    ".mdx");
//  - backup area: the backup (the live set), and a second copy of the
//    earlier backup when it is parked in "original\";
//  - data directory: what the new table is larger than the live one, plus
//    the largest live file once (a copy back or a restore writes each file
//    beside the one it replaces before that one goes).
// Folders on one drive add up. A drive whose free space cannot be read is
// not checked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/failure.h"
#include "updates/catalogue_row.h"
#include "updates/update_run.h"

namespace morv {

// The margin: needs are multiplied by 1.1, plus 1 MiB per drive.
inline constexpr uint64_t kSpaceMarginBytes = uint64_t{1} << 20;

struct SpaceNeed {
  std::string folder;  // an existing folder on the drive concerned
  uint64_t bytes = 0;
};

// OK when every drive has room, else the update's message with the drive's
// figures as the cause.
[[nodiscard]] CallStatus CheckDiskSpace(UpdateRun& run, int number,
                                        const std::vector<SpaceNeed>& needs);

// What replacing the row's tables in the claim directories `entries` ("" for
// the data directory itself) takes in each area.
std::vector<SpaceNeed> ReplacementNeeds(UpdateRun& run, const CatalogueRow& row,
                                        const std::vector<std::string>& entries);

}  // namespace morv
