// The disk space an update needs: one model for the check each update makes
// before it copies anything and for the plan of a whole call (morvhost
// plan). When a drive has not the room, the update fails with
// "UpdateNNNN- Not enough free disk space: " + needed + " MB needed, " +
// free + " MB free in " + folder + "." before any live file is touched.
//
// What each area receives, per table of the update in each claim directory
// it replaces (live set: the table's ".dbf", ".dbt" and ".mdx" as they are;
// new ".dbf": the live record count times the clone's record length):
//  - update area: the filled table (the new ".dbf", the live ".dbt" and
//    ".mdx"), and once the sort runs of the largest index rebuilt there
//    (as large as that index); all of it is cleared when the update ends;
//  - backup area: the backup (the live set), and a second copy of the
//    earlier backup when it is parked in "original\"; kept;
//  - data directory: what the new table is larger than the live one (kept),
//    plus the largest live file once (a copy back or a restore writes each
//    file beside the one it replaces before that one goes).
// A new-table update writes the clone's ".dbf" and ".mdx" into each
// directory it adds them to, and keeps them.
//
// Folders on one drive add up; the check allows a margin (WithMargin). A
// drive whose free space cannot be read is not checked. Each need says how
// much of it stays once the update is done (`kept`), so that a plan of
// several updates adds what the earlier ones hold to what a later one needs
// at once. The model reads tables through TableStates: the files as they
// are (the run), or what a plan expects them to be by then.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/directories.h"
#include "common/failure.h"
#include "platform/env.h"
#include "updates/catalogue_row.h"
#include "updates/table_files.h"

namespace morv {

// The margin: needs are multiplied by 1.1, plus 1 MiB per drive.
inline constexpr uint64_t kSpaceMarginBytes = uint64_t{1} << 20;
uint64_t WithMargin(uint64_t bytes);

// A table as the model sees it: its files' sizes (0 for one missing) and,
// when its header decodes, the records its file holds and its layout.
struct TableState {
  uint64_t dbf = 0, dbt = 0, mdx = 0;
  bool header_known = false;
  uint64_t records = 0;
  uint32_t header_length = 0, record_length = 0;
  int tags = 0;  // of its index, when the source counts them (0: not known)
  // The records not marked deleted, those a fill copies, when the source
  // reads them (else `records`).
  uint64_t live = 0;
  // A translation has added rows to it: how many records it holds is known
  // only to the run.
  bool rows_unknown = false;
  uint64_t total() const { return dbf + dbt + mdx; }
  uint64_t largest() const;
};

// Where the model reads a table's state from.
class TableStates {
 public:
  virtual ~TableStates() = default;
  // The table in `directory` (its ".dbt" only under a rule that has one).
  virtual TableState Of(const std::string& directory, const std::string& table, MemoRule rule) = 0;
};

// The files as they are; with `read_contents`, also the tags of each index
// and the records not marked deleted (the run's check needs only sizes and
// headers).
class FileTableStates : public TableStates {
 public:
  explicit FileTableStates(platform::Env& env, bool read_contents = false)
      : env_(env), read_contents_(read_contents) {}
  TableState Of(const std::string& directory, const std::string& table, MemoRule rule) override;

 private:
  platform::Env& env_;
  bool read_contents_;
};

struct SpaceNeed {
  std::string folder;  // an existing folder (or one below it) on the drive concerned
  uint64_t bytes = 0;  // written by the update at most at once
  uint64_t kept = 0;   // of those, still there when the update is done
};

// What replacing the row's tables in the claim directories `entries` ("" for
// the data directory itself) takes in each area. `backed_up` tells which
// tables the call has backed up before (their backups are parked first).
std::vector<SpaceNeed> ReplacementNeeds(TableStates& states, const Directories& dirs,
                                        const BackedUpTableRegister& backed_up,
                                        const CatalogueRow& row,
                                        const std::vector<std::string>& entries);

// A table to add: the directory it goes to and its name.
struct TableAddition {
  std::string directory, table;
};
// What a new-table update writes: the clone's ".dbf" and ".mdx" of each.
std::vector<SpaceNeed> AdditionNeeds(TableStates& states, const std::string& clone_directory,
                                     const std::vector<TableAddition>& additions);

// The table a replacement leaves: the live records in the clone's layout,
// the live memo file (with the clone's own text blocks when it brings memo
// fields), the live index grown with the clone's tags. For a plan of later
// updates; an estimate from above.
TableState ReplacedTable(const TableState& live, const TableState& clone, MemoRule rule);

// The needs of one update added up per drive.
struct DriveNeed {
  std::string volume;  // as the system names it
  std::string folder;  // the first folder named on it
  uint64_t bytes = 0, kept = 0;
  bool free_known = false;
  uint64_t free = 0;
  Status problem;  // why the free space is not known
};
std::vector<DriveNeed> NeedsPerDrive(platform::Env& env, const std::vector<SpaceNeed>& needs);

// OK when every drive whose free space is known has room for the needs
// with the margin, else the update's message with the drive's figures as
// the cause.
[[nodiscard]] CallStatus CheckDiskSpace(platform::Env& env, int number,
                                        const std::vector<SpaceNeed>& needs);

}  // namespace morv
