// Benchmark of the whole catalogue on sample installations: for each size,
// writes an installation of 1.65.0.100 (tools/mkinstall, three archives) and
// runs every update from the first through the driver, with the built
// translations and stand-ins (succeeding at once) for any without a routine.
// Per update: its time, the time of its translation and the translation's
// share of the update; beside each translation, the time of the common
// field copy of its row's tables, replayed on the same tables at the moment
// the translation is called (not counted in the update's time), and the
// records of the tables it writes before and after it ran. Peak memory is
// the process's VmHWM after each size.
//
// With --unique the clone folders' claim-ordered side-table tags
// ("ID_CLAIM" of the identifier tables, "BY_TYPESEQ" of bcccodes) are
// unique and every claim directory's bcccodes and identifier tables get a
// key held twice: the case where a unique tag cannot know that it holds
// every record, so appends whose keys are filled in would each scan the
// table if nothing else told it there is no other holder.
//
// Usage: bench_catalogue [--unique] [WORK_DIR (/tmp)] [CLAIMS ...] (default 10000 100000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "common/bench_support.h"
#include "common/directories.h"
#include "common/failure.h"
#include "engine/engine.h"
#include "install.h"
#include "platform/env.h"
#include "structures.h"
#include "survey.h"
#include "updates/catalogue_row.h"
#include "updates/common_copy.h"
#include "updates/driver.h"
#include "updates/progress.h"
#include "xbase/create.h"

namespace {

using namespace morv;
using morv::bench::Die;
using morv::bench::PeakKiB;
using morv::bench::Seconds;
using Clock = std::chrono::steady_clock;

struct Figures {
  double update_s = 0;       // the whole procedure, replays left out
  double translation_s = 0;  // every call of the row's translation
  double copy_s = 0;         // the common field copy of the row's tables, replayed
  long copied = 0;           // records of the tables it writes after the copy
  long written = 0;          // and after the translation
  bool stand_in = false;
  bool ran = false;
};

// The tables each translation writes (the others of its row it only reads).
std::vector<std::string> TablesWritten(int number) {
  switch (number) {
    case 107:
      return {"bcclaim", "bcrecid"};
    case 115:
    case 116:
    case 117:
      return {"bsrecid"};
    case 121:
      return {"patient"};
    case 147:
      return {"bcprov"};
    case 153:
      return {"bcccodes"};
    case 163:
      return {"submit"};
    case 165:
      return {"bsattach"};
    case 167:
      return {"bsrecnm", "bsrecrn", "bsrecid"};
    case 168:
      return {"bscpayer", "bscob", "bsrecid"};
    case 169:
      return {"bsrecnm", "bsrecrn", "bsrecid", "bscob"};
    default:
      return {};
  }
}

struct SizeResult {
  int claims = 0;
  long records = 0;
  double write_s = 0, run_s = 0;
  double peak_mib = 0;
  std::map<int, Figures> rows;
};

Directories DirectoriesOf(const mkinstall::InstallLayout& layout) {
  Directories d;
  d.ServerDirectory = layout.server;
  d.InstallDirectory = layout.install;
  d.DataDirectory = layout.data;
  d.PrivateDirectory = layout.install + "private\\";
  d.UpdateDirectory = layout.install + "update\\";
  d.BackupDirectory = d.UpdateDirectory + "backup\\";
  return d;
}

// The common field copy of `table` from `source` into a fresh copy of the
// clone's empty table below `scratch`, timed.
double ReplayCopy(platform::Env& env, engine::CODE4* c4, const std::string& clone,
                  const std::string& source, const std::string& scratch, const std::string& table) {
  (void)mkinstall::RemoveTree(env, scratch);
  if (!ForceDirectoryPath(env, scratch).ok()) Die("cannot create " + scratch);
  for (const char* ext : {".dbf", ".mdx", ".dbt"}) {
    if (!env.FileExists(clone + table + ext)) continue;
    if (!env.CopyFileOver(clone + table + ext, scratch + table + ext).ok()) {
      Die("cannot copy the clone of " + table);
    }
  }
  const auto t = Clock::now();
  if (!CopyCommonFields(c4, source, scratch, table).ok())
    Die("replayed copy of " + table + " failed");
  return Seconds(t);
}

// The catalogue with timing wrappers around the built translations and
// stand-ins for the others.
std::vector<CatalogueRow> TimedCatalogue(platform::Env& env, const Directories& dirs,
                                         const std::string& scratch, SizeResult* result) {
  std::vector<CatalogueRow> rows = UpdateCatalogue();
  for (CatalogueRow& row : rows) {
    if (row.translation_form == TranslationForm::None) continue;
    Figures& f = result->rows[row.number];
    if (!row.translation) {
      f.stand_in = true;
      row.translation = [](const TranslationCall&) { return Status::OK(); };
      continue;
    }
    const Translation real = row.translation;
    const CatalogueRow plain = row;
    row.translation = [&env, &dirs, scratch, real, plain, &f](const TranslationCall& call) {
      // The source the common copy read: the backup (per claim directory:
      // the old directory), the live table for 0121, which is the same.
      const std::string source = plain.translation_form == TranslationForm::PerClaimDirectory ||
                                         plain.translation_form == TranslationForm::LiveAndNew
                                     ? call.old_directory
                                     : dirs.BackupDirectory;
      for (const std::string& table : plain.tables) {
        f.copy_s += ReplayCopy(env, call.c4, CloneDirectory(dirs, plain.clone_folder), source,
                               scratch, table);
      }
      const std::vector<std::string> written = TablesWritten(plain.number);
      for (const std::string& table : written) {
        f.copied += DbfHeaderRecordCount(env, call.new_directory + table + ".dbf");
      }
      const auto t = Clock::now();
      Status ok = real(call);
      f.translation_s += Seconds(t);
      for (const std::string& table : written) {
        f.written += DbfHeaderRecordCount(env, call.new_directory + table + ".dbf");
      }
      return ok;
    };
  }
  return rows;
}

// The clone tables' side-table tags made unique.
void MakeSideTagsUnique(platform::Env& env, const mkinstall::InstallLayout& layout) {
  for (const std::string& folder : mkinstall::CloneFolders()) {
    for (const mkinstall::TableDef* def : mkinstall::TablesInClone(folder)) {
      if (def->name != "bcrecid" && def->name != "bsrecid" && def->name != "bcccodes") continue;
      mkinstall::Structure s = mkinstall::StructureInClone(*def, folder);
      for (xbase::TagSpec& tag : s.tags)
        tag.unique = tag.name == "ID_CLAIM" || tag.name == "BY_TYPESEQ";
      const std::string dbf = layout.clone_root + folder + "\\" + def->name + ".dbf";
      if (!xbase::CreateProductionIndex(env, dbf, s.tags).ok()) Die("cannot index " + dbf);
    }
  }
}

// Appends to a table a copy of its first live record (a key held twice).
void DuplicateFirstRecord(platform::Env& env, const std::string& dir, const std::string& table) {
  using namespace engine;
  const std::string base = dir + table;
  if (!env.FileExists(base + ".dbf")) return;
  CODE4* c4 = code4initP(env);
  code4autoOpen(c4, 0);
  DATA4* d = d4open(c4, (base + ".dbf").c_str());
  INDEX4* index = d != nullptr ? i4open(d, (base + ".mdx").c_str()) : nullptr;
  if (index == nullptr) Die("cannot open " + base);
  int rc = d4top(d);
  while (rc == r4success && d4deleted(d)) rc = d4skip(d, 1);
  if (rc == r4success) {
    std::vector<std::string> values;
    for (int j = 1; j <= d4numFields(d); ++j) values.push_back(f4str(d4fieldJ(d, j)));
    if (d4appendBlank(d) != r4success) Die("cannot append to " + base);
    for (int j = 1; j <= d4numFields(d); ++j) f4assign(d4fieldJ(d, j), values[j - 1].c_str());
    if (d4writeLow(d, d4recNoLow(d), 0, 1) != r4success) Die("cannot write to " + base);
  }
  i4close(index);
  if (d4close(d) != r4success) Die("cannot close " + base);
  code4initUndo(c4);
}

SizeResult RunSize(platform::Env& env, const std::string& root, int claims, bool unique) {
  SizeResult result;
  result.claims = claims;
  (void)mkinstall::RemoveTree(env, root);
  mkinstall::InstallOptions options;
  options.root = root;
  options.version = "1.65.0.100";
  options.claims = claims;
  mkinstall::InstallSummary summary;
  auto t0 = Clock::now();
  Status s = mkinstall::WriteInstallation(env, options, &summary);
  if (!s.ok()) Die(s.ToString());
  if (unique) {
    MakeSideTagsUnique(env, summary.layout);
    std::vector<mkinstall::TableRef> tables;
    if (!mkinstall::ListInstallationTables(env, summary.layout.data, &tables).ok()) Die("list");
    for (const mkinstall::TableRef& t : tables) {
      if (t.table == "bcccodes" || t.table == "bcrecid" || t.table == "bsrecid") {
        DuplicateFirstRecord(env, summary.layout.data + t.entry, t.table);
      }
    }
  }
  result.write_s = Seconds(t0);
  for (const auto& t : summary.tables) result.records += t.records;

  const Directories dirs = DirectoriesOf(summary.layout);
  for (const std::string& d : {dirs.PrivateDirectory, dirs.BackupDirectory}) {
    if (!ForceDirectoryPath(env, d).ok()) Die("cannot create " + d);
  }
  const std::vector<CatalogueRow> catalogue =
      TimedCatalogue(env, dirs, summary.layout.root + "replay\\", &result);

  // Each update's time from its start to its outcome, less the replays made
  // inside it.
  std::map<int, Clock::time_point> started;
  std::map<int, double> copy_at_start;
  SetUpdateProgressSink([&](const UpdateProgress& p) {
    Figures& f = result.rows[p.number];
    switch (p.step) {
      case UpdateProgress::Step::kStarted:
        started[p.number] = Clock::now();
        copy_at_start[p.number] = f.copy_s;
        break;
      case UpdateProgress::Step::kNotNeeded:
      case UpdateProgress::Step::kApplied:
      case UpdateProgress::Step::kFailed:
        f.ran = true;
        f.update_s = Seconds(started[p.number]) - (f.copy_s - copy_at_start[p.number]);
        break;
      default:
        break;
    }
  });
  t0 = Clock::now();
  const CallStatus run = RunUpdatesForVersion(env, dirs, {1, 65, 0, 100}, catalogue);
  SetUpdateProgressSink({});
  double replays = 0;
  for (const auto& [n, f] : result.rows) replays += f.copy_s;
  result.run_s = Seconds(t0) - replays;
  if (!run.ok()) Die("the run failed: " + run.message() + " (" + run.cause_text() + ")");
  result.peak_mib = PeakKiB(env) / 1024.0;
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  morv::bench::ProgramName() = "bench_catalogue";
  int arg = 1;
  const bool unique = argc > 1 && std::string(argv[1]) == "--unique";
  if (unique) ++arg;
  std::string work = argc > arg ? argv[arg++] : "/tmp";
  std::vector<int> sizes;
  for (; arg < argc; ++arg) sizes.push_back(std::atoi(argv[arg]));
  if (sizes.empty()) sizes = {10000, 100000};
  std::string root = "Z:" + work + "/bench-catalogue";
  for (char& c : root) {
    if (c == '/') c = '\\';
  }
  platform::Env& env = platform::DefaultEnv();
  std::vector<SizeResult> results;
  for (int claims : sizes) {
    results.push_back(RunSize(env, root, claims, unique));
    const SizeResult& r = results.back();
    std::fprintf(stderr, "%d claims: %ld records written in %.2f s, run %.2f s, peak %.1f MiB\n",
                 r.claims, r.records, r.write_s, r.run_s, r.peak_mib);
  }
  (void)mkinstall::RemoveTree(env, root);

  std::printf("%s\n\n", unique ? "unique side-table tags, a key held twice" : "as generated");
  std::printf("| claims | records | write s | run s | run / first | peak MiB |\n");
  std::printf("|---:|---:|---:|---:|---:|---:|\n");
  for (const SizeResult& r : results) {
    std::printf("| %d | %ld | %.2f | %.2f | %.2f | %.1f |\n", r.claims, r.records, r.write_s,
                r.run_s, r.run_s / results.front().run_s, r.peak_mib);
  }
  std::printf("\n| update |");
  for (const SizeResult& r : results) {
    std::printf(
        " %d: update s | translation s (share) | copy s | translation / copy |"
        " records copied / after |",
        r.claims);
  }
  std::printf("\n|---:|");
  for (size_t i = 0; i < results.size(); ++i) std::printf("---:|---:|---:|---:|---:|");
  std::printf("\n");
  for (const auto& [number, first] : results.front().rows) {
    if (!first.ran) continue;
    std::printf("| %04d |", number);
    for (const SizeResult& r : results) {
      const Figures& f = r.rows.at(number);
      std::printf(" %.3f |", f.update_s);
      if (f.stand_in) {
        std::printf(" stand-in | | | |");
      } else if (f.translation_s == 0 && f.copy_s == 0) {
        std::printf(" | | | |");
      } else {
        std::printf(" %.3f (%.0f %%) | %.3f | %.2f | %ld / %ld |", f.translation_s,
                    f.update_s > 0 ? 100 * f.translation_s / f.update_s : 0, f.copy_s,
                    f.copy_s > 0 ? f.translation_s / f.copy_s : 0, f.copied, f.written);
      }
    }
    std::printf("\n");
  }
  return 0;
}
