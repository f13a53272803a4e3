// Benchmark of the translations of updates 0165, 0167, 0168 and 0169 against
// the common field copy of their tables, in the update run itself: for each
// size, writes an installation of 2.11.0.100 (no archives, so that each
// translation runs once over all claims) and runs the catalogue from there
// (updates 0165 to 0203) through the driver with the real translations.
// Each row's common field copy is timed per table from the engine's first
// open of the table's backup to the report that the table was filled; its
// translation by a timer around the routine. Prints a Markdown row per
// translation: claims, the records of its tables, copy seconds, translation
// seconds, their ratio, the resident memory when it began and the peak
// while it ran; then the whole call and the peak over the call (both peaks
// counted from the start of what they measure, not from the writing of the
// installation).
// "records" counts the records of the row's tables as filled (deleted ones
// included).
//
// Usage: bench_translations [WORK_DIR (/tmp)] [CLAIMS ...] (default 10000 100000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "common/bench_support.h"
#include "common/directories.h"
#include "common/failure.h"
#include "install.h"
#include "platform/env.h"
#include "platform/memory_registry_env.h"
#include "survey.h"
#include "updates/catalogue_row.h"
#include "updates/driver.h"
#include "updates/progress.h"
#include "updates/version.h"

namespace {

using namespace morv;
using Clock = std::chrono::steady_clock;

// The registry in memory, and the time of the first open of each backup
// table during the row that runs (the common copy opens it first).
class BenchEnv : public platform::MemoryRegistryEnv {
 public:
  Status OpenFile(const std::string& path, platform::OpenMode mode, platform::Share share,
                  std::unique_ptr<platform::File>* file) override {
    if (!backup_.empty() && path.rfind(backup_, 0) == 0 && path.size() > 4 &&
        path.compare(path.size() - 4, 4, ".dbf") == 0) {
      const std::string table = path.substr(backup_.size(), path.size() - backup_.size() - 4);
      if (first_open_.count(table) == 0) first_open_[table] = Clock::now();
    }
    return EnvWrapper::OpenFile(path, mode, share, file);
  }

  std::string backup_;  // BackupDirectory
  std::map<std::string, Clock::time_point> first_open_;
};

struct Row {
  long records = 0;
  double copy_s = 0;
  double translation_s = 0;
  long start_kib = 0;  // resident when the translation began
  long peak_kib = 0;   // the peak while it ran
};

std::map<int, Row>& Rows() {
  static std::map<int, Row> rows;
  return rows;
}

// The routine of each translating row, timed.
std::map<int, Translation>& Routines() {
  static std::map<int, Translation> routines;
  return routines;
}

// Starts the process's peak resident memory afresh from what it holds now
// (Linux: "5" written to /proc/self/clear_refs), so that a peak belongs to
// what follows. False where that is not possible.
bool ResetPeak() {
  std::unique_ptr<platform::File> f;
  if (!platform::DefaultEnv()
           .OpenFile("/proc/self/clear_refs", platform::OpenMode::kReadWrite, platform::Share::kAll,
                     &f)
           .ok()) {
    return false;
  }
  const bool ok = f->Write(0, "5", 1).ok();
  return f->Close().ok() && ok;
}

// The peak of the whole call, over the stretches between resets.
long& CallPeakKiB() {
  static long peak = 0;
  return peak;
}

template <int N>
Status Timed(const TranslationCall& call) {
  Row& row = Rows()[N];
  CallPeakKiB() = std::max(CallPeakKiB(), bench::PeakKiB(platform::DefaultEnv()));
  (void)ResetPeak();
  row.start_kib = bench::PeakKiB(platform::DefaultEnv());
  const auto t0 = Clock::now();
  Status ok = Routines()[N](call);
  row.translation_s += bench::Seconds(t0);
  row.peak_kib = bench::PeakKiB(platform::DefaultEnv());
  CallPeakKiB() = std::max(CallPeakKiB(), row.peak_kib);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  bench::ProgramName() = "bench_translations";
  std::string work = argc > 1 ? argv[1] : "/tmp";
  std::vector<int> sizes;
  for (int i = 2; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {10000, 100000};
  std::string root = "Z:" + work + "/bench-translations";
  for (char& c : root) {
    if (c == '/') c = '\\';
  }
  std::vector<CatalogueRow> catalogue = UpdateCatalogue();
  for (CatalogueRow& row : catalogue) {
    if (row.number < 165 || !row.translation) continue;
    Routines()[row.number] = row.translation;
    switch (row.number) {
      case 165:
        row.translation = Timed<165>;
        break;
      case 167:
        row.translation = Timed<167>;
        break;
      case 168:
        row.translation = Timed<168>;
        break;
      case 169:
        row.translation = Timed<169>;
        break;
      default:
        break;
    }
  }

  BenchEnv env;
  std::printf(
      "| claims | update | tables | records | copy s | translation s | translation / copy | "
      "call s | MiB at start / peak | call peak MiB |\n");
  std::printf("|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (int claims : sizes) {
    (void)mkinstall::RemoveTree(env, root);
    mkinstall::InstallOptions options;
    options.root = root;
    options.version = "2.11.0.100";
    options.claims = claims;
    options.archives = 0;
    mkinstall::InstallSummary summary;
    Status s = mkinstall::WriteInstallation(env, options, &summary);
    if (s.ok()) s = mkinstall::WriteRegistrySettings(env, summary.layout);
    if (!s.ok()) bench::Die(s.ToString());
    Directories dirs;
    if (!LocateInstallDirectories(env, &dirs).ok()) bench::Die("no directories");
    env.backup_ = AppendTrailingBackslash(dirs.BackupDirectory);

    Rows().clear();
    std::map<int, int> tables;
    SetUpdateProgressSink([&](const UpdateProgress& p) {
      if (p.step == UpdateProgress::Step::kStarted) env.first_open_.clear();
      if (p.step != UpdateProgress::Step::kTableFilled || Routines().count(p.number) == 0) return;
      Row& row = Rows()[p.number];
      row.records += p.records;
      ++tables[p.number];
      auto it = env.first_open_.find(p.table);
      if (it != env.first_open_.end()) row.copy_s += bench::Seconds(it->second);
    });
    TFileVersion version;
    (void)ParseVersionText(options.version, &version);
    if (!ResetPeak()) bench::Die("cannot reset the peak memory");
    CallPeakKiB() = 0;
    const auto t0 = Clock::now();
    const CallStatus run = RunUpdatesForVersion(env, dirs, version, catalogue);
    const double call_s = bench::Seconds(t0);
    SetUpdateProgressSink(nullptr);
    if (!run.ok()) bench::Die(run.message() + " (" + run.cause_text() + ")");
    const double peak = std::max(CallPeakKiB(), bench::PeakKiB(env)) / 1024.0;
    for (const auto& [number, row] : Rows()) {
      std::printf("| %d | %04d | %d | %ld | %.2f | %.2f | %.2f | %.2f | %.1f / %.1f | %.1f |\n",
                  claims, number, tables[number], row.records, row.copy_s, row.translation_s,
                  row.copy_s > 0 ? row.translation_s / row.copy_s : 0, call_s,
                  row.start_kib / 1024.0, row.peak_kib / 1024.0, peak);
    }
    std::fflush(stdout);
  }
  (void)mkinstall::RemoveTree(env, root);
  return 0;
}
