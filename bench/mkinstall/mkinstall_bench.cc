// Benchmark of the sample installation and of the update call on it: for
// each size, writes an installation of 2.16.0.100 (three archives), runs
// UpdateDatabaseStructures on it in-process (updates 0177 to 0203), and
// prints a Markdown row: claims, records written, seconds to write, seconds
// for the call, and the process's peak memory (VmHWM) after the size.
//
// Usage: bench_mkinstall [WORK_DIR (/tmp)] [CLAIMS ...] (default 3000 30000 100000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/bench_support.h"
#include "common/update_call.h"
#include "install.h"
#include "platform/env.h"
#include "platform/memory_registry_env.h"
#include "survey.h"

namespace {

using morv::bench::PeakKiB;

using namespace morv;

using PrivateRegistryEnv = platform::MemoryRegistryEnv;

double Since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::string work = argc > 1 ? argv[1] : "/tmp";
  std::vector<int> sizes;
  for (int i = 2; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {3000, 30000, 100000};
  std::string root = "Z:" + work + "/bench-mkinstall";
  for (char& c : root) {
    if (c == '/') c = '\\';
  }
  PrivateRegistryEnv env;
  std::printf("| claims | records | write s | update s | peak MiB |\n");
  std::printf("|---:|---:|---:|---:|---:|\n");
  for (int claims : sizes) {
    (void)mkinstall::RemoveTree(env, root);
    mkinstall::InstallOptions options;
    options.root = root;
    options.version = "2.16.0.100";
    options.claims = claims;
    mkinstall::InstallSummary summary;
    auto t0 = std::chrono::steady_clock::now();
    Status s = mkinstall::WriteInstallation(env, options, &summary);
    if (s.ok()) s = mkinstall::WriteRegistrySettings(env, summary.layout);
    const double write_s = Since(t0);
    if (!s.ok()) {
      std::fprintf(stderr, "bench_mkinstall: %s\n", s.ToString().c_str());
      return 1;
    }
    long records = 0;
    for (const auto& t : summary.tables) records += t.records;

    bench::UpdateCall call(options.version);
    t0 = std::chrono::steady_clock::now();
    const int32_t result = call.Run(env);
    const double update_s = Since(t0);
    if (result != 0) {
      std::fprintf(stderr, "bench_mkinstall: the update call failed: %s\n", call.Error().c_str());
      return 1;
    }
    std::printf("| %d | %ld | %.2f | %.2f | %.1f |\n", claims, records, write_s, update_s,
                PeakKiB(env) / 1024.0);
    std::fflush(stdout);
  }
  (void)mkinstall::RemoveTree(env, root);
  return 0;
}
