// The plan's disk space against what the run takes. For each version and
// size, writes an installation (tools/mkinstall, three archives) with the
// server folder (the data directory, the clone folders) and the local
// folder (the work area, the backups) on drives of their own, the drives of
// a DriveUseEnv that counts every file in whole clusters of 4096 bytes as
// the run writes, copies, renames and removes it; makes the forecast the
// plan shows (updates/forecast.h) and runs UpdateDatabaseStructures
// in-process. Per drive: the plan's figure (the most the call adds at any
// moment), the run's peak, their ratio, and what the plan asks free (the
// figure with the margin). With --per-update, each update's own peak per
// drive, forecast and measured, goes to standard error as well.
//
// Usage: bench_space [--versions "V ..."] [--per-update] [WORK_DIR (/tmp)] [CLAIMS ...]
//        (default versions 1.65.0.100 1.96.0.100 2.16.0.100, claims 2000 50000)
// WORK_DIR is a posix path; the installation goes to WORK_DIR/bench-space
// (under Wine through drive Z:).
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/bench_support.h"
#include "common/update_call.h"
#include "install.h"
#include "platform/drive_use_env.h"
#include "platform/env.h"
#include "platform/memory_registry_env.h"
#include "survey.h"
#include "updates/catalogue_row.h"
#include "updates/forecast.h"
#include "updates/progress.h"

namespace {

using namespace morv;
using bench::Die;

double MB(uint64_t bytes) { return static_cast<double>(bytes) / (1 << 20); }

uint64_t BytesBelow(platform::Env& env, const std::string& root) {
  mkinstall::TreeStamp stamp;
  if (!mkinstall::StampTree(env, root, &stamp).ok()) Die("cannot look at " + root);
  uint64_t n = 0;
  for (const auto& [path, s] : stamp) n += s.size;
  return n;
}

// An update's peak and what stays after it, on a drive, counted from the
// start of the call.
struct Level {
  int64_t peak = 0, after = 0;
};
struct UpdatePeak {
  std::map<std::string, Level> forecast, measured;
};

struct Row {
  std::string version;
  int claims = 0;
  uint64_t data_bytes = 0;
  std::string volume;
  uint64_t plan = 0, needed = 0;
  int64_t peak = 0;
};

std::vector<Row> RunOne(platform::Env& plain, const std::string& root, const std::string& version,
                        int claims, bool per_update) {
  platform::MemoryRegistryEnv registry(plain);
  (void)mkinstall::RemoveTree(plain, root);
  mkinstall::InstallOptions options;
  options.root = root;
  options.version = version;
  options.claims = claims;
  mkinstall::InstallSummary summary;
  Status s = mkinstall::WriteInstallation(plain, options, &summary);
  if (s.ok()) s = mkinstall::WriteRegistrySettings(registry, summary.layout);
  Directories dirs;
  // The call's own folders first: made before the call looks at its space.
  if (s.ok()) s = LocateInstallDirectories(registry, &dirs);
  if (!s.ok()) Die("cannot write the installation: " + s.ToString());
  const uint64_t data_bytes = BytesBelow(plain, summary.layout.data);
  platform::DriveUseEnv drives(registry, {{summary.layout.root + "server\\", "S:\\", 0, 4096},
                                          {summary.layout.install, "L:\\", 0, 4096}});
  const CallForecast forecast =
      ForecastUpdates(drives, dirs, UpdateCatalogue(), summary.first_update, morv::RecoveryPlan{});
  if (!forecast.call_message.empty()) Die("the plan says the call fails: " + forecast.call_message);

  std::map<int, UpdatePeak> updates;
  std::map<std::string, int64_t> level;
  for (const UpdateForecast& f : forecast.updates)
    for (const DriveNeed& d : f.drives) {
      Level& l = updates[f.number].forecast[d.volume];
      l.peak = level[d.volume] + static_cast<int64_t>(d.bytes);
      l.after = level[d.volume] += d.kept;
    }
  SetUpdateProgressSink([&](const UpdateProgress& p) {
    if (p.step == UpdateProgress::Step::kStarted) {
      drives.StartSpan();
    } else if (p.step == UpdateProgress::Step::kApplied) {
      for (const auto& u : drives.uses()) updates[p.number].measured[u.name] = {u.span_peak, u.now};
    }
  });
  bench::UpdateCall call(version);
  const int32_t rc = call.Run(drives);
  SetUpdateProgressSink(nullptr);
  if (rc != 0) Die("the update call failed: " + call.Error());

  std::vector<Row> rows;
  for (const DriveNeed& d : forecast.drives) {
    Row r;
    r.version = version;
    r.claims = claims;
    r.data_bytes = data_bytes;
    r.volume = d.volume;
    r.plan = d.bytes;
    r.needed = d.bytes > 0 ? WithMargin(d.bytes) : 0;
    r.peak = drives.use(d.volume).peak;
    rows.push_back(r);
  }
  if (per_update) {
    std::fprintf(stderr,
                 "%s, %d claims: update, drive, KiB from the start of the call: peak forecast, "
                 "measured; after it forecast, measured\n",
                 version.c_str(), claims);
    for (const auto& [number, u] : updates)
      for (const auto& [volume, f] : u.forecast) {
        auto at = u.measured.find(volume);
        const Level m = at == u.measured.end() ? Level() : at->second;
        std::fprintf(stderr, "%04d %s %10.1f %10.1f %10.1f %10.1f%s\n", number, volume.c_str(),
                     f.peak / 1024.0, m.peak / 1024.0, f.after / 1024.0, m.after / 1024.0,
                     f.peak < m.peak ? "  UNDER" : "");
      }
  }
  (void)mkinstall::RemoveTree(plain, root);
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  bench::ProgramName() = argv[0];
  std::vector<std::string> versions = {"1.65.0.100", "1.96.0.100", "2.16.0.100"};
  bool per_update = false;
  int arg = 1;
  for (; arg < argc; ++arg) {
    const std::string a = argv[arg];
    if (a == "--per-update") {
      per_update = true;
    } else if (a == "--versions" && arg + 1 < argc) {
      versions.clear();
      std::istringstream in(argv[++arg]);
      for (std::string v; in >> v;) versions.push_back(v);
    } else {
      break;
    }
  }
  std::string work = arg < argc ? argv[arg++] : "/tmp";
  std::vector<int> sizes;
  for (; arg < argc; ++arg) sizes.push_back(std::atoi(argv[arg]));
  if (sizes.empty()) sizes = {2000, 50000};
  std::string root = "Z:" + work + "/bench-space";
  for (char& c : root)
    if (c == '/') c = '\\';
  platform::Env& env = platform::DefaultEnv();
  const std::string load_before = bench::LoadAverage(env);
  std::vector<Row> rows;
  for (const std::string& version : versions)
    for (int claims : sizes)
      for (const Row& r : RunOne(env, root, version, claims, per_update)) rows.push_back(r);
  std::printf("Load average %s before, %s after.\n\n", load_before.c_str(),
              bench::LoadAverage(env).c_str());
  std::printf(
      "| from | claims | data MB | drive | plan MB | run's peak MB | plan / peak | plan asks free "
      "MB "
      "|\n");
  std::printf("|---|---:|---:|---|---:|---:|---:|---:|\n");
  for (const Row& r : rows)
    std::printf(
        "| %s | %d | %.1f | %s | %.2f | %.2f | %.2f | %.2f |\n", r.version.c_str(), r.claims,
        MB(r.data_bytes), r.volume == "S:\\" ? "server (data)" : "local (work, backups)",
        MB(r.plan), MB(static_cast<uint64_t>(r.peak)),
        r.peak > 0 ? static_cast<double>(r.plan) / static_cast<double>(r.peak) : 0.0, MB(r.needed));
  return 0;
}
