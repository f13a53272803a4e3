// Every file call of an indexed table's life failing in turn (the SQLite
// style loop): open with its index, seek, append, change, delete, reindex,
// pack, close. A failure must come back as an error result of some
// operation, never as success; every file opened is closed again and no
// temporary file is left; the run without faults leaves a consistent index.
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "platform/fault_env.h"
#include "support/mem_env.h"
#include "xbase/create.h"
#include "xbase/mdx/mdx_file.h"
#include "xbase/table.h"

namespace morv::engine {
namespace {

using morv::testing::MemEnv;

bool Work(platform::Env& env) {
  CODE4* c4 = code4initP(env);
  code4autoOpen(c4, 0);
  code4accessMode(c4, 1);
  bool ok = true;
  DATA4* d = d4open(c4, "T.DBF");
  INDEX4* i = d == nullptr ? nullptr : i4open(d, "T.MDX");
  if (i == nullptr) {
    ok = false;
  } else {
    ok &= d4tagSelectP(d, d4tag(d, "BY_KEY")) == 0;
    ok &= d4seek(d, "K0005") == 0;
    for (int n = 0; n < 40 && ok; ++n) {
      ok &= d4appendBlank(d) == 0;
      f4assign(d4field(d, "KEY"), ("N" + std::to_string(n)).c_str());
      f4assignInt(d4field(d, "NUM"), n);
      ok &= d4writeLow(d, d4recNoLow(d), 0, 1) == 0;
    }
    ok &= d4seek(d, "K0003") == 0;
    f4assign(d4field(d, "KEY"), "ZZZ");
    ok &= d4tagSelectP(d, nullptr) == 0;
    ok &= d4skip(d, 1) == 0;  // the implicit write moves the key
    ok &= d4delete(d) == 0;
    ok &= d4reindex(d) == 0;
    ok &= d4pack(d) == 0;
    ok &= d4seek(d, "N3") == 0;
    ok &= i4close(i) == 0;
  }
  if (d != nullptr) ok &= d4close(d) == 0;
  ok &= code4errorCode(c4, 0) == 0;
  ok &= code4initUndo(c4) == 0;
  return ok;
}

TEST(IndexFaults, EveryFailingFileCallIsReportedAndNoFileStaysOpen) {
  MemEnv base;
  ASSERT_TRUE(xbase::CreateTable(base, "T.DBF", {{"KEY", 'C', 6, 0}, {"NUM", 'N', 6, 0}}).ok());
  {
    CODE4* c4 = code4initP(base);
    DATA4* d = d4open(c4, "T.DBF");
    ASSERT_NE(d, nullptr);
    for (int n = 0; n < 300; ++n) {
      char k[8];
      std::snprintf(k, sizeof k, "K%04d", n);
      ASSERT_EQ(d4appendBlank(d), 0);
      f4assign(d4field(d, "KEY"), k);
      f4assignInt(d4field(d, "NUM"), n % 7);
    }
    ASSERT_EQ(d4close(d), 0);
    ASSERT_EQ(code4initUndo(c4), 0);
  }
  ASSERT_TRUE(xbase::CreateProductionIndex(base, "T.DBF", {{"BY_KEY", "KEY", "", false, false},
                                                           {"BY_NUM", "NUM", ".NOT. DELETED()", false, false}})
                  .ok());
  const std::vector<uint8_t> dbf = base.Bytes("T.DBF"), mdx = base.Bytes("T.MDX");

  uint64_t n = 1;
  for (;; ++n) {
    MemEnv mem;
    mem.Put("T.DBF", dbf);
    mem.Put("T.MDX", mdx);
    platform::FaultEnv fe(mem);
    fe.FailNth(n, platform::kFaultAll, /*persistent=*/n % 2 == 0);
    bool ok = Work(fe);
    EXPECT_EQ(mem.NodeOf("T.DBF")->writers, 0) << "fault " << n << ": .dbf left open";
    if (mem.FileExists("T.MDX")) EXPECT_EQ(mem.NodeOf("T.MDX")->writers, 0) << "fault " << n << ": .mdx left open";
    // After a single failure the clean-up works: no half-built index or
    // sort run is left; the old index's copy stays only when removing it
    // was the call that failed (reported).
    if (n % 2 == 1) {
      for (const char* left : {"T.MDX.new", "T.MDX.new.0.0.run"})
        EXPECT_FALSE(mem.FileExists(left)) << "fault " << n << ": " << left << " left behind";
    }
    if (mem.FileExists("T.MDX.old")) EXPECT_FALSE(ok) << "fault " << n << ": T.MDX.old left unreported";
    if (fe.faults_fired() == 0) {
      ASSERT_TRUE(ok) << "run without faults failed";
      std::unique_ptr<xbase::Table> t;
      xbase::TableOptions ro;
      ro.read_only = true;
      ASSERT_TRUE(xbase::Table::Open(mem, "T.DBF", ro, &t).ok());
      std::unique_ptr<xbase::mdx::MdxFile> m;
      ASSERT_TRUE(xbase::mdx::MdxFile::Open(mem, "T.MDX", t->schema(), false, &m).ok());
      std::vector<std::string> problems;
      ASSERT_TRUE(m->Check(*t, &problems).ok());
      EXPECT_TRUE(problems.empty()) << problems[0];
      EXPECT_EQ(t->record_count(), 339u);
      break;
    }
    EXPECT_FALSE(ok) << "fault " << n << " fired but every operation reported success";
  }
  EXPECT_GT(n, 20u);
}

}  // namespace
}  // namespace morv::engine
