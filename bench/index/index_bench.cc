// Rebuild and seek speed of the production index, and peak memory.
//
// Builds a table of RECORDS records (claim number N(10), type C(4), name
// C(10), amount N(10,2), date D) with a production index of three tags: a
// 14-character key "STR(CLAIM,10)+TYPE", a numeric key on AMOUNT and a date
// key on DATE. Then, in one run:
//  - d4reindex of the three tags through the engine (wall time);
//  - the peak resident memory so far (VmHWM), before anything else runs;
//  - the baseline: read the .dbf once and std::sort the same keys of every
//    record in memory (characters by bytes, numbers and dates as values);
//  - 100,000 d4seek calls on the character tag with random claim keys (a
//    seek reads the found record only when it is used);
//  - the same seeks each followed by reading a field of the found record
//    (f4str), which adds the read of that record from the .dbf;
//  - the same seeks in the tree alone (a freshly opened index, no record
//    read), to show where a seek's time goes.
// Prints one Markdown table row. Usage: bench_index [RECORDS] [WORK_DIR]
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/bench_support.h"
#include "engine/engine.h"
#include "platform/env.h"
#include "xbase/create.h"
#include "xbase/expr/expr.h"
#include "xbase/mdx/mdx_file.h"
#include "xbase/table.h"

using namespace morv;
using namespace morv::engine;

namespace {

using morv::bench::PeakKiB;
using morv::bench::Seconds;

using morv::bench::Die;

void Ok(const Status& s, const char* what) {
  if (!s.ok()) Die(std::string(what) + ": " + s.ToString());
}

}  // namespace

int main(int argc, char** argv) {
  morv::bench::ProgramName() = "bench_index";
  long records = argc > 1 ? std::atol(argv[1]) : 1000000;
  std::string dir = argc > 2 ? argv[2] : ".";
  if (!dir.empty() && dir.back() != '/') dir += '/';
  const std::string table_path = dir + "bench_index.dbf";
  platform::Env& env = platform::DefaultEnv();

  // ---- the table (not timed)
  Ok(xbase::CreateTable(env, table_path,
                        {{"CLAIM", 'N', 10, 0},
                         {"TYPE", 'C', 4, 0},
                         {"NAME", 'C', 10, 0},
                         {"AMOUNT", 'N', 10, 2},
                         {"DATE", 'D', 8, 0}}),
     "create table");
  std::mt19937 rng(1);
  const char* types[] = {"MSCP", "ATTC", "FACC", "REFL", "OPRC"};
  long claims = std::max(1L, records / 4);
  {
    std::unique_ptr<xbase::Table> t;
    Ok(xbase::Table::Open(env, table_path, xbase::TableOptions(), &t), "open table");
    std::vector<uint8_t> rec(t->schema().record_length);
    for (long i = 0; i < records; ++i) {
      char buf[64];
      std::snprintf(buf, sizeof buf, " %10ld%-4s%-10s%10.2f%04d%02d%02d",
                    static_cast<long>(rng() % claims), types[rng() % 5],
                    ("N" + std::to_string(rng() % 100000)).c_str(),
                    static_cast<double>(static_cast<int>(rng() % 2000000) - 1000000) / 100.0,
                    1950 + static_cast<int>(rng() % 75), 1 + static_cast<int>(rng() % 12),
                    1 + static_cast<int>(rng() % 28));
      std::memcpy(rec.data(), buf, rec.size());
      uint32_t recno;
      Ok(t->AppendRecord(rec.data(), &recno), "append");
    }
    Ok(t->Close(), "close table");
  }
  Ok(xbase::CreateProductionIndex(env, table_path,
                                  {{"BY_TYPE", "STR(CLAIM,10)+TYPE", "", false, false},
                                   {"AMOUNT", "AMOUNT", "", false, false},
                                   {"DATE", "DATE", "", false, false}}),
     "create index");

  // ---- reindex through the engine
  CODE4* c4 = code4initP(env);
  code4autoOpen(c4, 0);
  code4accessMode(c4, 1);
  DATA4* d4 = d4open(c4, table_path.c_str());
  if (d4 == nullptr) Die(code4lastErrorMessage(c4));
  INDEX4* i4 = i4open(d4, (dir + "bench_index.mdx").c_str());
  if (i4 == nullptr) Die(code4lastErrorMessage(c4));
  auto t0 = std::chrono::steady_clock::now();
  if (d4reindex(d4) != 0) Die(code4lastErrorMessage(c4));
  double reindex_s = Seconds(t0);
  long peak_kib = PeakKiB(env);

  // ---- seeks
  if (d4tagSelectP(d4, d4tag(d4, "BY_TYPE")) != 0) Die("select");
  std::vector<std::string> keys;
  for (int i = 0; i < 100000; ++i) {
    char k[32];
    std::snprintf(k, sizeof k, "%10ld%s", static_cast<long>(rng() % claims), types[rng() % 5]);
    keys.push_back(k);
  }
  long found = 0;
  auto t1 = std::chrono::steady_clock::now();
  for (const std::string& k : keys) {
    int rc = d4seek(d4, k.c_str());
    if (rc < 0) Die(code4lastErrorMessage(c4));
    found += rc == 0;
  }
  double seek_s = Seconds(t1);
  FIELD4* name = d4field(d4, "NAME");
  if (name == nullptr) Die(code4lastErrorMessage(c4));
  size_t checksum = 0;
  auto t4 = std::chrono::steady_clock::now();
  for (const std::string& k : keys) {
    int rc = d4seek(d4, k.c_str());
    if (rc < 0) Die(code4lastErrorMessage(c4));
    if (rc != r4eof) checksum += static_cast<unsigned char>(f4str(name)[0]);
  }
  double read_s = Seconds(t4);
  if (error4code(c4) < 0 || checksum == 0) Die(code4lastErrorMessage(c4));
  d4close(d4);
  code4initUndo(c4);

  // ---- the same seeks in the tree alone (no record read), for the split
  double tree_s = 0;
  {
    std::unique_ptr<xbase::Table> t;
    xbase::TableOptions ro;
    ro.read_only = true;
    Ok(xbase::Table::Open(env, table_path, ro, &t), "open table");
    std::unique_ptr<xbase::mdx::MdxFile> m;
    Ok(xbase::mdx::MdxFile::Open(env, dir + "bench_index.mdx", t->schema(), false, &m),
       "open index");
    xbase::mdx::Tag& tag = *m->FindTag("BY_TYPE");
    xbase::mdx::Cursor c;
    std::string key;
    bool partial;
    auto t3 = std::chrono::steady_clock::now();
    for (const std::string& k : keys) {
      Ok(tag.SeekKey(k, &key, &partial), "seek key");
      Ok(m->Seek(tag, key, partial, &c), "seek");
    }
    tree_s = Seconds(t3);
    Ok(m->Close(), "close index");
    Ok(t->Close(), "close table");
  }

  // ---- baseline: read the .dbf once and sort the same keys in memory
  auto t2 = std::chrono::steady_clock::now();
  {
    std::unique_ptr<xbase::Table> t;
    xbase::TableOptions ro;
    ro.read_only = true;
    Ok(xbase::Table::Open(env, table_path, ro, &t), "open table");
    const auto& f = t->schema().fields;
    std::vector<std::pair<std::array<char, 14>, uint32_t>> ck;
    std::vector<std::pair<double, uint32_t>> nk, dk;
    ck.reserve(static_cast<size_t>(records));
    nk.reserve(static_cast<size_t>(records));
    dk.reserve(static_cast<size_t>(records));
    Ok(t->ForEachRecord([&](const xbase::RecordView& r) -> Status {
      std::array<char, 14> c;
      std::memcpy(c.data(), r.bytes + f[0].offset, 10);
      std::memcpy(c.data() + 10, r.bytes + f[1].offset, 4);
      ck.emplace_back(c, r.recno);
      nk.emplace_back(xbase::expr::NumberFromText(r.field(f[3])), r.recno);
      dk.emplace_back(xbase::expr::JulianFromDtos(r.field(f[4])), r.recno);
      return Status::OK();
    }),
       "read");
    std::sort(ck.begin(), ck.end());
    std::sort(nk.begin(), nk.end());
    std::sort(dk.begin(), dk.end());
    Ok(t->Close(), "close");
  }
  double base_s = Seconds(t2);

  std::printf("| %ld | %.2f | %.2f | %.2f | %.0f | %.0f | %.0f | %ld of 100000 | %.1f |\n", records,
              reindex_s, base_s, reindex_s / base_s, 100000 / seek_s, 100000 / read_s,
              100000 / tree_s, found, peak_kib / 1024.0);
  (void)env.RemoveFile(table_path);
  (void)env.RemoveFile(dir + "bench_index.mdx");
  return 0;
}
