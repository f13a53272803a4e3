// Appends through the engine into an indexed table, the way a program adds
// rows: d4appendBlank, then the fields assigned and the record written.
//
// The same RECORDS appends run three times, each into a new table with two
// tags: with a unique tag on the filled-in key; with that unique tag and two
// records of one key already in the table (one of them left outside the
// tag); and with the tag not unique. A unique tag is the harder case: each
// appended blank record first holds the blank key, and when its key is
// filled in the tag must find out whether another record still has the
// blank key to take its place.
// Prints one Markdown table row. Usage: bench_append [RECORDS] [WORK_DIR]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/bench_support.h"
#include "engine/engine.h"
#include "platform/env.h"
#include "xbase/create.h"

using namespace morv;
using namespace morv::engine;

namespace {

using morv::bench::Seconds;

using morv::bench::Die;

double Run(platform::Env& env, const std::string& path, long records, bool unique, bool duplicate) {
  if (!xbase::CreateTable(env, path,
                          {{"ID", 'C', 12, 0}, {"CLAIM", 'N', 10, 0}, {"NAME", 'C', 20, 0}})
           .ok())
    Die("create table");
  if (!xbase::CreateProductionIndex(
           env, path, {{"ID", "ID", "", unique, false}, {"CLAIM", "CLAIM", "", false, false}})
           .ok())
    Die("create index");
  CODE4* c4 = code4initP(env);
  code4accessMode(c4, 1);
  DATA4* d4 = d4open(c4, path.c_str());
  if (d4 == nullptr) Die(code4lastErrorMessage(c4));
  FIELD4* id = d4field(d4, "ID");
  FIELD4* claim = d4field(d4, "CLAIM");
  FIELD4* name = d4field(d4, "NAME");
  for (int i = 0; duplicate && i < 2; ++i) {
    if (d4appendBlank(d4) != 0) Die(code4lastErrorMessage(c4));
    f4assign(id, "DUPLICATE");
  }
  auto t0 = std::chrono::steady_clock::now();
  for (long i = 0; i < records; ++i) {
    if (d4appendBlank(d4) != 0) Die(code4lastErrorMessage(c4));
    char buf[24];
    std::snprintf(buf, sizeof buf, "R%011ld", i);
    f4assign(id, buf);
    f4assignInt(claim, i % 1000);
    f4assign(name, "appended");
    if (d4writeLow(d4, d4recNoLow(d4), 0, 0) != 0) Die(code4lastErrorMessage(c4));
  }
  if (d4close(d4) != 0) Die(code4lastErrorMessage(c4));
  double s = Seconds(t0);
  code4initUndo(c4);
  (void)env.RemoveFile(path);
  (void)env.RemoveFile(path.substr(0, path.size() - 4) + ".mdx");
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  morv::bench::ProgramName() = "bench_append";
  long records = argc > 1 ? std::atol(argv[1]) : 20000;
  std::string dir = argc > 2 ? argv[2] : ".";
  if (!dir.empty() && dir.back() != '/') dir += '/';
  platform::Env& env = platform::DefaultEnv();
  double unique_s = Run(env, dir + "bench_append.dbf", records, true, false);
  double duplicate_s = Run(env, dir + "bench_append.dbf", records, true, true);
  double plain_s = Run(env, dir + "bench_append.dbf", records, false, false);
  std::printf("| %ld | %.2f | %.2f | %.2f | %.2f | %.0f |\n", records, unique_s, duplicate_s,
              plain_s, unique_s / plain_s, records / unique_s);
  return 0;
}
