#include "updates/disk_space.h"

#include <algorithm>
#include <memory>

#include "common/messages.h"
#include "engine/handles.h"
#include "platform/ascii.h"
#include "updates/durable_files.h"
#include "updates/journal.h"
#include "updates/planned_files.h"
#include "updates/run_log.h"
#include "xbase/mdx/index_size.h"
#include "xbase/table.h"

namespace morv {
namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;
// The cluster of a volume that does not tell its own.
constexpr uint64_t kDefaultCluster = 4096;
// The run marker: a line with the time, the computer and InstallDirectory.
constexpr uint64_t kMarkerBytes = 1024;
// morv.log: the call's first and last lines (with a failure's cause), and
// an update's (its outcome, its roll-back).
constexpr uint64_t kLogCallBytes = 4096;
constexpr uint64_t kLogBytesPerUpdate = 128;
// The journal (journal.h): its first lines (the run), an update's line, and
// per file a "state" line (its path, size and hash) for each content the
// update may leave it with.
constexpr uint64_t kJournalHeadBytes = 1024;
constexpr uint64_t kJournalUpdateBytes = 16;
constexpr uint64_t kStateLineBytes = 48;  // beside the path
constexpr const char* kOriginal = "original\\";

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

// The records not marked deleted (all the header counts when they cannot
// be read).
void ReadLiveRecords(platform::Env& env, const std::string& dbf, TableState* state) {
  state->live = state->records;
  xbase::TableOptions options;
  options.read_only = true;
  options.share = platform::Share::kAll;
  std::unique_ptr<xbase::Table> t;
  if (!xbase::Table::Open(env, dbf, options, &t).ok()) return;
  uint64_t live = 0;
  if (t->ForEachRecord([&](const xbase::RecordView& r) {
         live += r.deleted() ? 0 : 1;
         return Status::OK();
       }).ok())
    state->live = std::min(live, state->records);
  (void)t->Close();
}

// A ".dbf" of `records` records in the layout of `layout`; `fallback`
// where its header is not known.
uint64_t DbfBytes(const TableState& layout, uint64_t records, uint64_t fallback) {
  if (!layout.header_known) return fallback;
  return uint64_t{layout.header_length} + records * layout.record_length + 1;
}

// The ".dbt" the common field copy leaves: the clone's, with each live
// text written into new blocks of the clone's. A text takes at least one
// block of the live file; in blocks of another size, or with more bytes
// beyond its own, it may take one block more.
uint64_t FilledDbt(const TableState& live, const TableState& clone) {
  if (live.dbt == 0) return clone.dbt;
  // The copy pairs fields by name: texts of memo fields the clone lacks
  // stay behind.
  const bool any_kept =
      live.memo_block == 0 || clone.memo_names.empty() ||
      std::any_of(live.memo_names.begin(), live.memo_names.end(), [&](const std::string& n) {
        return std::find(clone.memo_names.begin(), clone.memo_names.end(), n) !=
               clone.memo_names.end();
      });
  if (!any_kept) return clone.dbt;
  if (live.memo_block == 0) return clone.dbt + 2 * live.dbt;  // its layout not known
  const uint64_t block = live.memo_block;
  const uint64_t texts = live.dbt > block ? live.dbt - block : 0;
  if (clone.memo_block == live.memo_block && clone.memo_overhead <= live.memo_overhead)
    return clone.dbt + texts;
  const uint64_t count =
      std::min<uint64_t>(texts / block, live.records * std::max<uint64_t>(1, live.memo_fields));
  const uint64_t clone_block = std::max<uint64_t>(clone.memo_block, 512);
  return clone.dbt + texts + count * (clone_block + clone.memo_overhead);
}

// An index built over `records` keys per tag; `fallback` where its tags
// are not known.
uint64_t IndexBytes(const TableState& layout, uint64_t records, uint64_t fallback) {
  if (layout.tag_items.empty()) return fallback;
  return xbase::mdx::BuiltIndexBytes(layout.tag_items, records);
}

// An index built anew: written beside the old one (with the sorted runs a
// build too large for its memory spills beside it), then renamed over it.
// Its size.
uint64_t Rebuild(SpaceLedger& ledger, const std::string& mdx, const TableState& layout,
                 uint64_t records, uint64_t fallback) {
  const uint64_t bytes = IndexBytes(layout, records, fallback);
  const uint64_t runs =
      layout.tag_items.empty() ? 0 : xbase::mdx::BuildRunBytes(layout.tag_items, records);
  if (runs > 0) ledger.Write(mdx + ".run", runs);
  ledger.Write(mdx + ".new", bytes);
  if (runs > 0) ledger.Remove(mdx + ".run");
  ledger.Replace(mdx + ".new", mdx);
  return bytes;
}

// The extensions a clear of a table deals with under a memo rule (as
// table_files.cc does).
std::vector<const char*> FileSet(MemoRule rule) {
  if (rule == MemoRule::NoMemo) return {".dbf", ".mdx"};
  return {".dbf", ".dbt", ".mdx"};
}

void Clear(SpaceLedger& ledger, const std::string& directory, const std::string& table,
           MemoRule rule) {
  for (const char* ext : FileSet(rule)) ledger.Remove(directory + table + ext);
}

// A copy of a table's set as CopyTableFiles makes it: the ".dbt" when the
// rule always has one or (MemoIfPresent) the source has one; `whole`
// through temporary files, as into live directories.
void CopySet(SpaceLedger& ledger, const std::string& from, const std::string& to,
             const std::string& table, MemoRule rule, bool whole) {
  for (const char* ext : {".dbf", ".dbt", ".mdx"}) {
    const std::string ext_text = ext;
    if (ext_text == ".dbt" && (rule == MemoRule::NoMemo || (rule == MemoRule::MemoIfPresent &&
                                                            !ledger.Exists(from + table + ext))))
      continue;
    if (whole) {
      ledger.CopyWhole(from + table + ext, to + table + ext);
    } else {
      ledger.Copy(from + table + ext, to + table + ext);
    }
  }
}

// The point of no return: the journal rewritten with `bytes` more (the
// update's lines) through a temporary file, then the run marker the same
// way.
void Record(SpaceLedger& ledger, const Directories& dirs, uint64_t bytes) {
  const std::string journal = AppendTrailingBackslash(dirs.BackupDirectory) + kJournalName;
  const uint64_t grown = (ledger.Exists(journal) ? ledger.Size(journal) : kJournalHeadBytes) +
                         kJournalUpdateBytes + bytes;
  ledger.Write(TemporaryNameFor(journal), grown);
  ledger.Replace(TemporaryNameFor(journal), journal);
  const std::string marker = AppendTrailingBackslash(dirs.DataDirectory) + kRunMarkerName;
  ledger.Write(TemporaryNameFor(marker), kMarkerBytes);
  ledger.Replace(TemporaryNameFor(marker), marker);
}

// Lines added to morv.log.
void Log(SpaceLedger& ledger, const Directories& dirs, uint64_t bytes) {
  const std::string log = AppendTrailingBackslash(dirs.BackupDirectory) + kRunLogName;
  ledger.Write(log, ledger.Size(log) + bytes);
}

// A journal line naming a table's backup and live folders, and the state
// lines of its three files, each content of two (the backup's, the
// filled table's).
uint64_t TableStepBytes(const std::string& backup, const std::string& live,
                        const std::string& table) {
  const uint64_t file = live.size() + table.size() + 4;
  return backup.size() + live.size() + table.size() + 24 + 6 * (file + kStateLineBytes);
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

// The volume of a folder with its free space, as the system tells them.
DriveNeed DriveAt(platform::Env& env, const std::string& folder, uint64_t* cluster) {
  DriveNeed d;
  const std::string where = ExistingAncestor(env, folder);
  platform::VolumeSpace space;
  const Status s = where.empty() ? Status::NotFound(folder, "no such directory")
                                 : env.GetVolumeSpace(where, &space);
  d.volume = s.ok() ? space.volume : folder;
  d.folder = where.empty() ? folder : where;
  d.free_known = s.ok();
  d.free = space.free_bytes;
  d.problem = s;
  if (cluster != nullptr)
    *cluster = space.cluster_bytes != 0 ? space.cluster_bytes : kDefaultCluster;
  return d;
}

}  // namespace

uint64_t WithMargin(uint64_t bytes) { return bytes + bytes / 10 + kSpaceMarginBytes; }

TableState FileTableStates::Of(const std::string& directory, const std::string& table,
                               MemoRule rule) {
  const std::string base = AppendTrailingBackslash(directory) + table;
  TableState s;
  s.dbf = FileSize(env_, base + ".dbf");
  if (rule != MemoRule::NoMemo) s.dbt = FileSize(env_, base + ".dbt");
  s.mdx = FileSize(env_, base + ".mdx");
  ReadHeader(env_, base + ".dbf", &s);
  s.live = s.records;
  if (s.header_known && s.dbt > 0) {
    xbase::MemoShape memo;
    if (xbase::ReadMemoShape(env_, base + ".dbf", &memo).ok()) {
      s.memo_block = memo.block;
      s.memo_overhead = memo.overhead;
      s.memo_fields = memo.fields;
      s.memo_names = std::move(memo.names);
    }
  }
  if (s.mdx > 0 && !xbase::mdx::ReadTagItemLengths(env_, base + ".mdx", &s.tag_items).ok())
    s.tag_items.clear();
  if (read_contents_ && s.header_known) ReadLiveRecords(env_, base + ".dbf", &s);
  return s;
}

// ---- SpaceLedger

std::string SpaceLedger::Key(const std::string& path) {
  std::string k = path;
  for (char& c : k) c = c == '/' ? '\\' : platform::AsciiUpper(c);
  return k;
}

void SpaceLedger::AddArea(const std::string& name, const std::string& folder) {
  areas_.push_back({name, Key(AppendTrailingBackslash(folder)), 0, 0});
  // The nearest first.
  std::stable_sort(areas_.begin(), areas_.end(),
                   [](const Area& a, const Area& b) { return a.prefix.size() > b.prefix.size(); });
}

size_t SpaceLedger::DriveOf(const std::string& folder) {
  const std::string key = Key(folder);
  auto it = drive_of_.find(key);
  if (it != drive_of_.end()) return it->second;
  uint64_t cluster = kDefaultCluster;
  const DriveNeed found = DriveAt(env_, folder, &cluster);
  size_t i = 0;
  while (i < drives_.size() && drives_[i].need.volume != found.volume) ++i;
  if (i == drives_.size()) drives_.push_back({found, cluster, 0});
  drive_of_[key] = i;
  return i;
}

uint64_t SpaceLedger::Charged(size_t drive, uint64_t bytes) const {
  const uint64_t c = drives_[drive].cluster;
  return (bytes + c - 1) / c * c;
}

int64_t SpaceLedger::Known(const std::string& path, const std::string& key) {
  auto it = files_.find(key);
  if (it != files_.end()) return it->second;
  // A folder is listed once for the sizes of all its files; where it
  // cannot be, the file is opened.
  const std::string folder = FolderOf(path);
  const std::string folder_key = Key(folder);
  if (listed_.insert(folder_key).second) {
    std::vector<platform::DirEntry> entries;
    const Status listed =
        folder.empty() ? Status::NotFound(path, "no folder") : env_.ListDirectory(folder, &entries);
    for (const platform::DirEntry& e : entries)
      if (listed.ok() && !e.is_directory())
        files_.emplace(folder_key + Key(e.name), static_cast<int64_t>(e.size));
    // A folder that is not there holds no files.
    if (listed.ok() || (listed.IsNotFound() && !DirectoryExists(env_, folder)))
      complete_.insert(folder_key);
  }
  it = files_.find(key);
  if (it != files_.end()) return it->second;
  int64_t size = -1;
  if (complete_.count(folder_key) == 0) {
    std::unique_ptr<platform::File> file;
    if (env_.OpenFile(path, platform::OpenMode::kRead, platform::Share::kAll, &file).ok()) {
      uint64_t n = 0;
      size = file->Size(&n).ok() ? static_cast<int64_t>(n) : 0;
      (void)file->Close();
    }
  }
  files_[key] = size;
  return size;
}

void SpaceLedger::SetSize(const std::string& path, int64_t bytes) {
  const std::string key = Key(path);
  const int64_t before = Known(path, key);
  const size_t d = DriveOf(FolderOf(path));
  const int64_t delta =
      static_cast<int64_t>(bytes < 0 ? 0 : Charged(d, static_cast<uint64_t>(bytes))) -
      static_cast<int64_t>(before < 0 ? 0 : Charged(d, static_cast<uint64_t>(before)));
  files_[key] = bytes;
  Drive& drive = drives_[d];
  drive.now += delta;
  drive.need.bytes = std::max<uint64_t>(drive.need.bytes, drive.now > 0 ? drive.now : 0);
  for (Area& a : areas_) {
    if (key.compare(0, a.prefix.size(), a.prefix) != 0) continue;
    a.now += delta;
    a.peak = std::max(a.peak, a.now);
    break;
  }
}

uint64_t SpaceLedger::Size(const std::string& path) {
  const int64_t n = Known(path, Key(path));
  return n < 0 ? 0 : static_cast<uint64_t>(n);
}

bool SpaceLedger::Exists(const std::string& path) { return Known(path, Key(path)) >= 0; }

void SpaceLedger::Write(const std::string& path, uint64_t bytes) {
  SetSize(path, static_cast<int64_t>(bytes));
}

void SpaceLedger::Remove(const std::string& path) {
  if (Exists(path)) SetSize(path, -1);
}

void SpaceLedger::Copy(const std::string& from, const std::string& to) {
  if (Exists(from)) Write(to, Size(from));
}

void SpaceLedger::CopyWhole(const std::string& from, const std::string& to) {
  if (!Exists(from)) return;
  Write(TemporaryNameFor(to), Size(from));
  Replace(TemporaryNameFor(to), to);
}

void SpaceLedger::Replace(const std::string& from, const std::string& to) {
  if (!Exists(from)) return;
  const uint64_t bytes = Size(from);
  // The target's room goes as the source takes its name.
  Remove(to);
  SetSize(from, -1);
  Write(to, bytes);
}

void SpaceLedger::MakeFolders(const std::string& directory) {
  const std::string dir = AppendTrailingBackslash(directory);
  // Each folder below the first component ("Z:\", "\\server\share\").
  for (size_t at = dir.find('\\'); at != std::string::npos; at = dir.find('\\', at + 1)) {
    const std::string folder = dir.substr(0, at + 1);
    const std::string key = Key(folder);
    if (folder.size() <= 3 || folders_.count(key) != 0) continue;
    folders_.insert(key);
    if (DirectoryExists(env_, folder)) continue;
    // A folder takes a cluster of the drive of its parent.
    const size_t d = DriveOf(folder);
    Drive& drive = drives_[d];
    drive.now += static_cast<int64_t>(drive.cluster);
    drive.need.bytes = std::max<uint64_t>(drive.need.bytes, drive.now > 0 ? drive.now : 0);
  }
}

std::vector<DriveNeed> SpaceLedger::Drives() const {
  std::vector<DriveNeed> out;
  for (const Drive& d : drives_) {
    DriveNeed n = d.need;
    n.kept = d.now;
    out.push_back(n);
  }
  return out;
}

uint64_t SpaceLedger::AreaPeak(const std::string& name) const {
  for (const Area& a : areas_)
    if (a.name == name) return static_cast<uint64_t>(a.peak);
  return 0;
}

std::map<std::string, int64_t> SpaceLedger::Levels() const {
  std::map<std::string, int64_t> levels;
  for (const Drive& d : drives_) levels[d.need.volume] = d.now;
  return levels;
}

void SpaceLedger::StartPeaks() {
  for (Drive& d : drives_) d.need.bytes = d.now > 0 ? static_cast<uint64_t>(d.now) : 0;
}

// ---- the model of the procedures

std::vector<std::vector<TableGrowth>> TranslationGrowth(platform::Env& env, const Directories& dirs,
                                                        const CatalogueRow& row,
                                                        const std::vector<std::string>& entries) {
  std::vector<std::vector<TableGrowth>> growth(entries.size());
  if (!row.growth) return growth;
  // A view that only reads: the bounds open the live tables as the
  // translation will, and change nothing.
  PlannedFilesEnv view(env);
  engine::EngineContext reader(view);
  if (!reader.ok()) return growth;
  const std::string data = AppendTrailingBackslash(dirs.DataDirectory);
  for (size_t i = 0; i < entries.size(); ++i) {
    GrowthCall call;
    call.live_directory = data + entries[i];
    call.c4 = reader.get();
    std::vector<TableGrowth> found;
    Status s;
    try {
      s = row.growth(call, &found);
    } catch (...) {
      s = Status::Internal("the bound of the translation's rows failed");
    }
    engine::code4errorCode(reader.get(), 0);
    if (s.ok()) growth[i] = std::move(found);
  }
  return growth;
}

std::vector<TableState> ModelReplacement(SpaceLedger& ledger, TableStates& states,
                                         const Directories& dirs,
                                         const BackedUpTableRegister& backed_up,
                                         const CatalogueRow& row,
                                         const std::vector<std::string>& entries,
                                         const std::vector<std::vector<TableGrowth>>& growth) {
  const std::string data = AppendTrailingBackslash(dirs.DataDirectory);
  const std::string update = AppendTrailingBackslash(dirs.UpdateDirectory);
  const std::string backup = AppendTrailingBackslash(dirs.BackupDirectory);
  const std::string clone = CloneDirectory(dirs, row.clone_folder);
  const MemoRule rule = row.memo_rule;
  // The claim-archive procedure clears a table's ".dbt" wherever there is
  // one.
  const MemoRule clear_rule =
      row.procedure == UpdateProcedure::ClaimArchive ? MemoRule::MemoIfPresent : rule;
  const size_t n_tables = row.tables.size();
  // Each step for every directory and table before the next step, as the
  // procedures go.
  auto each = [&](auto&& step) {
    for (size_t i = 0; i < entries.size(); ++i)
      for (size_t j = 0; j < n_tables; ++j) step(i, entries[i], row.tables[j], i * n_tables + j);
  };

  // The work area cleared of the tables, the clone's copied in.
  each([&](size_t, const std::string& e, const std::string& t, size_t) {
    Clear(ledger, update + e, t, clear_rule);
  });
  each([&](size_t, const std::string& e, const std::string& t, size_t) {
    ledger.MakeFolders(update + e);
    CopySet(ledger, clone, update + e, t, rule, false);
  });
  // The backups: the register rule, then the live tables copied.
  each([&](size_t, const std::string& e, const std::string& t, size_t) {
    const std::string b = backup + e;
    if (!backed_up.Contains(b, t)) {
      Clear(ledger, b + kOriginal, t, clear_rule);
    } else if (!ledger.Exists(b + kOriginal + t + ".dbf") && ledger.Exists(b + t + ".dbf")) {
      // The earlier backup of this call parked: the ".dbf" last.
      ledger.MakeFolders(b + kOriginal);
      for (const char* ext : FileSet(clear_rule))
        if (std::string(ext) != ".dbf") ledger.CopyWhole(b + t + ext, b + kOriginal + t + ext);
      ledger.CopyWhole(b + t + ".dbf", b + kOriginal + t + ".dbf");
    }
    Clear(ledger, b, t, clear_rule);
  });
  each([&](size_t, const std::string& e, const std::string& t, size_t) {
    ledger.MakeFolders(backup + e);
    CopySet(ledger, data + e, backup + e, t, rule, false);
  });
  // The common field copy: the live records (and memo texts) in the
  // clone's layout, its index built anew.
  std::vector<TableState> filled(entries.size() * n_tables);
  each([&](size_t, const std::string& e, const std::string& t, size_t k) {
    const TableState live = states.Of(data + e, t, rule);
    const TableState cloned = states.Of(clone, t, rule);
    const std::string work = update + e + t;
    // The copy leaves the deleted records out (`live` is all the file
    // holds where they were not counted).
    TableState f = cloned;
    f.records = f.live = live.live;
    f.rows_unknown = live.rows_unknown;
    f.header_known = live.header_known && cloned.header_known;
    f.dbf = DbfBytes(f, f.records, live.dbf + cloned.dbf);
    ledger.Write(work + ".dbf", f.dbf);
    f.dbt = 0;
    if (ledger.Exists(work + ".dbt")) {
      f.dbt = FilledDbt(live, cloned);
      ledger.Write(work + ".dbt", f.dbt);
    }
    f.mdx = Rebuild(ledger, work + ".mdx", f, f.records, live.mdx + cloned.mdx);
    filled[k] = f;
  });
  // The point of no return: a restore step per table and directory.
  uint64_t journal_bytes = 0;
  for (const std::string& e : entries)
    for (const std::string& t : row.tables)
      journal_bytes += TableStepBytes(backup + e, data + e, t);
  Record(ledger, dirs, journal_bytes);
  // The translation: rows, memo texts, indexes built anew.
  for (size_t i = 0; i < entries.size() && i < growth.size(); ++i) {
    for (const TableGrowth& g : growth[i]) {
      const auto at = std::find(row.tables.begin(), row.tables.end(), g.table);
      if (at == row.tables.end()) continue;
      TableState& f = filled[i * n_tables + static_cast<size_t>(at - row.tables.begin())];
      const std::string work = update + entries[i] + g.table;
      if (g.rows > 0) {
        f.records += g.rows;
        f.live += g.rows;
        f.rows_unknown = true;
        f.dbf = DbfBytes(f, f.records, 2 * f.dbf);
        ledger.Write(work + ".dbf", f.dbf);
      }
      if (g.memo_texts > 0 && f.dbt > 0) {
        // Each text in whole blocks, with the bytes a text takes beyond
        // its own.
        const uint64_t block = std::max<uint64_t>(f.memo_block, 512);
        f.dbt += g.memo_bytes + g.memo_texts * (f.memo_overhead + block - 1);
        ledger.Write(work + ".dbt", f.dbt);
      }
      if (g.index_takes_appends)
        ledger.Write(work + ".mdx",
                     std::max(ledger.Size(work + ".mdx"), 2 * IndexBytes(f, f.records, f.mdx)));
      if (g.rebuilt) f.mdx = Rebuild(ledger, work + ".mdx", f, f.records, 2 * f.mdx);
    }
  }
  // The journal again with the files as the translation left them.
  if (row.translation_form != TranslationForm::None) Record(ledger, dirs, journal_bytes);
  // The live tables removed, the filled ones copied back whole, the work
  // area cleared.
  each([&](size_t, const std::string& e, const std::string& t, size_t) {
    Clear(ledger, data + e, t, clear_rule);
  });
  each([&](size_t, const std::string& e, const std::string& t, size_t) {
    ledger.MakeFolders(data + e);
    CopySet(ledger, update + e, data + e, t, rule, true);
  });
  each([&](size_t, const std::string& e, const std::string& t, size_t) {
    Clear(ledger, update + e, t, clear_rule);
  });
  Log(ledger, dirs, kLogBytesPerUpdate);
  return filled;
}

void ModelAddition(SpaceLedger& ledger, const Directories& dirs, const std::string& clone_directory,
                   const std::vector<TableAddition>& additions) {
  const std::string clone = AppendTrailingBackslash(clone_directory);
  // A remove line and a state line for each file added.
  uint64_t journal_bytes = 0;
  for (const TableAddition& a : additions) {
    ledger.MakeFolders(a.directory);
    const uint64_t file = a.directory.size() + a.table.size() + 4;
    journal_bytes += 2 * (file + 8 + file + kStateLineBytes);
  }
  Record(ledger, dirs, journal_bytes);
  for (const TableAddition& a : additions) {
    const std::string dir = AppendTrailingBackslash(a.directory);
    ledger.CopyWhole(clone + a.table + ".dbf", dir + a.table + ".dbf");
    ledger.CopyWhole(clone + a.table + ".mdx", dir + a.table + ".mdx");
  }
  Log(ledger, dirs, kLogBytesPerUpdate);
}

// ---- the check

void CallSpace::Set(int number, const DriveNeed& rest, uint64_t added) {
  rest_[number].push_back({rest, added});
}

bool CallSpace::Covers(int number) const { return rest_.count(number) != 0; }

std::vector<CallSpace::Rest> CallSpace::From(int number) const {
  auto it = rest_.find(number);
  return it == rest_.end() ? std::vector<Rest>() : it->second;
}

void ModelCallStart(SpaceLedger& ledger, const Directories& dirs) {
  Log(ledger, dirs, kLogCallBytes);
}

CallStatus CheckDiskSpace(platform::Env& env, int number, const CallSpace& call,
                          const std::function<void(SpaceLedger&)>& model) {
  std::vector<DriveNeed> drives;
  std::vector<uint64_t> added;
  if (call.Covers(number)) {
    // The free space of each drive as it is now.
    for (const CallSpace::Rest& rest : call.From(number)) {
      DriveNeed d = DriveAt(env, rest.need.folder, nullptr);
      d.bytes = rest.need.bytes;
      drives.push_back(d);
      added.push_back(rest.added);
    }
  } else {
    SpaceLedger ledger(env);
    model(ledger);
    drives = ledger.Drives();
    added.assign(drives.size(), 0);
  }
  for (size_t i = 0; i < drives.size(); ++i) {
    const DriveNeed& d = drives[i];
    // Cannot tell: no check.
    if (!d.free_known || d.bytes == 0) continue;
    const uint64_t need = WithMargin(added[i] + d.bytes) - added[i];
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

std::string VolumeOf(platform::Env& env, const std::string& folder) {
  return DriveAt(env, folder, nullptr).volume;
}

}  // namespace morv
