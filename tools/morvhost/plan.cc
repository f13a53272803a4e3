// The plan of an update call (see plan.h).
//
// Rows are looked at in the driver's order from the first update on. A row
// that would change tables makes the PlannedFilesEnv show the clone's files
// in their place, so the next rows' tests see what the run would have left.
// A row whose preconditions fail (table files or clone files missing, a
// translation without its routine) is where the call would stop: later rows are not
// reached, and the call rolls back.
//
// Disk space, estimated from the files' sizes (the records a table holds
// and the clone's record and header lengths; indexes grown in proportion to
// their tags; memo files carried over whole):
//   backup: every table the run replaces, once as it is now (the pre-call
//           copy, kept in "original\" when replaced again) and once more as
//           the largest state a later row of the run backs up;
//   work:   the largest row: every table it fills at once in the update
//           directory, plus the index sort's runs of its largest index;
//   data:   the largest growth of the data directory along the run (filled
//           tables replace the live ones after those are deleted).
#include "plan.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "common/call_error.h"
#include "engine/handles.h"
#include "host/exports.h"
#include "planned_files.h"
#include "tools/cli/cli.h"
#include "updates/procedures.h"
#include "updates/table_files.h"
#include "updates/version.h"
#include "xbase/mdx/mdx_file.h"
#include "xbase/table.h"

namespace morv::host {
namespace {

struct FileSizes {
  uint64_t dbf = 0, dbt = 0, mdx = 0;
  uint64_t total() const { return dbf + dbt + mdx; }
};

uint64_t FileSize(platform::Env& env, const std::string& path) {
  std::unique_ptr<platform::File> f;
  if (!env.OpenFile(path, platform::OpenMode::kRead, platform::Share::kAll, &f).ok()) return 0;
  uint64_t size = 0;
  // An estimate only: a size that cannot be read counts as nothing.
  if (!f->Size(&size).ok()) size = 0;
  (void)f->Close();
  return size;
}

FileSizes SizesOf(platform::Env& env, const std::string& dir, const std::string& table) {
  return {FileSize(env, dir + table + ".dbf"), FileSize(env, dir + table + ".dbt"),
          FileSize(env, dir + table + ".mdx")};
}

// What the plan needs of a table's header and index.
struct Shape {
  bool ok = false;
  uint32_t header_length = 0, record_length = 0, records = 0;
  int tags = 0;
};

Shape ShapeOf(platform::Env& env, const std::string& dir, const std::string& table) {
  Shape shape;
  xbase::TableOptions options;
  options.read_only = true;
  options.share = platform::Share::kAll;
  std::unique_ptr<xbase::Table> t;
  if (!xbase::Table::Open(env, dir + table + ".dbf", options, &t).ok()) return shape;
  shape.ok = true;
  shape.header_length = t->header().header_length;
  shape.record_length = t->header().record_length;
  shape.records = t->record_count();
  std::unique_ptr<xbase::mdx::MdxFile> mdx;
  if (xbase::mdx::MdxFile::Open(env, dir + table + ".mdx", t->schema(), false, &mdx).ok()) {
    shape.tags = mdx->tag_count();
    (void)mdx->Close();
  }
  (void)t->Close();
  return shape;
}

bool HasTableSet(platform::Env& env, const std::string& dir, const std::string& table,
                 MemoRule rule) {
  return TableFilesPresent(env, dir, table).ok() &&
         (rule != MemoRule::MemoRequired || env.FileExists(dir + table + ".dbt"));
}

std::string TestFinding(const UpdateNeededTest& test, bool needed) {
  const std::string& f = test.name;
  const std::string n = std::to_string(test.n);
  switch (test.kind) {
    case NeededTestKind::FieldMissing:
      return needed ? "lacks field " + f : "has field " + f;
    case NeededTestKind::FieldPresent:
      return needed ? "still has field " + f : "no longer has field " + f;
    case NeededTestKind::FieldShorter:
      return needed ? "field " + f + " is missing or shorter than " + n
                    : "field " + f + " is " + n + " wide or wider";
    case NeededTestKind::DecimalsBelow:
      return needed ? "field " + f + " is missing or has fewer than " + n + " decimals"
                    : "field " + f + " has " + n + " decimals or more";
    case NeededTestKind::NoDecimals:
      return needed ? "field " + f + " has no decimals" : "field " + f + " has decimals or is gone";
    case NeededTestKind::TagMissing:
      return needed ? "its index lacks tag " + f : "its index has tag " + f;
    case NeededTestKind::None:
      break;
  }
  return std::string();
}

std::string Where(const std::string& entry) { return entry.empty() ? "data" : entry; }

// What the row's test found, naming the table it looked at when that is
// not the row's first table.
std::string Finding(const CatalogueRow& row, const std::string& test_table, bool needed) {
  const std::string finding = TestFinding(row.test, needed);
  return test_table == row.tables.at(0) ? finding : test_table + " " + finding;
}

class Planner {
 public:
  Planner(platform::Env& real, const Directories& dirs, Plan* plan)
      : real_(real),
        files_(real),
        context_(files_),
        run_(files_, dirs, context_.get()),
        plan_(plan),
        data_(AppendTrailingBackslash(dirs.DataDirectory)) {}

  void Run(const std::vector<CatalogueRow>& catalogue, int first) {
    std::vector<const CatalogueRow*> rows;
    for (const CatalogueRow& row : catalogue)
      if (row.number >= first) rows.push_back(&row);
    std::stable_sort(rows.begin(), rows.end(), [](const CatalogueRow* a, const CatalogueRow* b) {
      return a->number < b->number;
    });
    bool stopped = false;
    for (const CatalogueRow* row : rows) {
      PlannedRow planned;
      planned.number = row->number;
      planned.tables = row->tables;
      planned.procedure = row->procedure == UpdateProcedure::SingleTable    ? "single table"
                          : row->procedure == UpdateProcedure::ClaimArchive ? "claim archive"
                                                                            : "new tables";
      if (!stopped) {
        row_work_ = row_largest_index_ = 0;
        switch (row->procedure) {
          case UpdateProcedure::SingleTable:
            SingleTable(*row, &planned);
            break;
          case UpdateProcedure::ClaimArchive:
            ClaimArchive(*row, &planned);
            break;
          case UpdateProcedure::NewTable:
            NewTables(*row, &planned);
            break;
        }
        if (planned.outcome == RowOutcome::kFails) {
          stopped = true;
          plan_->call_message = planned.message;
        } else if (planned.outcome == RowOutcome::kNeeded) {
          Commit(*row, planned);
        }
      }
      plan_->rows.push_back(std::move(planned));
    }
    for (const auto& [key, t] : tracked_) {
      if (t.backups > 0) plan_->backup_bytes += t.original;
      if (t.backups > 1) plan_->backup_bytes += t.later_backup;
    }
    plan_->work_bytes = work_;
    plan_->data_bytes = data_peak_ > 0 ? static_cast<uint64_t>(data_peak_) : 0;
  }

 private:
  // What the plan knows of one table of one claim directory along the run.
  struct Tracked {
    FileSizes now;
    uint64_t original = 0, later_backup = 0;
    int backups = 0;
    long records = 0;
    int tags = 0;
  };

  Tracked& Track(const std::string& entry, const std::string& table) {
    auto [it, added] = tracked_.try_emplace(entry + table);
    if (added) {
      // The table as it is on disk now (not as the plan shows it).
      it->second.now = SizesOf(real_, data_ + entry, table);
      const Shape shape = ShapeOf(real_, data_ + entry, table);
      it->second.records = shape.records;
      it->second.tags = shape.tags;
    }
    return it->second;
  }

  void Fail(const CatalogueRow& row, const msg::Message& text, const std::string& reason,
            PlannedRow* planned) {
    planned->outcome = RowOutcome::kFails;
    planned->message = msg::UpdateMessage(row.number, text);
    planned->reason = reason;
  }

  // The steps of the update procedures that need files to be there, in
  // their order, for the tables of the marked claim directories.
  bool Preconditions(const CatalogueRow& row, const std::vector<std::string>& all,
                     const std::vector<std::string>& marked, PlannedRow* planned) {
    const std::string clone = CloneDirectory(run_.dirs, row.clone_folder);
    if (row.locate) {
      for (const std::string& e : all)
        for (const std::string& t : row.tables)
          if (!TableFilesPresent(files_, data_ + e, t).ok()) {
            Fail(row, msg::kLocate, Where(e) + ": " + t + " lacks its .dbf or .mdx", planned);
            return false;
          }
    }
    for (const std::string& t : row.tables)
      if (!HasTableSet(files_, clone, t, row.memo_rule)) {
        Fail(row, msg::kCopyClone, "the clone folder " + clone + " lacks files of " + t, planned);
        return false;
      }
    for (const std::string& e : marked)
      for (const std::string& t : row.tables)
        if (!HasTableSet(files_, data_ + e, t, row.memo_rule)) {
          Fail(row, msg::kBackup, Where(e) + ": " + t + " lacks some of its files", planned);
          return false;
        }
    // From here the row fills its tables (the translation comes after).
    for (const std::string& e : marked)
      for (const std::string& t : row.tables)
        planned->touched.push_back({e, t, Track(e, t).records, false});
    if (row.translation_form != TranslationForm::None && !row.translation) {
      Fail(row, msg::kTranslate, "its special field translation has no routine attached", planned);
      return false;
    }
    return true;
  }

  void NotNeededOrInPlace(const CatalogueRow& row, const std::string& test_table,
                          PlannedRow* planned) {
    if (row.test.if_table_exists &&
        StatPath(files_, data_ + test_table + ".dbf") == PathState::kMissing) {
      planned->outcome = RowOutcome::kNotNeeded;
      planned->reason = "no " + test_table + " table in the data directory";
    } else {
      planned->outcome = RowOutcome::kInPlace;
      planned->reason = Finding(row, test_table, false);
    }
  }

  void SingleTable(const CatalogueRow& row, PlannedRow* planned) {
    const std::string& t = row.tables.at(0);
    const std::string& test_table = row.test_table.empty() ? t : row.test_table;
    if (!UpdateNeeded(run_, row.test, data_, test_table)) {
      NotNeededOrInPlace(row, test_table, planned);
      return;
    }
    planned->reason = files_.FileExists(data_ + test_table + ".dbf")
                          ? Finding(row, test_table, true)
                          : "no " + test_table + " table in the data directory";
    if (!Preconditions(row, {""}, {""}, planned)) return;
    planned->outcome = RowOutcome::kNeeded;
  }

  void ClaimArchive(const CatalogueRow& row, PlannedRow* planned) {
    const std::string& test_table = row.test_table.empty() ? row.tables.at(0) : row.test_table;
    ClaimDirectoryList list;
    ClaimMarking marking = ClaimMarking::kNotNeeded;
    if (!MarkClaimDirectories(run_, row, &list, &marking).ok()) {
      Fail(row, msg::kLocate, "the claim archive folders could not be listed", planned);
      return;
    }
    switch (marking) {
      case ClaimMarking::kNotNeeded:
        NotNeededOrInPlace(row, test_table, planned);
        for (const ClaimDirectory& e : list) planned->in_place.push_back(Where(e.entry));
        return;
      case ClaimMarking::kMarked:
        break;
    }
    std::vector<std::string> all, marked;
    for (const ClaimDirectory& e : list) {
      all.push_back(e.entry);
      if (e.needed) {
        marked.push_back(e.entry);
      } else {
        planned->in_place.push_back(Where(e.entry));
      }
    }
    planned->reason = Finding(row, test_table, true) +
                      (row.test_mode == TestMode::WholeList
                           ? " in the data directory: every claim directory is replaced"
                           : "");
    if (!Preconditions(row, all, marked, planned)) return;
    planned->outcome = RowOutcome::kNeeded;
  }

  void NewTables(const CatalogueRow& row, PlannedRow* planned) {
    const std::string clone = CloneDirectory(run_.dirs, row.clone_folder);
    ClaimDirectoryList list;
    if (!ListClaimArchiveDirectories(run_, row.list_table, &list).ok()) {
      Fail(row, msg::kCopyBack, "the claim archive folders could not be listed", planned);
      return;
    }
    list.insert(list.begin(), ClaimDirectory{"", false});
    for (const ClaimDirectory& e : list) {
      for (const std::string& t : row.tables) {
        const PathState dbf = StatPath(files_, data_ + e.entry + t + ".dbf");
        if (dbf == PathState::kFile) continue;
        if (dbf != PathState::kMissing) {
          Fail(row, msg::kCopyBack, Where(e.entry) + ": " + t + ".dbf could not be looked at",
               planned);
          return;
        }
        if (!TableFilesPresent(files_, clone, t).ok()) {
          Fail(row, msg::kCopyBack, "the clone folder " + clone + " lacks files of " + t, planned);
          return;
        }
        planned->touched.push_back({e.entry, t, 0, true});
      }
    }
    if (planned->touched.empty()) {
      planned->outcome = RowOutcome::kInPlace;
      planned->reason = "every claim directory has its tables";
    } else {
      planned->outcome = RowOutcome::kNeeded;
      planned->reason = "adds the tables where they are missing";
    }
  }

  // The row's effect: its tables take the clone's structure (and, for the
  // estimate, the clone's record layout with the records they hold).
  void Commit(const CatalogueRow& row, const PlannedRow& planned) {
    const std::string clone = CloneDirectory(run_.dirs, row.clone_folder);
    int64_t data_change = 0;
    for (const PlannedTable& p : planned.touched) {
      const FileSizes clone_sizes = SizesOf(real_, clone, p.table);
      const Shape clone_shape = ShapeOf(real_, clone, p.table);
      if (p.added) {
        Tracked& k = tracked_[p.entry + p.table];
        k.now = clone_sizes;
        k.tags = clone_shape.tags;
        data_change += static_cast<int64_t>(clone_sizes.total());
        files_.ShowTable(data_ + p.entry, p.table, clone, false);
        continue;
      }
      Tracked& k = Track(p.entry, p.table);
      if (k.backups++ == 0) {
        k.original = k.now.total();
      } else {
        k.later_backup = std::max(k.later_backup, k.now.total());
      }
      FileSizes next;
      next.dbf = clone_shape.header_length +
                 static_cast<uint64_t>(k.records) * clone_shape.record_length + 1;
      next.dbt = row.memo_rule == MemoRule::NoMemo ? k.now.dbt
                 : clone_sizes.dbt > 0             ? k.now.dbt + clone_sizes.dbt
                                                   : 0;
      const double grown =
          k.tags > 0
              ? std::max(1.0, static_cast<double>(clone_shape.tags) / static_cast<double>(k.tags))
              : 1.0;
      next.mdx = clone_sizes.mdx + static_cast<uint64_t>(static_cast<double>(k.now.mdx) * grown);
      row_work_ += next.total();
      row_largest_index_ = std::max(row_largest_index_, next.mdx);
      data_change += static_cast<int64_t>(next.total()) - static_cast<int64_t>(k.now.total());
      k.now = next;
      k.tags = clone_shape.tags;
      files_.ShowTable(data_ + p.entry, p.table, clone, row.memo_rule != MemoRule::NoMemo);
    }
    work_ = std::max(work_, row_work_ + row_largest_index_);
    data_now_ += data_change;
    data_peak_ = std::max(data_peak_, data_now_);
  }

  platform::Env& real_;
  PlannedFilesEnv files_;
  engine::EngineContext context_;
  UpdateRun run_;
  Plan* plan_;
  const std::string data_;
  std::map<std::string, Tracked> tracked_;
  uint64_t work_ = 0, row_work_ = 0, row_largest_index_ = 0;
  int64_t data_now_ = 0, data_peak_ = 0;
};

// The nearest directory at or above `dir` that exists ("" when none).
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

void Drives(platform::Env& env, Plan* plan) {
  const std::pair<const char*, std::pair<const std::string*, uint64_t>> roles[] = {
      {"data", {&plan->dirs.DataDirectory, plan->data_bytes}},
      {"work", {&plan->dirs.UpdateDirectory, plan->work_bytes}},
      {"backup", {&plan->dirs.BackupDirectory, plan->backup_bytes}},
  };
  for (const auto& [role, what] : roles) {
    const std::string where = ExistingAncestor(env, *what.first);
    platform::VolumeSpace space;
    const Status s = where.empty() ? Status::NotFound(*what.first, "no such directory")
                                   : env.GetVolumeSpace(where, &space);
    const std::string volume = s.ok() ? space.volume : *what.first;
    auto it = std::find_if(plan->drives.begin(), plan->drives.end(),
                           [&](const DriveSpace& d) { return d.volume == volume; });
    if (it == plan->drives.end()) {
      DriveSpace d;
      d.volume = volume;
      d.free_known = s.ok();
      d.free = space.free_bytes;
      if (!s.ok()) d.problem = s.ToString();
      plan->drives.push_back(d);
      it = plan->drives.end() - 1;
    }
    it->roles.push_back(role);
    it->needed += what.second;
  }
  for (const DriveSpace& d : plan->drives)
    if (d.free_known && d.needed > d.free) plan->space_short = true;
}

std::string Bytes(uint64_t n) {
  const char* units[] = {"bytes", "KB", "MB", "GB", "TB"};
  double v = static_cast<double>(n);
  int u = 0;
  while (v >= 1024 && u < 4) {
    v /= 1024;
    ++u;
  }
  char b[32];
  if (u == 0) {
    std::snprintf(b, sizeof b, "%llu bytes", static_cast<unsigned long long>(n));
  } else {
    std::snprintf(b, sizeof b, "%.1f %s", v, units[u]);
  }
  return b;
}

}  // namespace

std::string Number4(int n) {
  char b[8];
  std::snprintf(b, sizeof b, "%04d", n);
  return b;
}

const char* OutcomeName(RowOutcome outcome) {
  switch (outcome) {
    case RowOutcome::kNeeded:
      return "needed";
    case RowOutcome::kInPlace:
      return "already in place";
    case RowOutcome::kNotNeeded:
      return "not needed";
    case RowOutcome::kFails:
      return "FAILS";
    case RowOutcome::kNotReached:
      return "not reached";
  }
  return "";
}

Plan MakePlan(platform::Env& env, const char* parameter,
              const std::vector<CatalogueRow>& catalogue) {
  Plan plan;
  plan.directories_ok = ReadInstallDirectories(env, &plan.dirs).ok();
  if (plan.directories_ok) {
    for (const std::string* dir :
         {&plan.dirs.ServerDirectory, &plan.dirs.InstallDirectory, &plan.dirs.DataDirectory})
      plan.directories_ok = plan.directories_ok && DirectoryExists(env, *dir);
  }
  if (!plan.directories_ok) {
    plan.call_message = kNoDirectoriesMessage;
    return plan;
  }
  const std::string text = TrimmedParameterText(parameter);
  plan.version_source = text.empty() ? plan.dirs.ServerDirectory + "TAVIK32.EXE" : "parameter";
  TFileVersion version;
  plan.version_ok = InstalledVersion(env, plan.dirs, parameter, &version).ok();
  if (!plan.version_ok) {
    plan.version = text;
    plan.call_message = kNoVersionMessage;
    return plan;
  }
  plan.version = version.ToText();
  const VersionLookup lookup = LookUpVersion(version);
  plan.outcome = lookup.outcome;
  plan.first_update = lookup.first_update;
  if (lookup.outcome == VersionOutcome::NoEntry) {
    plan.call_message = "Invalid TAVIK32.EXE version number [" + plan.version + "].";
    return plan;
  }
  if (lookup.outcome == VersionOutcome::RunFrom) {
    Planner planner(env, plan.dirs, &plan);
    planner.Run(catalogue, lookup.first_update);
  }
  Drives(env, &plan);
  return plan;
}

void PrintPlan(const Plan& plan, std::ostream& out) {
  if (!plan.directories_ok) {
    out << "installation: the registry settings do not lead to existing directories\n"
        << "the call would fail with: " << plan.call_message << "\n";
    return;
  }
  out << "data directory:   " << plan.dirs.DataDirectory << "\n"
      << "update directory: " << plan.dirs.UpdateDirectory << "\n"
      << "backup directory: " << plan.dirs.BackupDirectory << "\n";
  if (!plan.version_ok) {
    out << "installed version: cannot be determined"
        << (plan.version_source == "parameter" ? " (parameter \"" + plan.version + "\")"
                                               : " (from " + plan.version_source + ")")
        << "\nthe call would fail with: " << plan.call_message << "\n";
    return;
  }
  out << "installed version: " << plan.version << " (from "
      << (plan.version_source == "parameter" ? std::string("the parameter")
                                             : "the version resource of " + plan.version_source)
      << ")\n";
  switch (plan.outcome) {
    case VersionOutcome::NoEntry:
      out << "version table: no entry for this version\n"
          << "the call would fail with: " << plan.call_message << "\n";
      return;
    case VersionOutcome::NothingToRun:
      out << "version table: nothing to run (the tables of this version are up to date)\n";
      break;
    case VersionOutcome::RunFrom:
      out << "version table: run from update " << Number4(plan.first_update) << "\n";
      break;
  }
  int needed = 0, in_place = 0, not_needed = 0, tables = 0;
  for (const PlannedRow& row : plan.rows) {
    out << "  " << Number4(row.number) << "  ";
    char status[24];
    std::snprintf(status, sizeof status, "%-17s", OutcomeName(row.outcome));
    out << status;
    std::string names;
    for (const std::string& t : row.tables) names += (names.empty() ? "" : ", ") + t;
    out << names;
    if (!row.reason.empty()) out << ": " << row.reason;
    out << "\n";
    if (row.outcome == RowOutcome::kNeeded) {
      ++needed;
      tables += static_cast<int>(row.touched.size());
      for (const PlannedTable& t : row.touched) {
        out << "          " << (t.added ? "adds " : "fills ") << Where(t.entry) << " " << t.table;
        if (!t.added) out << " (" << t.records << " records)";
        out << "\n";
      }
      if (!row.in_place.empty()) {
        out << "          already in place in:";
        for (const std::string& e : row.in_place) out << " " << e;
        out << "\n";
      }
    } else if (row.outcome == RowOutcome::kInPlace) {
      ++in_place;
    } else if (row.outcome == RowOutcome::kNotNeeded) {
      ++not_needed;
    } else if (row.outcome == RowOutcome::kFails) {
      for (const PlannedTable& t : row.touched)
        out << "          fills " << Where(t.entry) << " " << t.table << " (" << t.records
            << " records)\n";
      out << "          the call stops here with \"" << row.message
          << "\" and rolls back the updates it applied before\n";
    }
  }
  if (plan.outcome == VersionOutcome::RunFrom) {
    out << "updates needed: " << needed << " (tables filled or added: " << tables
        << "), already in place: " << in_place << ", not needed: " << not_needed << "\n";
  }
  if (!plan.call_message.empty()) {
    out << "the call would fail with: " << plan.call_message << "\n";
  }
  out << "disk space at most: backups " << Bytes(plan.backup_bytes) << ", work copies "
      << Bytes(plan.work_bytes) << ", growth of the data directory " << Bytes(plan.data_bytes)
      << "\n";
  for (const DriveSpace& d : plan.drives) {
    std::string roles;
    for (const std::string& r : d.roles) roles += (roles.empty() ? "" : ", ") + r;
    out << "  " << d.volume << " (" << roles << "): needs " << Bytes(d.needed);
    if (!d.free_known) {
      out << ", free space unknown (" << d.problem << ")\n";
    } else {
      out << ", free " << Bytes(d.free) << "\n";
      if (d.needed > d.free) {
        out << "WARNING: " << d.volume << " is short by " << Bytes(d.needed - d.free)
            << "; free some space before the update\n";
      }
    }
  }
}

int RunPlanCommand(platform::Env& env, const char* parameter, bool json, std::ostream& out) {
  const Plan plan = MakePlan(env, parameter, UpdateCatalogue());
  if (json) {
    out << PlanJson(plan) << "\n";
  } else {
    PrintPlan(plan, out);
  }
  return plan.call_message.empty() && !plan.space_short ? 0 : 1;
}

}  // namespace morv::host

namespace morv::host {

int PlanMain(int argc, char** argv) {
  std::string parameter;
  bool json = false;
  CLI::App app("What UpdateDatabaseStructures would do to the installation, changing nothing.",
               "morvhost plan");
  tools::SetConventions(app);
  CLI::Option* param =
      app.add_option("--param", parameter, "the installed version (else from TAVIK32.EXE)")
          ->type_name("VERSION");
  app.add_flag("--json", json, "print the plan as one JSON object");
  if (int rc = tools::Parse(app, argc, argv); rc != tools::kExitParsed) return rc;
  return RunPlanCommand(platform::DefaultEnv(), param->count() > 0 ? parameter.c_str() : nullptr,
                        json, std::cout);
}

}  // namespace morv::host
