// Benchmark of a whole update call against the floor of its own work. For
// each size, writes an installation of VERSION (tools/mkinstall, three
// archives) and runs UpdateDatabaseStructures on it in-process through a
// CountingEnv, as the installer's call does. The floor is what no update
// can avoid: for every table an update replaces (in every claim directory
// it replaces it in), three copies of the table's files (backup, work
// table, copy back), made the moment the common copy has filled the work
// table, and the bytes its translation added to the table, written once.
// Both are timed in the same run, by the uncounted Env (natively
// copy_file_range, the copy `cp` makes; under Wine CopyFileA), and left out
// of the update's time. Per update: its time, its floor and their ratio,
// and where the time went (flushes to disk, copies, removes, the other
// calls, our own work), the medians of the rounds; then each round's whole
// run with its peak memory, and the medians.
//
// Usage: bench_run [--app-version V (1.65.0.100)] [--rounds N (1)] [WORK_DIR (/tmp)]
//                  [CLAIMS ...] (default 10000 100000)
// WORK_DIR is a posix path; the installation goes to WORK_DIR/bench-run
// (under Wine through drive Z:). With BENCH_CALLS=1 each update's calls by
// kind go to stderr too.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "common/bench_support.h"
#include "common/counting_env.h"
#include "common/update_call.h"
#include "install.h"
#include "platform/env.h"
#include "platform/memory_registry_env.h"
#include "survey.h"
#include "updates/progress.h"

namespace {

using namespace morv;
using bench::Call;
using bench::CallTally;
using bench::Die;
using bench::Seconds;
using Clock = std::chrono::steady_clock;

uint64_t FileSize(platform::Env& env, const std::string& path) {
  std::unique_ptr<platform::File> f;
  uint64_t size = 0;
  if (env.OpenFile(path, platform::OpenMode::kRead, platform::Share::kAll, &f).ok()) {
    (void)f->Size(&size);
    (void)f->Close();
  }
  return size;
}

// The bytes of a table's records and memo texts (its .dbf and .dbt).
uint64_t RowBytes(platform::Env& env, const std::string& base) {
  return FileSize(env, base + ".dbf") + FileSize(env, base + ".dbt");
}

struct Filled {
  std::string live;  // path of the live table without extension
  std::string work;  // its work table
  uint64_t work_bytes = 0;
};

struct UpdateFigures {
  int number = 0;
  bool needed = false;
  int tables = 0;  // tables filled, over every claim directory
  double seconds = 0;
  double copies_s = 0;  // the floor's three copies of each table replaced
  double rows_s = 0;    // the floor's write of the rows translations added
  uint64_t replaced_bytes = 0;
  uint64_t added_bytes = 0;
  CallTally calls;
  double floor_s() const { return copies_s + rows_s; }
};

class FloorMeter {
 public:
  FloorMeter(platform::Env& env, std::string scratch) : env_(env), scratch_(std::move(scratch)) {}

  // Three copies of each file of the table, timed; the copies are removed
  // untimed.
  double CopyThreeTimes(const std::string& base, uint64_t* bytes) {
    double s = 0;
    for (const char* ext : {".dbf", ".mdx", ".dbt"}) {
      const std::string from = base + ext;
      if (!env_.FileExists(from)) continue;
      *bytes += FileSize(env_, from);
      for (int i = 0; i < 3; ++i) {
        const std::string to = scratch_ + "copy" + std::to_string(i) + ext;
        const auto t = Clock::now();
        if (!env_.CopyFileOver(from, to).ok()) Die("cannot copy " + from);
        s += Seconds(t);
      }
    }
    for (int i = 0; i < 3; ++i) {
      for (const char* ext : {".dbf", ".mdx", ".dbt"}) {
        (void)env_.RemoveFile(scratch_ + "copy" + std::to_string(i) + ext);
      }
    }
    return s;
  }

  // Writes n bytes once, in the engine's window size, timed.
  double WriteOnce(uint64_t n) {
    const std::string path = scratch_ + "rows";
    const std::vector<char> block(256 * 1024, ' ');
    const auto t = Clock::now();
    std::unique_ptr<platform::File> f;
    if (!env_.OpenFile(path, platform::OpenMode::kCreate, platform::Share::kAll, &f).ok()) {
      Die("cannot create " + path);
    }
    for (uint64_t at = 0; at < n; at += block.size()) {
      const size_t len = static_cast<size_t>(std::min<uint64_t>(block.size(), n - at));
      if (!f->Write(at, block.data(), len).ok()) Die("cannot write " + path);
    }
    if (!f->Close().ok()) Die("cannot close " + path);
    const double s = Seconds(t);
    (void)env_.RemoveFile(path);
    return s;
  }

 private:
  platform::Env& env_;
  std::string scratch_;
};

struct RunResult {
  int claims = 0;
  long records = 0;
  double write_s = 0;
  double run_s = 0;
  double peak_mib = 0;
  CallTally calls;
  std::vector<UpdateFigures> updates;
};

RunResult RunSize(platform::Env& plain, const std::string& root, const std::string& version,
                  int claims) {
  platform::MemoryRegistryEnv registry(plain);
  bench::CountingEnv env(registry);
  RunResult result;
  result.claims = claims;
  (void)mkinstall::RemoveTree(plain, root);
  mkinstall::InstallOptions options;
  options.root = root;
  options.version = version;
  options.claims = claims;
  mkinstall::InstallSummary summary;
  auto t0 = Clock::now();
  Status s = mkinstall::WriteInstallation(plain, options, &summary);
  if (s.ok()) s = mkinstall::WriteRegistrySettings(registry, summary.layout);
  if (!s.ok()) Die(s.ToString());
  result.write_s = Seconds(t0);
  for (const auto& t : summary.tables) result.records += t.records;

  const std::string scratch = root + "-floor\\";
  (void)mkinstall::RemoveTree(plain, scratch);
  if (!plain.MakeDirectory(scratch).ok()) Die("cannot create " + scratch);
  FloorMeter meter(plain, scratch);
  const std::string data = summary.layout.data;
  const std::string work = summary.layout.install + "update\\";

  // Seconds the bench spent measuring the floor inside the call.
  double measuring = 0;
  double started = 0;
  double measuring_at_start = 0;
  CallTally tally_at_start;
  std::vector<Filled> filled;
  UpdateFigures current;
  t0 = Clock::now();
  SetUpdateProgressSink([&](const UpdateProgress& p) {
    const auto m0 = Clock::now();
    switch (p.step) {
      case UpdateProgress::Step::kStarted:
        current = UpdateFigures{};
        current.number = p.number;
        filled.clear();
        started = Seconds(t0);
        measuring_at_start = measuring;
        tally_at_start = env.tally;
        break;
      case UpdateProgress::Step::kTableFilled: {
        Filled f;
        f.live = data + p.claim_directory + p.table;
        f.work = work + p.claim_directory + p.table;
        f.work_bytes = RowBytes(plain, f.work);
        current.copies_s += meter.CopyThreeTimes(f.live, &current.replaced_bytes);
        ++current.tables;
        filled.push_back(f);
        break;
      }
      case UpdateProgress::Step::kApplied:
      case UpdateProgress::Step::kNotNeeded:
      case UpdateProgress::Step::kFailed: {
        current.needed = p.step != UpdateProgress::Step::kNotNeeded;
        const auto c0 = Clock::now();
        current.calls = env.tally.Since(tally_at_start);
        for (const Filled& f : filled) {
          const uint64_t after = RowBytes(plain, f.live);
          if (after > f.work_bytes) current.added_bytes += after - f.work_bytes;
        }
        if (current.added_bytes > 0) current.rows_s = meter.WriteOnce(current.added_bytes);
        measuring += Seconds(c0);
        current.seconds = (Seconds(t0) - started) - (measuring - measuring_at_start);
        result.updates.push_back(current);
        if (p.step == UpdateProgress::Step::kFailed) {
          std::fprintf(stderr, "update %04d failed: %s (%s)\n", p.number, p.message.c_str(),
                       p.cause.c_str());
        }
        return;
      }
      default:
        break;
    }
    measuring += Seconds(m0);
  });
  bench::UpdateCall update(version);
  env.tally.Reset();
  const auto call = Clock::now();
  const int32_t rc = update.Run(env);
  result.run_s = Seconds(call) - measuring;
  SetUpdateProgressSink(nullptr);
  result.calls = env.tally;
  if (rc != 0) Die("the update call failed: " + update.Error());
  result.peak_mib = bench::PeakKiB(plain) / 1024.0;
  (void)mkinstall::RemoveTree(plain, scratch);
  (void)mkinstall::RemoveTree(plain, root);
  return result;
}

double Mb(uint64_t bytes) { return static_cast<double>(bytes) / 1e6; }

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The flushes to disk: of a file's data, of a folder's entries, and the
// renames made durable with their folder (each one flush natively).
uint64_t FlushCount(const CallTally& c) {
  return c.Count(Call::kSync) + c.Count(Call::kSyncDirectory) + c.Count(Call::kReplace);
}
double FlushSeconds(const CallTally& c) {
  return c.SecondsOf(Call::kSync) + c.SecondsOf(Call::kSyncDirectory) + c.SecondsOf(Call::kReplace);
}
// The calls' time outside the flushes, copies and removes.
double OtherSeconds(const CallTally& c) {
  return c.all_seconds() - FlushSeconds(c) - c.SecondsOf(Call::kCopy) - c.SecondsOf(Call::kRemove);
}

double FloorOf(const RunResult& r) {
  double s = 0;
  for (const UpdateFigures& u : r.updates) s += u.floor_s();
  return s;
}

// Per update that ran, the medians over the rounds of one size; the calls
// are those of the first round (they are the same in every round).
void PrintUpdates(const std::vector<RunResult>& rounds) {
  const RunResult& first = rounds.front();
  std::printf("\n%d claims, per update that ran (medians of %zu rounds):\n\n", first.claims,
              rounds.size());
  std::printf(
      "| update | tables | MB replaced | MB added | update s | floor s | update / floor | flushes |"
      " flush s | copies | copy s | removes | remove s | other calls s | own work s |\n");
  std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (size_t i = 0; i < first.updates.size(); ++i) {
    const UpdateFigures& u = first.updates[i];
    if (!u.needed) continue;
    std::vector<double> secs, floors, sync, copy, remove, other, own;
    for (const RunResult& r : rounds) {
      const UpdateFigures& x = r.updates.at(i);
      const CallTally& c = x.calls;
      secs.push_back(x.seconds);
      floors.push_back(x.floor_s());
      sync.push_back(FlushSeconds(c));
      copy.push_back(c.SecondsOf(Call::kCopy));
      remove.push_back(c.SecondsOf(Call::kRemove));
      other.push_back(OtherSeconds(c));
      own.push_back(x.seconds - c.all_seconds());
    }
    const CallTally& c = u.calls;
    const double floor_s = Median(floors);
    std::printf(
        "| %04d | %d | %.1f | %.1f | %.3f | %.3f | %.2f | %llu | %.3f | %llu | %.3f | %llu | %.3f |"
        " %.3f | %.3f |\n",
        u.number, u.tables, Mb(u.replaced_bytes), Mb(u.added_bytes), Median(secs), floor_s,
        floor_s > 0 ? Median(secs) / floor_s : 0.0, static_cast<unsigned long long>(FlushCount(c)),
        Median(sync), static_cast<unsigned long long>(c.Count(Call::kCopy)), Median(copy),
        static_cast<unsigned long long>(c.Count(Call::kRemove)), Median(remove), Median(other),
        Median(own));
    if (std::getenv("BENCH_CALLS")) {
      std::fprintf(stderr, "update %04d:\n", u.number);
      c.Print(stderr, "    ");
    }
  }
}

void PrintRunRow(const char* label, const RunResult& r) {
  const double floor_s = FloorOf(r);
  const CallTally& c = r.calls;
  const double other = OtherSeconds(c);
  std::printf(
      "| %s | %d | %ld | %.2f | %.2f | %.2f | %llu | %.2f | %llu | %.2f | %llu | %.2f | %.2f | "
      "%.2f |"
      " %.1f |\n",
      label, r.claims, r.records, r.run_s, floor_s, floor_s > 0 ? r.run_s / floor_s : 0.0,
      static_cast<unsigned long long>(FlushCount(c)), FlushSeconds(c),
      static_cast<unsigned long long>(c.Count(Call::kCopy)), c.SecondsOf(Call::kCopy),
      static_cast<unsigned long long>(c.Count(Call::kRemove)), c.SecondsOf(Call::kRemove), other,
      r.run_s - c.all_seconds(), r.peak_mib);
}

}  // namespace

int main(int argc, char** argv) {
  bench::ProgramName() = "bench_run";
  int arg = 1;
  std::string version = "1.65.0.100";
  int rounds = 1;
  while (argc > arg + 1 && std::string(argv[arg]).rfind("--", 0) == 0) {
    const std::string option = argv[arg];
    if (option == "--app-version") {
      version = argv[arg + 1];
    } else if (option == "--rounds") {
      rounds = std::max(1, std::atoi(argv[arg + 1]));
    } else {
      Die("unknown option " + option);
    }
    arg += 2;
  }
  const std::string work = argc > arg ? argv[arg++] : "/tmp";
  std::vector<int> sizes;
  for (; arg < argc; ++arg) sizes.push_back(std::atoi(argv[arg]));
  if (sizes.empty()) sizes = {10000, 100000};
  std::string root = "Z:" + work + "/bench-run";
  for (char& c : root) {
    if (c == '/') c = '\\';
  }
  platform::Env& env = platform::DefaultEnv();
  const std::string load_before = bench::LoadAverage(env);
  std::vector<std::vector<RunResult>> results;
  for (int claims : sizes) {
    results.emplace_back();
    for (int i = 0; i < rounds; ++i) results.back().push_back(RunSize(env, root, version, claims));
    PrintUpdates(results.back());
    std::fflush(stdout);
  }
  std::printf("\nThe whole call from %s (load average %s before, %s after):\n\n", version.c_str(),
              load_before.c_str(), bench::LoadAverage(env).c_str());
  std::printf(
      "| round | claims | records | run s | floor s | run / floor | flushes | flush s | copies |"
      " copy s | removes | remove s | other calls s | own work s | peak MiB |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (const std::vector<RunResult>& size : results) {
    std::vector<double> runs, floors;
    for (size_t i = 0; i < size.size(); ++i) {
      PrintRunRow(std::to_string(i + 1).c_str(), size[i]);
      runs.push_back(size[i].run_s);
      floors.push_back(FloorOf(size[i]));
      std::fprintf(stderr, "calls of the call, %d claims, round %zu:\n", size[i].claims, i + 1);
      size[i].calls.Print(stderr);
    }
    if (size.size() > 1) {
      std::printf("| median | %d | | %.2f | %.2f | %.2f | | | | | | | | | |\n", size[0].claims,
                  Median(runs), Median(floors), Median(runs) / Median(floors));
    }
  }
  return 0;
}
