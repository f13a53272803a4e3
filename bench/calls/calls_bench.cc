// Benchmark of the calls an update makes to the operating system: writes an
// installation of 2.16.0.100 (three archives) for each size, then runs
// UpdateDatabaseStructures on it in-process through a CountingEnv and
// prints a Markdown row (claims, records, update seconds, the seconds spent
// in calls to the system and outside them, file calls and all calls per
// record) and, on stderr, the calls by kind with their time.
// Built by both presets: under Wine the counts are the win32 Env's, to be
// set beside the native ones.
//
// Usage: bench_calls [WORK_DIR (.)] [CLAIMS ...] (default 10000)
// WORK_DIR is a posix path; the installation goes to WORK_DIR/bench-calls
// (under Wine through drive Z:).
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
using morv::bench::Die;
using morv::bench::Seconds;

using PrivateRegistryEnv = platform::MemoryRegistryEnv;

}  // namespace

int main(int argc, char** argv) {
  bench::ProgramName() = "bench_calls";
  std::string work = argc > 1 ? argv[1] : ".";
  std::vector<int> sizes;
  for (int i = 2; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {10000};
  std::string root = "Z:" + work + "/bench-calls";
  for (char& c : root) {
    if (c == '/') c = '\\';
  }
  PrivateRegistryEnv registry;
  bench::CountingEnv env(registry);
  std::printf(
      "| claims | records | update s | in calls s | outside s | file calls / record | all calls / "
      "record |\n");
  std::printf("|---:|---:|---:|---:|---:|---:|---:|\n");
  for (int claims : sizes) {
    (void)mkinstall::RemoveTree(registry, root);
    mkinstall::InstallOptions options;
    options.root = root;
    options.version = "2.16.0.100";
    options.claims = claims;
    mkinstall::InstallSummary summary;
    Status s = mkinstall::WriteInstallation(registry, options, &summary);
    if (s.ok()) s = mkinstall::WriteRegistrySettings(registry, summary.layout);
    if (!s.ok()) Die(s.ToString());
    long records = 0;
    for (const auto& t : summary.tables) records += t.records;

    bench::UpdateCall call(options.version);
    env.tally.Reset();
    auto t0 = std::chrono::steady_clock::now();
    // With BENCH_STEPS set, each update's seconds and its calls to the
    // system by kind go to stderr, to see which updates cost most.
    double step_start = 0;
    bench::CallTally step_tally;
    if (std::getenv("BENCH_STEPS")) {
      SetUpdateProgressSink([&](const UpdateProgress& p) {
        const double now = Seconds(t0);
        if (p.step == UpdateProgress::Step::kStarted) {
          step_start = now;
          step_tally = env.tally;
        } else if (p.step == UpdateProgress::Step::kApplied ||
                   p.step == UpdateProgress::Step::kNotNeeded) {
          std::fprintf(stderr, "  update %04d: %.3f s, %.3f s in calls%s\n", p.number,
                       now - step_start, env.tally.all_seconds() - step_tally.all_seconds(),
                       p.step == UpdateProgress::Step::kNotNeeded ? " (not needed)" : "");
          for (size_t k = 0; k < step_tally.count.size(); ++k) {
            const uint64_t n = env.tally.count[k] - step_tally.count[k];
            if (n != 0)
              std::fprintf(
                  stderr, "    %s %llu %.4f s\n", bench::CallName(static_cast<bench::Call>(k)),
                  static_cast<unsigned long long>(n), env.tally.seconds[k] - step_tally.seconds[k]);
          }
        }
      });
    }
    const int32_t result = call.Run(env);
    const double update_s = Seconds(t0);
    SetUpdateProgressSink(nullptr);
    if (result != 0) Die("the update call failed: " + call.Error());
    const bench::CallTally& t = env.tally;
    std::printf("| %d | %ld | %.2f | %.2f | %.2f | %.4f | %.4f |\n", claims, records, update_s,
                t.all_seconds(), update_s - t.all_seconds(),
                static_cast<double>(t.file_calls()) / records,
                static_cast<double>(t.all_calls()) / records);
    std::fflush(stdout);
    std::fprintf(stderr, "calls of the update, %d claims:\n", claims);
    t.Print(stderr);
  }
  (void)mkinstall::RemoveTree(registry, root);
  return 0;
}
