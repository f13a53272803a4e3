#include "updates/forecast.h"

#include <algorithm>
#include <map>
#include <memory>

#include "engine/handles.h"
#include "platform/ascii.h"
#include "updates/common_copy.h"
#include "updates/planned_files.h"
#include "updates/procedures.h"
#include "xbase/mdx/mdx_file.h"
#include "xbase/table.h"

namespace morv {
namespace {

std::string Where(const std::string& entry) { return entry.empty() ? "data" : entry; }

// The table set a copy of the row's tables takes from `dir`.
bool HasTableSet(platform::Env& env, const std::string& dir, const std::string& table,
                 MemoRule rule) {
  return TableFilesPresent(env, dir, table).ok() &&
         (rule != MemoRule::MemoRequired || env.FileExists(dir + table + ".dbt"));
}

// What the common field copy opens of a live table: its ".dbf" with the
// memo file its fields need, and its index. A table the run adds or that an
// earlier row replaced is shown as its clone.
Status CopySourceReadable(platform::Env& env, const std::string& dir, const std::string& table) {
  if (StatPath(env, dir + table + ".dbf") == PathState::kMissing) return Status::OK();
  xbase::TableOptions options;
  options.read_only = true;
  options.share = platform::Share::kAll;
  std::unique_ptr<xbase::Table> t;
  Status s = xbase::Table::Open(env, dir + table + ".dbf", options, &t);
  std::unique_ptr<xbase::mdx::MdxFile> index;
  if (s.ok()) s = xbase::mdx::MdxFile::Open(env, dir + table + ".mdx", t->schema(), false, &index);
  if (index) (void)index->Close();
  if (t) (void)t->Close();
  return s;
}

// A translation adds rows to the row's other tables: from then on their
// records are known only to the run.
bool TranslationAddsRows(const CatalogueRow& row, const std::string& table) {
  return row.translation_form != TranslationForm::None && table != row.test_table;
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

void Fail(const CatalogueRow& row, const msg::Message& text, const std::string& reason,
          UpdateForecast* f) {
  f->outcome = UpdateForecast::Outcome::kFails;
  f->message = msg::UpdateMessage(row.number, text);
  f->reason = reason;
}

std::string Key(const std::string& directory, const std::string& table) {
  return platform::AsciiUppercase(AppendTrailingBackslash(directory) + table);
}

// The tables as the updates forecast so far would leave them: those an
// update replaces or adds, and the backups it takes, as the forecast
// expects them; every other one as its files are.
class ForecastStates : public TableStates {
 public:
  explicit ForecastStates(platform::Env& real) : files_(real, /*read_contents=*/true) {}
  TableState Of(const std::string& directory, const std::string& table, MemoRule rule) override {
    auto it = expected_.find(Key(directory, table));
    if (it != expected_.end()) return it->second;
    return files_.Of(directory, table, rule);
  }
  void Expect(const std::string& directory, const std::string& table, const TableState& state) {
    expected_[Key(directory, table)] = state;
  }

 private:
  FileTableStates files_;
  std::map<std::string, TableState> expected_;
};

// What the needs of the updates so far hold, and the peaks.
class SpacePlan {
 public:
  SpacePlan(platform::Env& env, const Directories& dirs) : env_(env), dirs_(dirs) {}

  void Add(const std::vector<SpaceNeed>& needs) {
    uint64_t area_bytes[3] = {0, 0, 0}, area_kept[3] = {0, 0, 0};
    for (const SpaceNeed& n : needs) {
      const int a = Area(n.folder);
      area_bytes[a] += n.bytes;
      area_kept[a] += n.kept;
    }
    for (int a = 0; a < 3; ++a) {
      peak_[a] = std::max(peak_[a], held_[a] + area_bytes[a]);
      held_[a] += area_kept[a];
    }
    for (const DriveNeed& d : NeedsPerDrive(env_, needs)) {
      auto it = std::find_if(drives_.begin(), drives_.end(),
                             [&](const Drive& x) { return x.need.volume == d.volume; });
      if (it == drives_.end()) {
        drives_.push_back({d, 0, 0});
        drives_.back().need.bytes = drives_.back().need.kept = 0;
        it = drives_.end() - 1;
      }
      it->peak = std::max(it->peak, it->held + d.bytes);
      it->held += d.kept;
    }
  }

  void Fill(CallForecast* f) {
    f->backup_bytes = peak_[kBackup];
    f->work_bytes = peak_[kWork];
    f->data_bytes = peak_[kData];
    // The drives of the three areas, also those no update needs.
    Add({{dirs_.DataDirectory, 0, 0},
         {dirs_.UpdateDirectory, 0, 0},
         {dirs_.BackupDirectory, 0, 0}});
    for (const Drive& d : drives_) {
      DriveNeed n = d.need;
      n.bytes = d.peak;
      n.kept = d.held;
      f->drives.push_back(n);
    }
  }

 private:
  enum { kData = 0, kWork = 1, kBackup = 2 };
  int Area(const std::string& folder) const {
    const std::string f = platform::AsciiUppercase(folder);
    if (f.rfind(platform::AsciiUppercase(dirs_.BackupDirectory), 0) == 0) return kBackup;
    if (f.rfind(platform::AsciiUppercase(dirs_.UpdateDirectory), 0) == 0) return kWork;
    return kData;
  }
  struct Drive {
    DriveNeed need;
    uint64_t peak = 0, held = 0;
  };

  platform::Env& env_;
  const Directories& dirs_;
  uint64_t peak_[3] = {0, 0, 0}, held_[3] = {0, 0, 0};
  std::vector<Drive> drives_;
};

}  // namespace

std::string NeededFinding(const CatalogueRow& row, const std::string& test_table, bool needed) {
  const std::string finding = TestFinding(row.test, needed);
  return test_table == row.tables.at(0) ? finding : test_table + " " + finding;
}

void ForecastNotNeeded(UpdateRun& run, const CatalogueRow& row, const std::string& test_table,
                       UpdateForecast* f) {
  const std::string data = AppendTrailingBackslash(run.dirs.DataDirectory);
  if (row.test.if_table_exists &&
      StatPath(run.env, data + test_table + ".dbf") == PathState::kMissing) {
    f->outcome = UpdateForecast::Outcome::kNotNeeded;
    f->reason = "no " + test_table + " table in the data directory";
  } else {
    f->outcome = UpdateForecast::Outcome::kInPlace;
    f->reason = NeededFinding(row, test_table, false);
  }
}

bool ForecastReplacementChecks(UpdateRun& run, TableStates& states, const CatalogueRow& row,
                               const std::vector<std::string>& all,
                               const std::vector<std::string>& marked, UpdateForecast* f) {
  platform::Env& env = run.env;
  const std::string data = AppendTrailingBackslash(run.dirs.DataDirectory);
  const std::string clone = CloneDirectory(run.dirs, row.clone_folder);
  if (row.locate) {
    for (const std::string& e : all)
      for (const std::string& t : row.tables)
        if (!TableFilesPresent(env, data + e, t).ok()) {
          Fail(row, msg::kLocate, Where(e) + ": " + t + " lacks its .dbf or .mdx", f);
          return false;
        }
  }
  // A header the copy cannot trust stops the run before it copies anything.
  for (const std::string& e : marked)
    for (const std::string& t : row.tables)
      if (Status s = LiveTableReadable(run, data + e, t); !s.ok()) {
        Fail(row, msg::kCommonCopy, Where(e) + ": " + s.message(), f);
        return false;
      }
  for (const std::string& t : row.tables)
    if (!HasTableSet(env, clone, t, row.memo_rule)) {
      Fail(row, msg::kCopyClone, "the clone folder " + clone + " lacks files of " + t, f);
      return false;
    }
  for (const std::string& e : marked)
    for (const std::string& t : row.tables)
      if (!HasTableSet(env, data + e, t, row.memo_rule)) {
        Fail(row, msg::kBackup, Where(e) + ": " + t + " lacks some of its files", f);
        return false;
      }
  // The common field copy opens each table with its memo file and index
  // and refuses a value its new field cannot hold.
  for (const std::string& e : marked)
    for (const std::string& t : row.tables) {
      if (Status s = CopySourceReadable(env, data + e, t); !s.ok()) {
        Fail(row, msg::kCommonCopy,
             Where(e) + ": the common field copy cannot open it: " + s.ToString(), f);
        return false;
      }
      if (Status s = CheckCommonFieldValues(run.c4, data + e, clone, t); !s.ok()) {
        Fail(row, msg::kCommonCopy, Where(e) + ": " + t + " " + s.message(), f);
        return false;
      }
    }
  // From here the row fills its tables (the translation comes after).
  for (const std::string& e : marked)
    for (const std::string& t : row.tables) {
      const TableState state = states.Of(data + e, t, row.memo_rule);
      const bool unknown = state.rows_unknown || TranslationAddsRows(row, t);
      f->touched.push_back({e, t, unknown ? -1 : static_cast<int64_t>(state.live), false});
    }
  if (row.translation_form != TranslationForm::None && !row.translation) {
    Fail(row, msg::kTranslate, "its special field translation has no routine attached", f);
    return false;
  }
  return true;
}

UpdateForecast ForecastUpdate(UpdateRun& run, TableStates& states, const CatalogueRow& row) {
  switch (row.procedure) {
    case UpdateProcedure::SingleTable:
      return ForecastSingleTableUpdate(run, states, row);
    case UpdateProcedure::ClaimArchive:
      return ForecastClaimArchiveUpdate(run, states, row);
    case UpdateProcedure::NewTable:
      return ForecastNewTableUpdate(run, states, row);
  }
  return UpdateForecast();
}

namespace {

// The tables as the roll-back of an interrupted call leaves them: each one
// it puts back read from its backup, each file it removes missing.
void ShowRolledBack(PlannedFilesEnv& files, const RecoveryPlan& recovery) {
  if (recovery.kind != RecoveryPlan::Kind::kRollBack) return;
  for (const RecoveryStep& r : recovery.steps) {
    if (r.step.kind == RestoreStep::Kind::kRemove) {
      const std::string& path = r.step.live;
      const size_t slash = path.find_last_of('\\'), dot = path.rfind('.');
      if (slash == std::string::npos || dot == std::string::npos || dot < slash) continue;
      files.ShowTable(path.substr(0, slash + 1), path.substr(slash + 1, dot - slash - 1),
                      path.substr(0, slash + 1) + "removed by the roll-back\\", false);
    } else {
      files.ShowTable(AppendTrailingBackslash(r.step.live), r.step.table, r.source,
                      r.step.rule != MemoRule::NoMemo);
    }
  }
}

}  // namespace

CallForecast ForecastUpdates(platform::Env& env, const Directories& dirs,
                             const std::vector<CatalogueRow>& catalogue, int first,
                             const RecoveryPlan& recovery) {
  PlannedFilesEnv files(env);
  ShowRolledBack(files, recovery);
  engine::EngineContext context(files);
  UpdateRun run(files, dirs, context.get());
  ForecastStates states(env);
  SpacePlan space(env, dirs);
  const std::string data = AppendTrailingBackslash(dirs.DataDirectory);
  const std::string backup = AppendTrailingBackslash(dirs.BackupDirectory);

  std::vector<const CatalogueRow*> rows;
  for (const CatalogueRow& row : catalogue)
    if (row.number >= first) rows.push_back(&row);
  std::stable_sort(rows.begin(), rows.end(), [](const CatalogueRow* a, const CatalogueRow* b) {
    return a->number < b->number;
  });
  CallForecast forecast;
  bool stopped = false;
  for (const CatalogueRow* row : rows) {
    UpdateForecast f;
    f.number = row->number;
    if (!stopped) {
      f = ForecastUpdate(run, states, *row);
      if (f.outcome == UpdateForecast::Outcome::kFails) {
        stopped = true;
        forecast.call_message = f.message;
      } else if (f.outcome == UpdateForecast::Outcome::kNeeded) {
        space.Add(f.needs);
        // The row's effect: its tables take the clone's structure, with
        // the records they hold; what it backs up stays in the backups.
        const std::string clone = CloneDirectory(dirs, row->clone_folder);
        for (const ForecastTable& t : f.touched) {
          const TableState cloned = states.Of(clone, t.table, row->memo_rule);
          if (t.added) {
            states.Expect(data + t.entry, t.table, cloned);
            files.ShowTable(data + t.entry, t.table, clone, false);
            continue;
          }
          const TableState live = states.Of(data + t.entry, t.table, row->memo_rule);
          run.backed_up.Add(backup + t.entry, t.table);
          states.Expect(backup + t.entry, t.table, live);
          TableState replaced = ReplacedTable(live, cloned, row->memo_rule);
          replaced.rows_unknown = live.rows_unknown || TranslationAddsRows(*row, t.table);
          states.Expect(data + t.entry, t.table, replaced);
          files.ShowTable(data + t.entry, t.table, clone, row->memo_rule != MemoRule::NoMemo);
        }
      }
    }
    forecast.updates.push_back(std::move(f));
  }
  space.Fill(&forecast);
  return forecast;
}

}  // namespace morv
