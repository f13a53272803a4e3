// Benchmark of whole structure updates, end to end through the driver (clone
// copy, backup, common field copy, reindex, copy back):
//  1. a single-table update of a table of RECORDS records (about 300 bytes
//     each, every 50th deleted) with three tags;
//  2. a claim-archive update over the data directory and ARCHIVES archives
//     of ARCHIVE_RECORDS records each, every one needing the update.
// Beside each, in the same run, the time of copying the table's files three
// times with cp: the I/O an update cannot avoid (backup, work copy, copy
// back). Reports the update's time over that floor and the peak memory
// (VmHWM) of the process.
//
// Usage: bench_update [RECORDS (1000000)] [ARCHIVES (20)] [ARCHIVE_RECORDS (50000)] [WORK_DIR (.)]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/bench_support.h"
#include "common/directories.h"
#include "common/failure.h"
#include "engine/engine.h"
#include "platform/env.h"
#include "updates/driver.h"
#include "updates/progress.h"
#include "xbase/create.h"

namespace {

using morv::bench::PeakKiB;
using morv::bench::Seconds;

using namespace morv;
using namespace morv::engine;

using morv::bench::Die;

std::string Posix(std::string p) {
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

void MakeDirs(platform::Env& env, const std::string& path) {
  if (!ForceDirectoryPath(env, path).ok()) Die("cannot create " + path);
}

const std::vector<xbase::FieldSpec> kOldFields = {
    {"C_CLAIM", 'C', 10, 0},  {"C_NAME", 'C', 40, 0},  {"C_ADDR", 'C', 60, 0},
    {"C_CITY", 'C', 30, 0},   {"C_STATE", 'C', 2, 0},  {"C_ZIP", 'C', 10, 0},
    {"C_AMOUNT", 'N', 12, 2}, {"C_UNITS", 'N', 8, 0},  {"C_DATE", 'D', 8, 0},
    {"C_PAID", 'L', 1, 0},    {"C_NOTE1", 'C', 60, 0}, {"C_NOTE2", 'C', 50, 0},
    {"C_OLD", 'C', 8, 0}};
// One field dropped, two added, one widened, one with more decimals.
const std::vector<xbase::FieldSpec> kNewFields = {
    {"C_CLAIM", 'C', 10, 0}, {"C_NEW", 'C', 12, 0},    {"C_NAME", 'C', 45, 0},
    {"C_ADDR", 'C', 60, 0},  {"C_CITY", 'C', 30, 0},   {"C_STATE", 'C', 2, 0},
    {"C_ZIP", 'C', 10, 0},   {"C_AMOUNT", 'N', 12, 2}, {"C_UNITS", 'N', 10, 2},
    {"C_DATE", 'D', 8, 0},   {"C_PAID", 'L', 1, 0},    {"C_NOTE1", 'C', 60, 0},
    {"C_NOTE2", 'C', 50, 0}, {"C_FLAG", 'L', 1, 0}};
const std::vector<xbase::TagSpec> kTags = {
    {"CLAIM", "C_CLAIM"}, {"NAME", "C_NAME"}, {"ZIPCLAIM", "C_ZIP+C_CLAIM"}};

// directory + table.dbf/.mdx of the old structure with `records` records.
void BuildTable(platform::Env& env, const std::string& dir, const std::string& table,
                long records) {
  const std::string dbf = dir + table + ".dbf";
  if (!xbase::CreateTable(env, dbf, kOldFields).ok()) Die("cannot create " + dbf);
  CODE4* c4 = code4initP(env);
  code4autoOpen(c4, 0);
  code4accessMode(c4, 1);
  DATA4* d = d4open(c4, dbf.c_str());
  if (d == nullptr) Die("cannot open " + dbf);
  FIELD4* f[11];
  const char* names[] = {"C_CLAIM",  "C_NAME",  "C_ADDR", "C_CITY", "C_STATE", "C_ZIP",
                         "C_AMOUNT", "C_UNITS", "C_DATE", "C_PAID", "C_NOTE1"};
  for (int i = 0; i < 11; ++i) f[i] = d4field(d, names[i]);
  char buf[64];
  for (long i = 0; i < records; ++i) {
    if (d4appendBlank(d) != 0) Die("append");
    std::snprintf(buf, sizeof buf, "%010ld", (i * 7919) % records);
    f4assign(f[0], buf);
    std::snprintf(buf, sizeof buf, "PATIENT NUMBER %ld", (i * 31) % 50000);
    f4assign(f[1], buf);
    f4assign(f[2], "1200 EAST MAIN STREET, SUITE 400");
    f4assign(f[3], "SPRINGFIELD");
    f4assign(f[4], "IL");
    std::snprintf(buf, sizeof buf, "%05ld", 60000 + i % 3000);
    f4assign(f[5], buf);
    f4assignDouble(f[6], (i % 100000) * 1.25);
    f4assignInt(f[7], i % 97);
    std::snprintf(buf, sizeof buf, "2026%02ld%02ld", 1 + i % 12, 1 + i % 28);
    f4assign(f[8], buf);
    f4assign(f[9], i % 3 == 0 ? "T" : "F");
    f4assign(f[10], "ROUTINE OFFICE VISIT");
    if (i % 50 == 7) d4delete(d);
    if (d4writeLow(d, d4recNoLow(d), 0, 1) != 0) Die("write");
  }
  if (d4close(d) != 0) Die("close " + dbf);
  code4initUndo(c4);
  if (!xbase::CreateProductionIndex(env, dbf, kTags).ok()) Die("cannot index " + dbf);
}

void BuildClone(platform::Env& env, const std::string& dir, const std::string& table) {
  MakeDirs(env, dir);
  const std::string dbf = dir + table + ".dbf";
  if (!xbase::CreateTable(env, dbf, kNewFields).ok() ||
      !xbase::CreateProductionIndex(env, dbf, kTags).ok())
    Die("cannot create clone " + dbf);
}

// cp of the table's files in each directory, three times over: the floor.
double CpFloor(const std::vector<std::string>& dirs, const std::string& table,
               const std::string& scratch) {
  double total = 0;
  for (int round = 0; round < 3; ++round) {
    for (const std::string& d : dirs) {
      const std::string cmd = "cp '" + Posix(d) + table + ".dbf' '" + Posix(d) + table + ".mdx' '" +
                              Posix(scratch) + "'";
      auto t = std::chrono::steady_clock::now();
      if (std::system(cmd.c_str()) != 0) Die("cp failed");
      total += Seconds(t);
    }
  }
  return total;
}

// Time spent making data durable: SyncFile (fsync / FlushFileBuffers of
// backups, whole copies, the journal and the marker), SyncDirectory (the
// folders made, the journal's and marker's removal) and ReplaceFile (the
// rename with its directory fsync). With BENCH_NO_SYNC set, the flushes do
// nothing, for the time of the same update without them.
class FlushTimer : public platform::EnvWrapper {
 public:
  explicit FlushTimer(platform::Env& target)
      : EnvWrapper(target), skip_(std::getenv("BENCH_NO_SYNC") != nullptr) {}
  Status SyncFile(const std::string& path) override {
    ++syncs;
    if (skip_) return Status::OK();
    auto t = std::chrono::steady_clock::now();
    Status s = target().SyncFile(path);
    seconds += Seconds(t);
    return s;
  }
  Status ReplaceFile(const std::string& from, const std::string& to) override {
    auto t = std::chrono::steady_clock::now();
    Status s = target().ReplaceFile(from, to);
    seconds += Seconds(t);
    return s;
  }
  Status RenameOver(const std::string& from, const std::string& to) override {
    auto t = std::chrono::steady_clock::now();
    Status s = target().RenameOver(from, to);
    seconds += Seconds(t);
    return s;
  }
  Status SyncDirectory(const std::string& path) override {
    ++syncs;
    if (skip_) return Status::OK();
    auto t = std::chrono::steady_clock::now();
    Status s = target().SyncDirectory(path);
    seconds += Seconds(t);
    return s;
  }
  long syncs = 0;
  double seconds = 0;

 private:
  bool skip_;
};

double RunUpdate(platform::Env& env, const Directories& dirs, const CatalogueRow& row) {
  auto t = std::chrono::steady_clock::now();
  // Where the time goes: the moments the procedure reports.
  if (std::getenv("BENCH_STEPS")) {
    SetUpdateProgressSink([t](const UpdateProgress& p) {
      std::fprintf(stderr, "  %6.2f s  step %d  %s%s\n", Seconds(t), static_cast<int>(p.step),
                   p.claim_directory.c_str(), p.table.c_str());
    });
  }
  if (const CallStatus run = RunUpdatesForVersion(env, dirs, {1, 65, 0, 100}, {row}); !run.ok())
    Die("update failed: " + run.message() + " (" + run.cause_text() + ")");
  return Seconds(t);
}

}  // namespace

int main(int argc, char** argv) {
  morv::bench::ProgramName() = "bench_update";
  const long records = argc > 1 ? std::atol(argv[1]) : 1000000;
  const int archives = argc > 2 ? std::atoi(argv[2]) : 20;
  const long archive_records = argc > 3 ? std::atol(argv[3]) : 50000;
  std::string root = argc > 4 ? argv[4] : ".";
  for (char& c : root)
    if (c == '/') c = '\\';
  root = AppendTrailingBackslash(root) + "bench_update\\";
  platform::Env& real = platform::DefaultEnv();
  FlushTimer env(real);
  (void)std::system(("rm -rf '" + Posix(root) + "'").c_str());

  Directories dirs;
  dirs.ServerDirectory = root + "server\\";
  dirs.InstallDirectory = root + "install\\";
  dirs.DataDirectory = root + "data\\";
  dirs.PrivateDirectory = dirs.InstallDirectory + "private\\";
  dirs.UpdateDirectory = dirs.InstallDirectory + "update\\";
  dirs.BackupDirectory = dirs.UpdateDirectory + "backup\\";
  const std::string scratch = root + "cp\\";
  for (const std::string& d : {dirs.ServerDirectory, dirs.DataDirectory, dirs.PrivateDirectory,
                               dirs.BackupDirectory, scratch})
    MakeDirs(env, d);

  // ---- 1. single table
  auto t0 = std::chrono::steady_clock::now();
  BuildTable(env, dirs.DataDirectory, "bigtab", records);
  BuildClone(env, CloneDirectory(dirs, "updt0001"), "bigtab");
  const double build1 = Seconds(t0);
  const double floor1 = CpFloor({dirs.DataDirectory}, "bigtab", scratch);
  CatalogueRow single;
  single.number = 92;
  single.procedure = UpdateProcedure::SingleTable;
  single.tables = {"bigtab"};
  single.test_table = "bigtab";
  single.test.kind = NeededTestKind::FieldMissing;
  single.test.name = "C_NEW";
  single.clone_folder = "updt0001";
  const double update1 = RunUpdate(env, dirs, single);
  const long syncs1 = env.syncs;
  const double flush1 = env.seconds;

  // ---- 2. claim archive: the data directory and every archive
  t0 = std::chrono::steady_clock::now();
  BuildTable(env, dirs.DataDirectory, "bcclaim", archive_records);
  std::vector<std::string> claim_dirs = {dirs.DataDirectory};
  for (int a = 0; a < archives; ++a) {
    const std::string d =
        dirs.DataDirectory + (a % 2 ? "arch1500\\" : "archub92\\") + "a" + std::to_string(a) + "\\";
    MakeDirs(env, d);
    for (const char* ext : {".dbf", ".mdx"})
      if (!env.CopyFileOver(dirs.DataDirectory + "bcclaim" + ext, d + "bcclaim" + ext).ok())
        Die("cannot copy archive table");
    claim_dirs.push_back(d);
  }
  BuildClone(env, CloneDirectory(dirs, "updt0002"), "bcclaim");
  const double build2 = Seconds(t0);
  const double floor2 = CpFloor(claim_dirs, "bcclaim", scratch);
  CatalogueRow claim;
  claim.number = 136;
  claim.procedure = UpdateProcedure::ClaimArchive;
  claim.tables = {"bcclaim"};
  claim.memo_rule = MemoRule::MemoIfPresent;
  claim.list_table = "bcclaim.dbf";
  claim.test_table = "bcclaim";
  claim.test.kind = NeededTestKind::FieldMissing;
  claim.test.name = "C_NEW";
  claim.clone_folder = "updt0002";
  env.syncs = 0;
  env.seconds = 0;
  const double update2 = RunUpdate(env, dirs, claim);
  const long syncs2 = env.syncs;
  const double flush2 = env.seconds;

  const long peak = PeakKiB(real);
  std::printf(
      "| update | tables x records | build s | update s | 3x cp s | update / floor | peak MiB | "
      "flushes | flush s |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  std::printf(
      "| single table, 3 tags | 1 x %ld | %.2f | %.2f | %.2f | %.2f | %.1f | %ld | %.2f |\n",
      records, build1, update1, floor1, update1 / floor1, peak / 1024.0, syncs1, flush1);
  std::printf(
      "| claim archive, 3 tags | %d x %ld | %.2f | %.2f | %.2f | %.2f | %.1f | %ld | %.2f |\n",
      archives + 1, archive_records, build2, update2, floor2, update2 / floor2, peak / 1024.0,
      syncs2, flush2);
  (void)std::system(("rm -rf '" + Posix(root) + "'").c_str());
  return 0;
}
