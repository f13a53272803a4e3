// The disk space an update call needs: one model for the check each update
// makes before it copies anything, for the same check of the whole call at
// its first update, and for the plan of a call (morvhost plan). When a
// drive has not the room, the update fails with "UpdateNNNN- Not enough
// free disk space: " + needed + " MB needed, " + free + " MB free in " +
// folder + "." before any live file is touched.
//
// The model replays on a SpaceLedger, file by file and in the procedure's
// order, what an update writes and removes:
//  - the work area: the clone's table copied in, then filled by the common
//    field copy (the live records in the clone's layout, every memo text in
//    the clone's blocks, the index built anew beside the clone's with the
//    sorted runs a build too large for its memory spills), then what the
//    translation adds (rows, memo texts, an index built anew: TableGrowth,
//    bounded from the live data); cleared once the copies are back;
//  - the backups: the register rule (the earlier backup of the call copied
//    into "original\" through a temporary file, or a stale "original\" copy
//    removed), the plain backup replaced by the live table; the journal,
//    rewritten through a temporary file at each point of no return;
//  - the live directories: the run marker, each filled table copied back
//    through a temporary file once the live one is removed, the tables a
//    new-table update adds, and every folder an update makes.
// Every size is an upper bound of what the run writes: a table holds at
// most the records its file holds plus the rows translations add; an index
// at most what a build of its tags over those records takes (twice that
// when rows were put into it one by one); a file takes its size rounded up
// to the drive's cluster (4096 bytes where the system does not tell), a
// folder one cluster. The peak of a drive is the most the model adds to it
// at any moment; each update's check wants that peak, with a margin
// (WithMargin), free on each drive; the first update of a call wants the
// peak of the whole call (CallSpace), so that a call without the room
// stops before it copies anything, not part-way.
//
// A drive whose free space cannot be read is not checked. The model reads
// tables through TableStates: the files as they are (the run), or what a
// forecast expects them to be by then; it reads only headers that decode
// and counts the records the file holds, so a damaged count cannot ask for
// terabytes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/directories.h"
#include "common/failure.h"
#include "platform/env.h"
#include "translations/translation.h"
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
  // Its memo texts: the .dbt's block, the bytes a text takes beyond its
  // own, the memo fields of a record (0 when none or not known).
  uint32_t memo_block = 0, memo_overhead = 0, memo_fields = 0;
  std::vector<std::string> memo_names;  // upper case
  // The item length of each tag of its index (empty when not known).
  std::vector<uint32_t> tag_items;
  // The records not marked deleted, those a fill copies, when the source
  // reads them (else `records`).
  uint64_t live = 0;
  // A translation has added rows to it: `records` and `live` are at most
  // what it holds, the exact count known only to the run.
  bool rows_unknown = false;
  uint64_t total() const { return dbf + dbt + mdx; }
};

// Where the model reads a table's state from.
class TableStates {
 public:
  virtual ~TableStates() = default;
  // The table in `directory` (its ".dbt" only under a rule that has one).
  virtual TableState Of(const std::string& directory, const std::string& table, MemoRule rule) = 0;
};

// The files as they are; with `read_contents`, also the records not marked
// deleted (the run's check needs only sizes and headers).
class FileTableStates : public TableStates {
 public:
  explicit FileTableStates(platform::Env& env, bool read_contents = false)
      : env_(env), read_contents_(read_contents) {}
  TableState Of(const std::string& directory, const std::string& table, MemoRule rule) override;

 private:
  platform::Env& env_;
  bool read_contents_;
};

// What an update adds to one drive.
struct DriveNeed {
  std::string volume;  // as the system names it
  std::string folder;  // the first folder named on it
  uint64_t bytes = 0;  // the most added at any moment
  int64_t kept = 0;    // added when it is done (less than 0 when it frees room)
  bool free_known = false;
  uint64_t free = 0;
  Status problem;  // why the free space is not known
};

// The files of a model and what they take on each drive, change by change:
// a file the ledger has not changed is as the file system has it. Paths
// are compared without regard to letter case, "/" and "\" alike.
class SpaceLedger {
 public:
  explicit SpaceLedger(platform::Env& env) : env_(env) {}
  // An area whose own peak is kept too: the folder and those below it that
  // no nearer area holds.
  void AddArea(const std::string& name, const std::string& folder);

  uint64_t Size(const std::string& path);
  bool Exists(const std::string& path);
  // The file is now `bytes` long (made if missing).
  void Write(const std::string& path, uint64_t bytes);
  void Remove(const std::string& path);
  // `to` replaced by a copy of `from` (nothing when `from` is missing).
  void Copy(const std::string& from, const std::string& to);
  // The same through TemporaryNameFor(to), renamed over `to`.
  void CopyWhole(const std::string& from, const std::string& to);
  // `from` renamed over `to`.
  void Replace(const std::string& from, const std::string& to);
  // Every folder of the path that does not exist yet.
  void MakeFolders(const std::string& directory);

  // Per drive, since the ledger began (or the peaks were started again).
  std::vector<DriveNeed> Drives() const;
  // The most an area held at once, above what it held at the start.
  uint64_t AreaPeak(const std::string& name) const;
  // Each drive's added bytes now, by volume.
  std::map<std::string, int64_t> Levels() const;
  // Peaks start again from what is added now.
  void StartPeaks();
  // The drive of a folder is listed, whether or not the model writes to it.
  void Note(const std::string& folder) { (void)DriveOf(folder); }

 private:
  struct Drive {
    DriveNeed need;
    uint64_t cluster = 0;
    int64_t now = 0;
  };
  struct Area {
    std::string name, prefix;
    int64_t now = 0, peak = 0;
  };
  static std::string Key(const std::string& path);
  // The drive of a folder (index into drives_), found once per folder.
  size_t DriveOf(const std::string& folder);
  uint64_t Charged(size_t drive, uint64_t bytes) const;
  // The file of that key as the model has it now (-1: missing).
  int64_t Known(const std::string& path, const std::string& key);
  void SetSize(const std::string& path, int64_t bytes);

  platform::Env& env_;
  // Key(path) -> size of the files the model has looked at or changed;
  // -1 for one missing.
  std::map<std::string, int64_t> files_;
  std::set<std::string> listed_, complete_;  // Key(folder): looked at, listed
  std::set<std::string> folders_;            // Key(folder) of folders made
  std::map<std::string, size_t> drive_of_;
  std::vector<Drive> drives_;
  std::vector<Area> areas_;
};

// What the translation adds in each of the claim directories `entries`
// (one list per entry, in their order), read from the live tables through
// a view that only reads; nothing for a row without a bound, nor where the
// bound cannot read its tables (the translation, reading the same tables,
// fails then as well).
std::vector<std::vector<TableGrowth>> TranslationGrowth(platform::Env& env, const Directories& dirs,
                                                        const CatalogueRow& row,
                                                        const std::vector<std::string>& entries);

// Replays what replacing the row's tables in the claim directories
// `entries` ("" for the data directory itself) writes and removes, with
// `growth` from TranslationGrowth. `backed_up` tells which tables the call
// has backed up before. Returns the tables as the update leaves them in
// the live directories (per entry, per table of the row), for a forecast
// of the updates after it.
std::vector<TableState> ModelReplacement(SpaceLedger& ledger, TableStates& states,
                                         const Directories& dirs,
                                         const BackedUpTableRegister& backed_up,
                                         const CatalogueRow& row,
                                         const std::vector<std::string>& entries,
                                         const std::vector<std::vector<TableGrowth>>& growth);

// A table to add: the directory it goes to and its name.
struct TableAddition {
  std::string directory, table;
};
// What a new-table update writes: the clone's ".dbf" and ".mdx" of each,
// after its journal.
void ModelAddition(SpaceLedger& ledger, const Directories& dirs, const std::string& clone_directory,
                   const std::vector<TableAddition>& additions);

// The call's first lines in morv.log, written once its first update is
// applied.
void ModelCallStart(SpaceLedger& ledger, const Directories& dirs);

// What the updates of a call still need from each one on: per update and
// drive, the most the rest of the call adds above what is there when that
// update starts, and what the call has added by then, from the forecast
// made before the first. Empty when no forecast was made.
class CallSpace {
 public:
  struct Rest {
    DriveNeed need;      // need.bytes: the most the rest adds
    uint64_t added = 0;  // added by the call before the update (0 when it freed room)
  };
  void Set(int number, const DriveNeed& rest, uint64_t added);
  bool Covers(int number) const;
  // The drives of the rest of the call from update `number` on.
  std::vector<Rest> From(int number) const;

 private:
  std::map<int, std::vector<Rest>> rest_;
};

// OK when every drive whose free space is known has room, with the margin,
// for what the call still needs from update `number` on, as its forecast
// says (`call`: the margin is that of the whole call's figure, so that the
// first update wants exactly what the plan asks free, less what the call
// wrote before it), or, where the forecast did not reach the update, for its
// own peak, from the model of it (`model`, which replays it on a ledger
// over the files as they are); else the update's message with the drive's
// figures as the cause.
[[nodiscard]] CallStatus CheckDiskSpace(platform::Env& env, int number, const CallSpace& call,
                                        const std::function<void(SpaceLedger&)>& model);

// The volume of a folder (or of its nearest existing parent), as
// GetVolumeSpace names it; the folder itself when that cannot be told.
std::string VolumeOf(platform::Env& env, const std::string& folder);

}  // namespace morv
