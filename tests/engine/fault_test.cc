// Every file call of a table's life failing in turn (the SQLite-style
// loop): a failure must come back as an error result of some operation,
// never as success, and every file the engine opened must be closed again.
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "platform/fault_env.h"
#include "status_matchers.h"
#include "support/fault_loop.h"
#include "support/mem_env.h"
#include "xbase/create.h"
#include "xbase/memo_file.h"

namespace morv::engine {
namespace {

using morv::testing::MemEnv;

// Opens the table, changes a memo, appends, deletes, packs and closes;
// false when any step reported an error.
bool Work(platform::Env& env) {
  CODE4* c4 = code4initP(env);
  code4autoOpen(c4, 0);
  code4accessMode(c4, 1);
  bool ok = true;
  DATA4* d = d4open(c4, "T.DBF");
  if (d == nullptr) {
    ok = false;
  } else {
    FIELD4* name = d4field(d, "NAME");
    FIELD4* note = d4field(d, "NOTE");
    ok &= d4top(d) == 0;
    ok &= f4memoStr(note) != nullptr && code4errorCode(c4, 0) == 0;
    ok &= f4memoAssign(note, std::string(700, 'n').c_str()) == 0;
    ok &= d4skip(d, 1) == 0;
    ok &= d4delete(d) == 0;
    ok &= d4appendBlank(d) == 0;
    f4assign(name, "added");
    ok &= f4memoAssign(note, "new memo") == 0;
    ok &= d4writeLow(d, d4recNoLow(d), 0, 1) == 0;
    ok &= d4pack(d) == 0;
    ok &= d4unlock(d) == 0;
    ok &= d4close(d) == 0;
  }
  ok &= code4errorCode(c4, 0) == 0;
  ok &= code4initUndo(c4) == 0;
  return ok;
}

// Both memo layouts: the dBASE III one reads the old text to learn whether
// a new one fits its blocks.
class EngineFaults : public ::testing::TestWithParam<bool> {};

TEST_P(EngineFaults, EveryFailingFileCallIsReportedAndNoFileStaysOpen) {
  const bool dbase3 = GetParam();
  MemEnv base;
  ASSERT_OK(xbase::CreateTable(base, "T.DBF", {{"NAME", 'C', 8, 0}, {"NOTE", 'M', 10, 0}}));
  if (dbase3) {
    base.Bytes("T.DBF")[0] = 0x83;
    ASSERT_OK(xbase::MemoFile::Create(base, "T.DBT", xbase::MemoKind::kDbase3, "T"));
  }
  {
    CODE4* c4 = code4initP(base);
    DATA4* d = d4open(c4, "T.DBF");
    ASSERT_NE(d, nullptr);
    for (const char* n : {"one", "two", "three"}) {
      ASSERT_EQ(d4appendBlank(d), 0);
      f4assign(d4field(d, "NAME"), n);
      ASSERT_EQ(f4memoAssign(d4field(d, "NOTE"), n), 0);
    }
    ASSERT_EQ(d4close(d), 0);
    ASSERT_EQ(code4initUndo(c4), 0);
  }
  const std::vector<uint8_t> dbf = base.Bytes("T.DBF"), dbt = base.Bytes("T.DBT");

  const uint64_t n = testing::ForEachFailingOperation(100000, [&](uint64_t n) {
    MemEnv mem;
    mem.Put("T.DBF", dbf);
    mem.Put("T.DBT", dbt);
    platform::FaultEnv fe(mem);
    fe.FailNth(n, platform::kFaultAll, /*persistent=*/n % 2 == 0);
    bool ok = Work(fe);
    EXPECT_EQ(mem.NodeOf("T.DBF")->writers, 0) << "fault " << n << ": .dbf left open";
    EXPECT_EQ(mem.NodeOf("T.DBT")->writers, 0) << "fault " << n << ": .dbt left open";
    if (fe.faults_fired() == 0) {
      EXPECT_TRUE(ok) << "run without faults failed";
      [&] {
        MemEnv check;
        check.Put("T.DBF", mem.Bytes("T.DBF"));
        check.Put("T.DBT", mem.Bytes("T.DBT"));
        CODE4* c4 = code4initP(check);
        DATA4* d = d4open(c4, "T.DBF");
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d4recCount(d), 3);
        ASSERT_EQ(d4go(d, 3), 0);
        EXPECT_STREQ(f4str(d4field(d, "NAME")), "added   ");
        EXPECT_STREQ(f4memoStr(d4field(d, "NOTE")), "new memo");
        EXPECT_EQ(d4close(d), 0);
        code4initUndo(c4);
      }();
      return false;
    }
    EXPECT_FALSE(ok) << "fault " << n << " fired but every operation reported success";
    return true;
  });
  EXPECT_GT(n, 10u);
}

INSTANTIATE_TEST_SUITE_P(MemoLayouts, EngineFaults, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "DBaseIII" : "DBaseIV");
                         });

}  // namespace
}  // namespace morv::engine
