#include "updates/disk_space.h"

#include <algorithm>
#include <map>
#include <memory>

#include "common/messages.h"
#include "xbase/mdx/mdx_file.h"
#include "xbase/table.h"

namespace morv {
namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;

// The size of a file; 0 when it is missing or cannot be read (an estimate:
// a size that cannot be read counts as nothing).
uint64_t FileSize(platform::Env& env, const std::string& path) {
  std::unique_ptr<platform::File> file;
  if (!env.OpenFile(path, platform::OpenMode::kRead, platform::Share::kAll, &file).ok()) return 0;
  uint64_t size = 0;
  if (!file->Size(&size).ok()) size = 0;
  (void)file->Close();
  return size;
}

// The counts of a ".dbf" header that decodes (a damaged one could claim any
// count), with the records its file holds.
void ReadHeader(platform::Env& env, const std::string& path, TableState* state) {
  xbase::DbfShape shape;
  state->header_known = xbase::ReadDbfShape(env, path, &shape).ok();
  if (!state->header_known) return;
  state->records = shape.records_in_file;
  state->header_length = shape.header_length;
  state->record_length = shape.record_length;
}

// What a closer look tells of a table: the tags of its ".mdx" (0 when it
// cannot be read) and the records not marked deleted (all the header
// counts when they cannot be read).
void ReadContents(platform::Env& env, const std::string& base, TableState* state) {
  state->live = state->records;
  xbase::TableOptions options;
  options.read_only = true;
  options.share = platform::Share::kAll;
  std::unique_ptr<xbase::Table> t;
  if (!xbase::Table::Open(env, base + ".dbf", options, &t).ok()) return;
  uint64_t live = 0;
  if (t->ForEachRecord([&](const xbase::RecordView& r) {
         live += r.deleted() ? 0 : 1;
         return Status::OK();
       }).ok())
    state->live = live;
  std::unique_ptr<xbase::mdx::MdxFile> mdx;
  if (xbase::mdx::MdxFile::Open(env, base + ".mdx", t->schema(), false, &mdx).ok()) {
    state->tags = mdx->tag_count();
    (void)mdx->Close();
  }
  (void)t->Close();
}

// The new ".dbf" a live table gives: the records its file holds in the
// clone's layout. Without headers that decode the live size stands in.
uint64_t NewDbfSize(const TableState& live, const TableState& clone) {
  if (!live.header_known || !clone.header_known) return live.dbf;
  return uint64_t{clone.header_length} + live.records * clone.record_length + 1;
}

std::string MegabytesUp(uint64_t bytes) { return std::to_string((bytes + kMiB - 1) / kMiB); }

// The nearest directory at or above `dir` that exists ("" when none): the
// volume of a folder an update is still to make.
std::string ExistingAncestor(platform::Env& env, std::string dir) {
  while (!dir.empty()) {
    if (DirectoryExists(env, dir)) return dir;
    if (dir.back() == '\\') dir.pop_back();
    const size_t cut = dir.find_last_of('\\');
    if (cut == std::string::npos) return std::string();
    dir.resize(cut + 1);
  }
  return dir;
}

}  // namespace

uint64_t WithMargin(uint64_t bytes) { return bytes + bytes / 10 + kSpaceMarginBytes; }

uint64_t TableState::largest() const { return std::max({dbf, dbt, mdx}); }

TableState FileTableStates::Of(const std::string& directory, const std::string& table,
                               MemoRule rule) {
  const std::string base = AppendTrailingBackslash(directory) + table;
  TableState s;
  s.dbf = FileSize(env_, base + ".dbf");
  if (rule != MemoRule::NoMemo) s.dbt = FileSize(env_, base + ".dbt");
  s.mdx = FileSize(env_, base + ".mdx");
  ReadHeader(env_, base + ".dbf", &s);
  s.live = s.records;
  if (read_contents_) ReadContents(env_, base, &s);
  return s;
}

std::vector<SpaceNeed> ReplacementNeeds(TableStates& states, const Directories& dirs,
                                        const BackedUpTableRegister& backed_up,
                                        const CatalogueRow& row,
                                        const std::vector<std::string>& entries) {
  const std::string data = AppendTrailingBackslash(dirs.DataDirectory);
  const std::string update = AppendTrailingBackslash(dirs.UpdateDirectory);
  const std::string backup = AppendTrailingBackslash(dirs.BackupDirectory);
  const std::string clone = CloneDirectory(dirs, row.clone_folder);
  SpaceNeed work{update, 0, 0}, backups{backup, 0, 0};
  std::vector<SpaceNeed> live;
  uint64_t largest = 0, largest_index = 0;
  for (const std::string& e : entries) {
    SpaceNeed growth{data + e, 0, 0};
    for (const std::string& t : row.tables) {
      const TableState old = states.Of(data + e, t, row.memo_rule);
      const TableState cloned = states.Of(clone, t, row.memo_rule);
      const uint64_t new_total = NewDbfSize(old, cloned) + old.dbt + old.mdx;
      work.bytes += new_total;
      largest_index = std::max(largest_index, old.mdx);
      backups.bytes += old.total();
      // A second backup of the table in this call keeps the first in
      // "original\" as a copy.
      if (backed_up.Contains(backup + e, t))
        backups.bytes += states.Of(backup + e, t, MemoRule::MemoIfPresent).total();
      if (new_total > old.total()) growth.bytes += new_total - old.total();
      largest = std::max(largest, old.largest());
    }
    growth.kept = growth.bytes;
    live.push_back(growth);
  }
  // The rebuild of an index spills its sorted runs beside it.
  work.bytes += largest_index;
  backups.kept = backups.bytes;
  // One file at a time is written beside the one it replaces.
  if (!live.empty()) live.front().bytes += largest;
  std::vector<SpaceNeed> needs = {work, backups};
  needs.insert(needs.end(), live.begin(), live.end());
  return needs;
}

std::vector<SpaceNeed> AdditionNeeds(TableStates& states, const std::string& clone_directory,
                                     const std::vector<TableAddition>& additions) {
  std::vector<SpaceNeed> needs;
  for (const TableAddition& a : additions) {
    const TableState s = states.Of(clone_directory, a.table, MemoRule::NoMemo);
    needs.push_back({a.directory, s.dbf + s.mdx, s.dbf + s.mdx});
  }
  return needs;
}

TableState ReplacedTable(const TableState& live, const TableState& clone, MemoRule rule) {
  TableState next = live;
  next.dbf = NewDbfSize(live, clone);
  next.header_length = clone.header_length;
  next.record_length = clone.record_length;
  next.header_known = live.header_known && clone.header_known;
  next.dbt = rule == MemoRule::NoMemo ? live.dbt : clone.dbt > 0 ? live.dbt + clone.dbt : 0;
  const double grown =
      live.tags > 0
          ? std::max(1.0, static_cast<double>(clone.tags) / static_cast<double>(live.tags))
          : 1.0;
  next.mdx = clone.mdx + static_cast<uint64_t>(static_cast<double>(live.mdx) * grown);
  next.tags = clone.tags;
  return next;
}

std::vector<DriveNeed> NeedsPerDrive(platform::Env& env, const std::vector<SpaceNeed>& needs) {
  std::vector<DriveNeed> drives;
  for (const SpaceNeed& n : needs) {
    const std::string where = ExistingAncestor(env, n.folder);
    platform::VolumeSpace space;
    const Status s = where.empty() ? Status::NotFound(n.folder, "no such directory")
                                   : env.GetVolumeSpace(where, &space);
    const std::string volume = s.ok() ? space.volume : n.folder;
    auto it = std::find_if(drives.begin(), drives.end(),
                           [&](const DriveNeed& d) { return d.volume == volume; });
    if (it == drives.end()) {
      DriveNeed d;
      d.volume = volume;
      d.folder = n.folder;
      d.free_known = s.ok();
      d.free = space.free_bytes;
      d.problem = s;
      drives.push_back(d);
      it = drives.end() - 1;
    }
    it->bytes += n.bytes;
    it->kept += n.kept;
  }
  return drives;
}

CallStatus CheckDiskSpace(platform::Env& env, int number, const std::vector<SpaceNeed>& needs) {
  for (const DriveNeed& d : NeedsPerDrive(env, needs)) {
    // Cannot tell: no check.
    if (!d.free_known || d.bytes == 0) continue;
    const uint64_t need = WithMargin(d.bytes);
    if (d.free >= need) continue;
    const std::string needed = MegabytesUp(need);
    const std::string free = std::to_string(d.free / kMiB);
    return CallStatus::Failed(
        msg::UpdateMessage(number, msg::kNoSpace,
                           {{"needed", needed}, {"free", free}, {"folder", d.folder}}),
        Status::NoSpace(d.folder + ": " + std::to_string(need) + " bytes needed, " +
                        std::to_string(d.free) + " free"));
  }
  return CallStatus::OK();
}

}  // namespace morv
