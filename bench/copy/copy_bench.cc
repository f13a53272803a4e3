// Benchmark of the common field copy: builds a table of N records of about
// 300 bytes (C, N, D, L fields), copies it field by field through the
// engine operations into a table of a slightly different structure (the
// loop of the common field copy: d4top/d4skip, d4deleted, d4appendBlank,
// f4assignField per mapped field, d4writeLow), and times `cp` of the same
// .dbf in the same run. Reports records per second, the copy's time over
// cp's, file calls per record and the peak memory (VmHWM).
//
// Usage: bench_copy [RECORDS (1000000)] [WORK_DIR (.)] [keep]
// With "keep" the tables stay in WORK_DIR, and a later run with "keep"
// copies the kept source again without building it (for profiling).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/bench_support.h"
#include "common/counting_env.h"
#include "engine/engine.h"
#include "platform/env.h"
#include "xbase/create.h"

namespace {

using morv::bench::PeakKiB;
using morv::bench::Seconds;

using namespace morv;
using namespace morv::engine;

void Check(bool ok, const char* what, CODE4* c4) {
  if (ok) return;
  std::fprintf(stderr, "bench_copy: %s failed: %s\n", what, c4 ? code4lastErrorMessage(c4) : "");
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  long records = argc > 1 ? std::atol(argv[1]) : 1000000;
  std::string dir = argc > 2 ? argv[2] : ".";
  if (!dir.empty() && dir.back() != '/') dir += '/';
  const std::string source = dir + "bench_source.dbf";
  const std::string target = dir + "bench_target.dbf";
  const std::string cp_copy = dir + "bench_cp.dbf";
  bench::CountingEnv env(platform::DefaultEnv());
  const bool keep = argc > 3 && std::string(argv[3]) == "keep";
  const bool reuse = keep && env.FileExists(source);

  // 10+40+60+30+2+10+12+8+8+1+60+50+8 = 299 bytes + the deletion flag.
  std::vector<xbase::FieldSpec> old_fields = {
      {"C_CLAIM", 'C', 10, 0},  {"C_NAME", 'C', 40, 0},  {"C_ADDR", 'C', 60, 0},
      {"C_CITY", 'C', 30, 0},   {"C_STATE", 'C', 2, 0},  {"C_ZIP", 'C', 10, 0},
      {"C_AMOUNT", 'N', 12, 2}, {"C_UNITS", 'N', 8, 0},  {"C_DATE", 'D', 8, 0},
      {"C_PAID", 'L', 1, 0},    {"C_NOTE1", 'C', 60, 0}, {"C_NOTE2", 'C', 50, 0},
      {"C_OLD", 'C', 8, 0}};
  // Dropped C_OLD, added C_NEW and C_FLAG, widened C_NAME, more decimals
  // for C_UNITS (a converted field), order changed.
  std::vector<xbase::FieldSpec> new_fields = {
      {"C_CLAIM", 'C', 10, 0}, {"C_NEW", 'C', 12, 0},    {"C_NAME", 'C', 45, 0},
      {"C_ADDR", 'C', 60, 0},  {"C_CITY", 'C', 30, 0},   {"C_STATE", 'C', 2, 0},
      {"C_ZIP", 'C', 10, 0},   {"C_AMOUNT", 'N', 12, 2}, {"C_UNITS", 'N', 10, 2},
      {"C_DATE", 'D', 8, 0},   {"C_PAID", 'L', 1, 0},    {"C_NOTE1", 'C', 60, 0},
      {"C_NOTE2", 'C', 50, 0}, {"C_FLAG", 'L', 1, 0}};
  if ((!reuse && !xbase::CreateTable(env, source, old_fields).ok()) ||
      !xbase::CreateTable(env, target, new_fields).ok()) {
    std::fprintf(stderr, "bench_copy: cannot create tables in %s\n", dir.c_str());
    return 1;
  }

  CODE4* c4 = code4initP(env);
  code4autoOpen(c4, 0);
  code4accessMode(c4, 1);
  code4optimizeWrite(c4, -1);

  // ---- build the source table
  auto t0 = std::chrono::steady_clock::now();
  DATA4* s = d4open(c4, source.c_str());
  if (reuse) records = 0;
  Check(s != nullptr, "open source", c4);
  FIELD4* f_claim = d4field(s, "C_CLAIM");
  FIELD4* f_name = d4field(s, "C_NAME");
  FIELD4* f_addr = d4field(s, "C_ADDR");
  FIELD4* f_city = d4field(s, "C_CITY");
  FIELD4* f_state = d4field(s, "C_STATE");
  FIELD4* f_zip = d4field(s, "C_ZIP");
  FIELD4* f_amount = d4field(s, "C_AMOUNT");
  FIELD4* f_units = d4field(s, "C_UNITS");
  FIELD4* f_date = d4field(s, "C_DATE");
  FIELD4* f_paid = d4field(s, "C_PAID");
  FIELD4* f_note1 = d4field(s, "C_NOTE1");
  char buf[64];
  for (long i = 0; i < records; ++i) {
    Check(d4appendBlank(s) == 0, "append to source", c4);
    std::snprintf(buf, sizeof buf, "%010ld", i);
    f4assign(f_claim, buf);
    std::snprintf(buf, sizeof buf, "PATIENT NUMBER %ld", i % 50000);
    f4assign(f_name, buf);
    f4assign(f_addr, "1200 EAST MAIN STREET, SUITE 400");
    f4assign(f_city, "SPRINGFIELD");
    f4assign(f_state, "IL");
    f4assign(f_zip, "62701-1234");
    f4assignDouble(f_amount, (i % 100000) * 1.25);
    f4assignInt(f_units, i % 97);
    std::snprintf(buf, sizeof buf, "2026%02ld%02ld", 1 + i % 12, 1 + i % 28);
    f4assign(f_date, buf);
    f4assign(f_paid, i % 3 == 0 ? "T" : "F");
    f4assign(f_note1, "ROUTINE OFFICE VISIT");
    if (i % 50 == 7) d4delete(s);
    Check(d4writeLow(s, d4recNoLow(s), 0, 1) == 0, "write source", c4);
  }
  if (reuse) records = d4recCount(s);
  Check(d4close(s) == 0, "close source", c4);
  double build_s = Seconds(t0);

  // ---- cp of the same .dbf (warm: the file was just written); the best
  // of three runs after a warm-up. The windows build has no cp: there the
  // floor is CopyFileA, through the Env.
  auto copy_once = [&] {
#ifdef MORV_BENCH_HAS_CP
    return std::system(("cp '" + source + "' '" + cp_copy + "'").c_str()) == 0;
#else
    return env.target().CopyFileOver(source, cp_copy).ok();
#endif
  };
  if (!copy_once()) return 1;
  double cp_s = 1e9;
  for (int i = 0; i < 3; ++i) {
    auto t1 = std::chrono::steady_clock::now();
    if (!copy_once()) return 1;
    double d = Seconds(t1);
    if (d < cp_s) cp_s = d;
  }

  // ---- the common field copy
  env.tally.Reset();
  auto t2 = std::chrono::steady_clock::now();
  s = d4open(c4, source.c_str());
  DATA4* t = d4open(c4, target.c_str());
  Check(s != nullptr && t != nullptr, "open for copy", c4);
  d4deferIndexMaintenance(t, 1);
  struct Pair {
    FIELD4* from;
    FIELD4* to;
    char type;
  };
  std::vector<Pair> map;
  for (int j = 1; j <= d4numFields(s); ++j) {
    FIELD4* from = d4fieldJ(s, j);
    FIELD4* to = d4field(t, f4name(from));
    if (to == nullptr) {
      code4errorCode(c4, 0);
      continue;
    }
    map.push_back({from, to, f4type(from)});
  }
  int rc = d4top(s);
  Check(rc == 0 || rc == r4eof, "top", c4);
  Check(d4top(t) == r4eof, "target top", c4);
  long copied = 0;
  while (rc == 0) {
    if (!d4deleted(s)) {
      Check(d4appendBlank(t) == 0, "append", c4);
      for (const Pair& p : map) {
        if (p.type == 'M')
          f4memoAssign(p.to, f4memoStr(p.from));
        else
          f4assignField(p.to, p.from);
      }
      Check(d4writeLow(t, d4recNoLow(t), 0, 1) == 0, "write", c4);
      ++copied;
    }
    rc = d4skip(s, 1);
  }
  Check(rc == r4eof, "skip", c4);
  Check(d4reindex(t) == 0, "reindex", c4);
  d4unlock(s);
  d4close(s);
  d4unlock(t);
  Check(d4close(t) == 0, "close target", c4);
  double copy_s = Seconds(t2);
  const uint64_t calls = env.tally.file_calls();
  code4initUndo(c4);
  long peak = PeakKiB(platform::DefaultEnv());

  std::printf(
      "| records | record bytes | build s | copy s | records/s | cp s | copy / cp | file calls / "
      "record | peak MiB |\n");
  std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  std::printf("| %ld | 300 | %.2f | %.2f | %.0f | %.3f | %.1f | %.4f | %.1f |\n", records, build_s,
              copy_s, copy_s > 0 ? records / copy_s : 0.0, cp_s, cp_s > 0 ? copy_s / cp_s : 0.0,
              records > 0 ? static_cast<double>(calls) / records : 0.0, peak / 1024.0);
  std::printf("(copied %ld live records of %ld; source %s)\n", copied, records, source.c_str());
  if (!keep) (void)env.RemoveFile(source);
  (void)env.RemoveFile(target);
  (void)env.RemoveFile(cp_copy);
  return 0;
}
