// Every file call of an indexed table's life failing in turn (the SQLite
// style loop): open with its index, seek, append, change, delete, reindex,
// pack, close. A failure must come back as an error result of some
// operation, never as success; every file opened is closed again and no
// temporary file is left; the run without faults leaves a consistent index.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine/engine.h"
#include "platform/fault_env.h"
#include "status_matchers.h"
#include "support/fault_loop.h"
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

// T.DBF with `records` records (KEY "K0000"..., NUM n % 7; with `memo`, a
// memo field TXT holding the key in records 3 and 31) and its index T.MDX.
void MakeIndexedTable(MemEnv& base, int records = 300, bool memo = false) {
  std::vector<xbase::FieldSpec> fields = {{"KEY", 'C', 6, 0}, {"NUM", 'N', 6, 0}};
  if (memo) fields.push_back({"TXT", 'M', 10, 0});
  ASSERT_OK(xbase::CreateTable(base, "T.DBF", fields));
  {
    CODE4* c4 = code4initP(base);
    DATA4* d = d4open(c4, "T.DBF");
    ASSERT_NE(d, nullptr);
    for (int n = 0; n < records; ++n) {
      char k[8];
      std::snprintf(k, sizeof k, "K%04d", n);
      ASSERT_EQ(d4appendBlank(d), 0);
      f4assign(d4field(d, "KEY"), k);
      f4assignInt(d4field(d, "NUM"), n % 7);
      if (memo && (n == 2 || n == 30)) {
        ASSERT_EQ(f4memoAssign(d4field(d, "TXT"), k), 0);
      }
    }
    ASSERT_EQ(d4close(d), 0);
    ASSERT_EQ(code4initUndo(c4), 0);
  }
  ASSERT_OK(xbase::CreateProductionIndex(
      base, "T.DBF",
      {{"BY_KEY", "KEY", "", false, false}, {"BY_NUM", "NUM", ".NOT. DELETED()", false, false}}));
}

// T.DBF opened through env with other writers denied, T.MDX with it, and
// BY_KEY selected.
DATA4* OpenByKey(CODE4* c4) {
  code4autoOpen(c4, 0);
  code4accessMode(c4, 1);
  DATA4* d = d4open(c4, "T.DBF");
  if (d == nullptr || i4open(d, "T.MDX") == nullptr || d4tagSelectP(d, d4tag(d, "BY_KEY")) != 0)
    return nullptr;
  return d;
}

TEST(IndexFaults, EveryFailingFileCallIsReportedAndNoFileStaysOpen) {
  MemEnv base;
  MakeIndexedTable(base);
  const std::vector<uint8_t> dbf = base.Bytes("T.DBF"), mdx = base.Bytes("T.MDX");

  const uint64_t n = testing::ForEachFailingOperation(100000, [&](uint64_t n) {
    MemEnv mem;
    mem.Put("T.DBF", dbf);
    mem.Put("T.MDX", mdx);
    platform::FaultEnv fe(mem);
    fe.FailNth(n, platform::kFaultAll, /*persistent=*/n % 2 == 0);
    bool ok = Work(fe);
    EXPECT_EQ(mem.NodeOf("T.DBF")->writers, 0) << "fault " << n << ": .dbf left open";
    if (mem.FileExists("T.MDX")) {
      EXPECT_EQ(mem.NodeOf("T.MDX")->writers, 0) << "fault " << n << ": .mdx left open";
    }
    // After a single failure the clean-up works: no half-built index or
    // sort run is left.
    if (n % 2 == 1) {
      for (const char* left : {"T.MDX.new", "T.MDX.new.0.0.run"})
        EXPECT_FALSE(mem.FileExists(left)) << "fault " << n << ": " << left << " left behind";
    }
    if (fe.faults_fired() == 0) {
      EXPECT_TRUE(ok) << "run without faults failed";
      if (!ok) return false;
      [&] {
        std::unique_ptr<xbase::Table> t;
        xbase::TableOptions ro;
        ro.read_only = true;
        ASSERT_OK(xbase::Table::Open(mem, "T.DBF", ro, &t));
        std::unique_ptr<xbase::mdx::MdxFile> m;
        ASSERT_OK(xbase::mdx::MdxFile::Open(mem, "T.MDX", t->schema(), false, &m));
        std::vector<std::string> problems;
        ASSERT_OK(m->Check(*t, &problems));
        EXPECT_TRUE(problems.empty()) << problems[0];
        EXPECT_EQ(t->record_count(), 339u);
      }();
      return false;
    }
    EXPECT_FALSE(ok) << "fault " << n << " fired but every operation reported success";
    return true;
  });
  EXPECT_GT(n, 20u);
}

// An index rebuilt in place: when the new file cannot take the old one's
// name, the old index stays under it as it was, and the new one is gone.
TEST(IndexFaults, AReplacedIndexThatCannotTakeTheOldOnesPlaceLeavesIt) {
  MemEnv base;
  MakeIndexedTable(base, 50);
  const std::vector<uint8_t> mdx = base.Bytes("T.MDX");
  const std::vector<xbase::TagSpec> tags = {{"BY_KEY", "KEY", "", false, false}};
  MemEnv mem;
  mem.Put("T.DBF", base.Bytes("T.DBF"));
  mem.Put("T.MDX", mdx);
  platform::FaultEnv fe(mem);
  fe.FailNth(1, platform::kFaultRenameOver);
  Status s = xbase::CreateProductionIndex(fe, "T.DBF", tags);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(fe.faults_fired(), 1u);
  EXPECT_EQ(mem.Bytes("T.MDX"), mdx);
  EXPECT_FALSE(mem.FileExists("T.MDX.new"));
}

// A seek leaves the found record to be read when first used. When that read
// fails, the error must still reach the caller: the accessor gives a blank
// value of the field's width, the error stays pending for every later call,
// nothing is assigned or written over the unread record, and once the error
// is cleared the record reads as it is.
TEST(IndexFaults, AFailedReadOfASoughtRecordIsPendingAndWritesNothing) {
  MemEnv mem;
  MakeIndexedTable(mem, 30000);  // larger than the read-ahead window
  const std::vector<uint8_t> dbf = mem.Bytes("T.DBF");
  platform::FaultEnv fe(mem);
  fe.SetPathFilter("T.DBF");
  CODE4* c4 = code4initP(fe);
  DATA4* d = OpenByKey(c4);
  ASSERT_NE(d, nullptr) << code4lastErrorMessage(c4);
  FIELD4* key = d4field(d, "KEY");
  FIELD4* num = d4field(d, "NUM");
  fe.FailNth(1, platform::kFaultRead, /*persistent=*/true);
  ASSERT_EQ(d4seek(d, "K25123"), 0);  // the tree alone answers
  EXPECT_EQ(fe.faults_fired(), 0u);
  EXPECT_EQ(d4recNoLow(d), 25124);
  EXPECT_EQ(std::string(f4str(num)), "      ");
  EXPECT_EQ(error4code(c4), e4read);
  double value = 1;
  EXPECT_EQ(f4double2(num, &value), e4read);
  EXPECT_EQ(value, 0);
  f4assign(key, "LOST");
  EXPECT_EQ(d4writeLow(d, 25124, 0, 0), e4read);
  EXPECT_EQ(d4seekNext(d, "K25123"), e4read);
  EXPECT_EQ(d4skip(d, 1), e4read);
  // Cleared, the same record is read on its next use; a write then changes
  // only what was assigned.
  fe.Disarm();
  code4errorCode(c4, 0);
  EXPECT_EQ(std::string(f4str(key)), "K25123");
  EXPECT_EQ(f4int(num), 25123 % 7);
  ASSERT_EQ(d4seek(d, "K28000"), 0);
  f4assignInt(num, 99);
  ASSERT_EQ(d4close(d), 0);
  EXPECT_EQ(code4initUndo(c4), 0);
  std::vector<uint8_t> want = dbf;
  const std::vector<uint8_t>& got = mem.Bytes("T.DBF");
  ASSERT_EQ(got.size(), want.size());
  std::copy(got.begin() + 1, got.begin() + 4, want.begin() + 1);  // date of last change
  const size_t at = 32 * 3 + 1 + 28000 * 13 + 1 + 6;              // header, record 28001, NUM
  std::memcpy(want.data() + at, "    99", 6);
  EXPECT_EQ(got, want);
}

// An append that fails leaves the table on the record it was on, and that
// record (found by a seek and never read, or read and then blanked for the
// append) must be read again before it is next changed: a write after the
// error is cleared changes what was assigned and nothing else, here or in
// another record's memo.
TEST(IndexFaults, AFailedAppendLeavesTheCurrentRecordToBeReadAgain) {
  MemEnv base;
  MakeIndexedTable(base, 20000, /*memo=*/true);  // larger than the write-back window
  for (bool by_seek : {true, false}) {
    SCOPED_TRACE(by_seek ? "found by a seek" : "gone to");
    MemEnv mem;
    for (const char* f : {"T.DBF", "T.DBT", "T.MDX"}) mem.Put(f, base.Bytes(f));
    platform::FaultEnv fe(mem);
    fe.SetPathFilter("T.DBF");
    CODE4* c4 = code4initP(fe);
    DATA4* d = OpenByKey(c4);
    ASSERT_NE(d, nullptr) << code4lastErrorMessage(c4);
    ASSERT_EQ(d4go(d, 3), 0);
    f4assignInt(d4field(d, "NUM"), 777);
    ASSERT_EQ(d4writeLow(d, 3, 0, 0), 0);  // waits in a window
    ASSERT_EQ(d4go(d, 15000), 0);
    f4assignInt(d4field(d, "NUM"), 555);
    ASSERT_EQ(d4writeLow(d, 15000, 0, 0), 0);  // waits in the other
    ASSERT_EQ(by_seek ? d4seek(d, "K0030") : d4go(d, 31), 0);
    fe.FailNth(1, platform::kFaultWrite, /*persistent=*/true);
    EXPECT_EQ(d4appendBlank(d), e4write);  // neither window could move
    fe.Disarm();
    code4errorCode(c4, 0);
    EXPECT_EQ(d4recNoLow(d), 31);
    ASSERT_EQ(f4memoAssign(d4field(d, "TXT"), "changed"), 0);
    ASSERT_EQ(d4writeLow(d, 31, 0, 0), 0);
    ASSERT_EQ(d4close(d), 0);
    ASSERT_EQ(code4initUndo(c4), 0);

    c4 = code4initP(mem);
    d = d4open(c4, "T.DBF");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d4recCount(d), 20000);
    struct Want {
      long recno;
      const char *key, *num, *memo;
    };
    for (const Want& w :
         {Want{3, "K0002 ", "   777", "K0002"}, Want{31, "K0030 ", "     2", "changed"},
          Want{15000, "K14999", "   555", ""}}) {
      ASSERT_EQ(d4go(d, w.recno), 0);
      EXPECT_STREQ(f4str(d4field(d, "KEY")), w.key) << w.recno;
      EXPECT_STREQ(f4str(d4field(d, "NUM")), w.num) << w.recno;
      EXPECT_STREQ(f4memoStr(d4field(d, "TXT")), w.memo) << w.recno;
    }
    ASSERT_EQ(d4tagSelectP(d, d4tag(d, "BY_KEY")), 0);
    EXPECT_EQ(d4seek(d, "K0030"), 0);
    EXPECT_EQ(d4recNoLow(d), 31);
    EXPECT_EQ(code4errorCode(c4, 0), 0);
    EXPECT_EQ(code4initUndo(c4), 0);
  }
}

}  // namespace
}  // namespace morv::engine
