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

// The space of the call as its updates go: before each needed update, what
// each drive holds then; after it, the most it held during it.
struct UpdateSpan {
  int number = 0;
  std::map<std::string, int64_t> start;
  std::vector<DriveNeed> during;
};

// The call's drives (also those no update writes to), with the peak over
// all its updates, and what each update still needs from its start on.
void FillSpace(SpaceLedger& ledger, const Directories& dirs, const std::vector<UpdateSpan>& spans,
               CallForecast* f) {
  for (const std::string* folder :
       {&dirs.DataDirectory, &dirs.UpdateDirectory, &dirs.BackupDirectory})
    ledger.Note(*folder);
  std::map<std::string, uint64_t> rest;  // the most from the update in hand on
  for (auto span = spans.rbegin(); span != spans.rend(); ++span) {
    for (const DriveNeed& d : span->during) {
      uint64_t& most = rest[d.volume];
      most = std::max(most, d.bytes);
      auto at = span->start.find(d.volume);
      const uint64_t from =
          at == span->start.end() ? 0 : static_cast<uint64_t>(std::max<int64_t>(at->second, 0));
      DriveNeed need = d;
      need.bytes = most > from ? most - from : 0;
      f->space.Set(span->number, need, from);
    }
  }
  for (DriveNeed d : ledger.Drives()) {
    d.bytes = rest.count(d.volume) != 0 ? rest[d.volume] : 0;
    f->drives.push_back(d);
  }
  f->backup_bytes = ledger.AreaPeak("backup");
  f->work_bytes = ledger.AreaPeak("work");
  f->data_bytes = ledger.AreaPeak("data");
}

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

UpdateForecast ForecastUpdate(UpdateRun& run, TableStates& states, SpaceLedger& ledger,
                              const CatalogueRow& row) {
  switch (row.procedure) {
    case UpdateProcedure::SingleTable:
      return ForecastSingleTableUpdate(run, states, ledger, row);
    case UpdateProcedure::ClaimArchive:
      return ForecastClaimArchiveUpdate(run, states, ledger, row);
    case UpdateProcedure::NewTable:
      return ForecastNewTableUpdate(run, ledger, row);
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
  run.real_env = &env;
  ForecastStates states(env);
  SpaceLedger ledger(env);
  ledger.AddArea("data", dirs.DataDirectory);
  ledger.AddArea("work", dirs.UpdateDirectory);
  ledger.AddArea("backup", dirs.BackupDirectory);
  const std::string data = AppendTrailingBackslash(dirs.DataDirectory);
  bool logged = false;

  std::vector<const CatalogueRow*> rows;
  for (const CatalogueRow& row : catalogue)
    if (row.number >= first) rows.push_back(&row);
  std::stable_sort(rows.begin(), rows.end(), [](const CatalogueRow* a, const CatalogueRow* b) {
    return a->number < b->number;
  });
  CallForecast forecast;
  std::vector<UpdateSpan> spans;
  bool stopped = false;
  for (const CatalogueRow* row : rows) {
    UpdateForecast f;
    f.number = row->number;
    if (!stopped) {
      UpdateSpan span;
      span.number = row->number;
      span.start = ledger.Levels();
      ledger.StartPeaks();
      f = ForecastUpdate(run, states, ledger, *row);
      if (f.outcome == UpdateForecast::Outcome::kFails) {
        stopped = true;
        forecast.call_message = f.message;
      } else if (f.outcome == UpdateForecast::Outcome::kNeeded) {
        // The log is first written once an update is applied: before the
        // first update's check the call has written nothing, and that
        // check wants exactly the figure the plan asks free.
        if (!logged) ModelCallStart(ledger, dirs);
        logged = true;
        span.during = ledger.Drives();
        for (DriveNeed d : span.during) {
          auto at = span.start.find(d.volume);
          const int64_t from = at == span.start.end() ? 0 : at->second;
          const int64_t most = static_cast<int64_t>(d.bytes) - from;
          d.bytes = most > 0 ? static_cast<uint64_t>(most) : 0;
          d.kept -= from;
          f.drives.push_back(d);
        }
        spans.push_back(std::move(span));
        // The row's effect: its tables take the clone's structure, with
        // the records they hold; what it backs up stays in the backups.
        const std::string clone = CloneDirectory(dirs, row->clone_folder);
        size_t filled = 0;
        for (const ForecastTable& t : f.touched) {
          if (t.added) {
            states.Expect(data + t.entry, t.table, states.Of(clone, t.table, row->memo_rule));
            files.ShowTable(data + t.entry, t.table, clone, false);
            continue;
          }
          run.backed_up.Add(AppendTrailingBackslash(dirs.BackupDirectory) + t.entry, t.table);
          if (filled < f.left.size()) {
            TableState left = f.left[filled++];
            left.rows_unknown = left.rows_unknown || TranslationAddsRows(*row, t.table);
            states.Expect(data + t.entry, t.table, left);
          }
          files.ShowTable(data + t.entry, t.table, clone, row->memo_rule != MemoRule::NoMemo);
        }
      }
    }
    forecast.updates.push_back(std::move(f));
  }
  FillSpace(ledger, dirs, spans, &forecast);
  return forecast;
}

}  // namespace morv
