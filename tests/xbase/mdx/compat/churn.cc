// Grows a production index one change at a time through the engine (no
// rebuild): appends, field changes written on moving, delete marks and
// recalls, over every kind of tag. The compatibility script then has an
// independent reader walk the result, so split, shrunk and refilled nodes
// are read by someone other than us.
// Stage 2 then empties most of the filtered and unique tags (freed leaves,
// a shrinking tree) and moves most keys of the others onto one value;
// stage 3 refills them (freed blocks reused).
// Usage: mdx_churn DIR STAGE   (writes DIR/churn.dbf and DIR/churn.mdx)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "platform/env.h"
#include "xbase/create.h"

using namespace morv;
using namespace morv::engine;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mdx_churn DIR STAGE\n");
    return 2;
  }
  const int stage = std::atoi(argv[2]);
  std::string dbf = std::string(argv[1]) + "/churn.dbf";
  platform::Env& env = platform::DefaultEnv();
  Status s = xbase::CreateTable(env, dbf,
                                {{"C_CLAIM", 'N', 10, 0},
                                 {"C_TYPE", 'C', 4, 0},
                                 {"C_NAME", 'C', 12, 0},
                                 {"C_AMT", 'N', 9, 2},
                                 {"C_DATE", 'D', 8, 0}});
  if (s.ok())
    s = xbase::CreateProductionIndex(
        env, dbf,
        {{"BY_TYPE", "STR(C_CLAIM,10)+C_TYPE", "", false, false},
         {"C_CLAIM", "C_CLAIM", "", false, false},
         {"C_AMT", "C_AMT", "", false, true},
         {"C_DATE", "C_DATE", ".NOT. DELETED()", false, false},
         {"NAME_D", "UPPER(C_NAME)", "", false, true},
         {"NAME_U", "C_NAME", "", true, false},
         {"NAME_UD", "C_NAME", "C_TYPE # 'FACC'", true, true},
         {"WIDE", "C_NAME+STR(C_CLAIM,10)+SPACE(78)", "", false, false}});
  if (!s.ok()) {
    std::fprintf(stderr, "%s\n", s.ToString().c_str());
    return 1;
  }
  CODE4* c4 = code4initP(env);
  code4autoOpen(c4, 0);
  code4accessMode(c4, 1);
  code4optimizeWrite(c4, -1);
  DATA4* d4 = d4open(c4, dbf.c_str());
  INDEX4* i4 = d4 ? i4open(d4, (std::string(argv[1]) + "/churn.mdx").c_str()) : nullptr;
  if (i4 == nullptr) {
    std::fprintf(stderr, "%s\n", code4lastErrorMessage(c4));
    return 1;
  }
  std::mt19937 rng(11);
  static const char* types[] = {"MSCP", "ATTC", "FACC", "REFL"};
  auto fill = [&](long claim) {
    char amt[16], date[16];
    long cents = static_cast<long>(rng() % 2000001) - 1000000;
    std::snprintf(amt, sizeof amt, "%.2f", cents / 100.0);
    if (rng() % 10 == 0)
      date[0] = 0;
    else
      std::snprintf(date, sizeof date, "%04u%02u%02u", static_cast<unsigned>(1990 + rng() % 40),
                    static_cast<unsigned>(1 + rng() % 12), static_cast<unsigned>(1 + rng() % 28));
    f4assignInt(d4field(d4, "C_CLAIM"), claim);
    f4assign(d4field(d4, "C_TYPE"), types[rng() % 4]);
    f4assign(d4field(d4, "C_NAME"), ("N" + std::to_string(rng() % 700)).c_str());
    f4assign(d4field(d4, "C_AMT"), amt);
    f4assign(d4field(d4, "C_DATE"), date);
  };
  int bad = 0;
  for (int i = 0; i < 4000 && !bad; ++i) {
    bad |= d4appendBlank(d4);
    fill(static_cast<long>(rng() % 100000));
    bad |= d4writeLow(d4, d4recNoLow(d4), 0, 1);
  }
  // Changes written on moving, delete marks and recalls, in random order.
  for (int i = 0; i < 6000 && !bad; ++i) {
    long r = 1 + static_cast<long>(rng() % 4000);
    bad |= d4go(d4, r);
    switch (rng() % 4) {
      case 0:
      case 1:
        fill(static_cast<long>(rng() % 100000));
        break;
      case 2:
        bad |= d4delete(d4);
        break;
      default:
        d4recall(d4);
        break;
    }
  }
  if (stage >= 2) {
    std::vector<long> order;
    for (long r = 1; r <= 4000; ++r) order.push_back(r);
    std::shuffle(order.begin(), order.end(), rng);
    for (size_t i = 0; i < order.size() - 20 && !bad; ++i) {
      bad |= d4go(d4, order[i]);
      bad |= d4delete(d4);
      f4assignInt(d4field(d4, "C_CLAIM"), 0);
      f4assign(d4field(d4, "C_NAME"), "SAME");
      f4assign(d4field(d4, "C_TYPE"), "FACC");
      f4assign(d4field(d4, "C_AMT"), "1.00");
    }
    if (stage >= 3)
      for (size_t i = 0; i < order.size() - 20 && !bad; ++i) {
        bad |= d4go(d4, order[i]);
        d4recall(d4);
        fill(static_cast<long>(rng() % 100000));
      }
  }
  if (bad != 0 || d4close(d4) != 0 || code4initUndo(c4) != 0) {
    std::fprintf(stderr, "engine call failed: %s\n", code4lastErrorMessage(c4));
    return 1;
  }
  return 0;
}
