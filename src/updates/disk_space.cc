#include "updates/disk_space.h"

#include <algorithm>
#include <map>
#include <memory>

#include "updates/procedures.h"
#include "xbase/dbf_format.h"

namespace morv {
namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;

// The size of a file; 0 when it is missing or cannot be read.
uint64_t FileSize(platform::Env& env, const std::string& path) {
  std::unique_ptr<platform::File> file;
  if (!env.OpenFile(path, platform::OpenMode::kRead, platform::Share::kAll, &file).ok()) return 0;
  uint64_t size = 0;
  if (!file->Size(&size).ok()) size = 0;
  (void)file->Close();
  return size;
}

struct TableSizes {
  uint64_t dbf = 0, dbt = 0, mdx = 0;
  uint64_t largest() const { return std::max({dbf, dbt, mdx}); }
  uint64_t total() const { return dbf + dbt + mdx; }
};

TableSizes SizesOf(platform::Env& env, const std::string& dir, const std::string& table,
                   MemoRule rule) {
  TableSizes s;
  s.dbf = FileSize(env, dir + table + ".dbf");
  if (rule != MemoRule::NoMemo) s.dbt = FileSize(env, dir + table + ".dbt");
  s.mdx = FileSize(env, dir + table + ".mdx");
  return s;
}

struct DbfShape {
  bool ok = false;
  uint32_t record_count = 0;
  uint16_t header_length = 0, record_length = 0;
};

DbfShape ReadDbfShape(platform::Env& env, const std::string& path) {
  DbfShape shape;
  std::unique_ptr<platform::File> file;
  if (!env.OpenFile(path, platform::OpenMode::kRead, platform::Share::kAll, &file).ok())
    return shape;
  uint8_t h[xbase::kDbfOffRecordLength + 2];
  size_t got = 0;
  shape.ok = file->Read(0, h, sizeof h, &got).ok() && got == sizeof h;
  (void)file->Close();
  if (!shape.ok) return shape;
  shape.record_count = xbase::DbfRecordCount(h);
  shape.header_length = xbase::DbfHeaderLength(h);
  shape.record_length = xbase::DbfRecordLength(h);
  return shape;
}

// The new ".dbf" a live table gives: its records in the clone's layout.
// When a header cannot be read, the live size stands in.
uint64_t NewDbfSize(platform::Env& env, const std::string& live_dbf, const std::string& clone_dbf,
                    uint64_t live_size) {
  const DbfShape live = ReadDbfShape(env, live_dbf);
  const DbfShape clone = ReadDbfShape(env, clone_dbf);
  if (!live.ok || !clone.ok) return live_size;
  return uint64_t{clone.header_length} + uint64_t{live.record_count} * clone.record_length + 1;
}

std::string MegabytesUp(uint64_t bytes) { return std::to_string((bytes + kMiB - 1) / kMiB); }

}  // namespace

CallStatus CheckDiskSpace(UpdateRun& run, int number, const std::vector<SpaceNeed>& needs) {
  struct Drive {
    std::string folder;  // the first folder named on it
    uint64_t free = 0;
    uint64_t need = 0;
  };
  std::vector<Drive> drives;
  std::map<std::string, size_t> by_volume;
  for (const SpaceNeed& n : needs) {
    platform::VolumeSpace space;
    if (!run.env.GetVolumeSpace(n.folder, &space).ok()) continue;  // cannot tell: no check
    auto [it, added] = by_volume.try_emplace(space.volume, drives.size());
    if (added) drives.push_back({n.folder, space.free_bytes, 0});
    drives[it->second].need += n.bytes;
  }
  for (const Drive& d : drives) {
    if (d.need == 0) continue;
    const uint64_t need = d.need + d.need / 10 + kSpaceMarginBytes;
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

std::vector<SpaceNeed> ReplacementNeeds(UpdateRun& run, const CatalogueRow& row,
                                        const std::vector<std::string>& entries) {
  const std::string data = AppendTrailingBackslash(run.dirs.DataDirectory);
  const std::string update = AppendTrailingBackslash(run.dirs.UpdateDirectory);
  const std::string backup = AppendTrailingBackslash(run.dirs.BackupDirectory);
  const std::string clone = CloneDirectory(run.dirs, row.clone_folder);
  SpaceNeed work{update, 0}, backups{backup, 0};
  std::vector<SpaceNeed> live;
  uint64_t largest = 0;
  for (const std::string& e : entries) {
    SpaceNeed growth{data + e, 0};
    for (const std::string& t : row.tables) {
      const TableSizes old = SizesOf(run.env, data + e, t, row.memo_rule);
      const uint64_t new_dbf =
          NewDbfSize(run.env, data + e + t + ".dbf", clone + t + ".dbf", old.dbf);
      const uint64_t new_total = new_dbf + old.dbt + old.mdx;
      work.bytes += new_total;
      backups.bytes += old.total();
      // A second backup of the table in this call keeps the first in
      // "original\" as a copy.
      if (run.backed_up.Contains(backup + e, t))
        backups.bytes += SizesOf(run.env, backup + e, t, MemoRule::MemoIfPresent).total();
      if (new_total > old.total()) growth.bytes += new_total - old.total();
      largest = std::max(largest, old.largest());
    }
    live.push_back(growth);
  }
  // One file at a time is written beside the one it replaces.
  if (!live.empty()) live.front().bytes += largest;
  std::vector<SpaceNeed> needs = {work, backups};
  needs.insert(needs.end(), live.begin(), live.end());
  return needs;
}

}  // namespace morv
