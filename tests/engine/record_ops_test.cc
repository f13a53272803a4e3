// The record side of the engine operations over in-memory files: create,
// open, navigate, append, assign, write (explicit and implicit), delete,
// pack, locks, pending errors, memo texts, and what reaches the files.
#include <gtest/gtest.h>

#include <string>

#include "engine/engine.h"
#include "platform/fault_env.h"
#include "status_matchers.h"
#include "support/mem_env.h"
#include "xbase/create.h"
#include "xbase/table.h"

namespace morv::engine {
namespace {

using morv::testing::MemEnv;
using xbase::FieldSpec;

class RecordOps : public ::testing::Test {
 protected:
  void SetUp() override {
    c4 = code4initP(env);
    code4autoOpen(c4, 0);
    code4accessMode(c4, 1);
    code4optimizeWrite(c4, -1);
  }
  void TearDown() override { EXPECT_EQ(code4initUndo(c4), 0); }

  void Create(const std::string& path, const std::vector<FieldSpec>& fields) {
    ASSERT_OK(xbase::CreateTable(env, path, fields));
  }
  DATA4* Open(const char* path) {
    DATA4* d = d4open(c4, path);
    EXPECT_NE(d, nullptr) << code4lastErrorMessage(c4);
    return d;
  }
  // Appends rows of (name, amount) and closes.
  void Fill(const char* path, const std::vector<std::pair<std::string, double>>& rows) {
    DATA4* d = Open(path);
    for (auto& [name, amount] : rows) {
      ASSERT_EQ(d4appendBlank(d), 0);
      f4assign(d4field(d, "NAME"), name.c_str());
      f4assignDouble(d4field(d, "AMOUNT"), amount);
      ASSERT_EQ(d4writeLow(d, d4recNoLow(d), 0, 1), 0);
    }
    ASSERT_EQ(d4close(d), 0);
  }
  std::vector<std::string> Names(const char* path) {
    std::vector<std::string> out;
    DATA4* d = Open(path);
    FIELD4* f = d4field(d, "NAME");
    for (int rc = d4top(d); rc == 0; rc = d4skip(d, 1)) {
      out.push_back(std::string(d4deleted(d) ? "*" : "") + f4str(f));
    }
    EXPECT_EQ(d4close(d), 0);
    return out;
  }

  MemEnv env;
  CODE4* c4 = nullptr;
  const std::vector<FieldSpec> kPeople = {{"NAME", 'C', 6, 0}, {"AMOUNT", 'N', 8, 2}};
};

TEST_F(RecordOps, EmptyTableGivesEofAndAppendedRecordsReadBack) {
  Create("C:\\T\\P.DBF", kPeople);
  DATA4* d = Open("C:\\T\\P.DBF");
  EXPECT_EQ(d4top(d), r4eof);
  EXPECT_EQ(d4recCount(d), 0);
  EXPECT_STREQ(d4alias(d), "P");
  ASSERT_EQ(d4close(d), 0);

  Fill("C:\\T\\P.DBF", {{"ann", 1.5}, {"bob", -20}, {"carola", 12345.678}});
  d = Open("C:\\T\\P.DBF");
  EXPECT_EQ(d4recCount(d), 3);
  FIELD4* name = d4field(d, "name");  // letter case ignored
  FIELD4* amount = d4field(d, "AMOUNT");
  ASSERT_EQ(d4top(d), 0);
  EXPECT_STREQ(f4str(name), "ann   ");
  EXPECT_STREQ(f4str(amount), "    1.50");
  ASSERT_EQ(d4skip(d, 1), 0);
  EXPECT_EQ(f4int(amount), -20);
  ASSERT_EQ(d4skip(d, 1), 0);
  double v = 0;
  EXPECT_EQ(f4double2(amount, &v), 0);
  EXPECT_DOUBLE_EQ(v, 12345.68);
  EXPECT_EQ(d4recNoLow(d), 3);
  EXPECT_EQ(d4skip(d, 1), r4eof);
  EXPECT_EQ(d4skip(d, 1), r4eof);
  EXPECT_EQ(d4bottom(d), 0);
  EXPECT_EQ(d4recNoLow(d), 3);
  EXPECT_EQ(d4skip(d, -5), r4bof);
  EXPECT_EQ(d4recNoLow(d), 1);
  EXPECT_EQ(d4go(d, 2), 0);
  EXPECT_STREQ(f4str(name), "bob   ");
  ASSERT_EQ(d4close(d), 0);

  // The file itself: count, date of the Env's clock, record bytes, 0x1A.
  auto& b = env.Bytes("C:\\T\\P.DBF");
  EXPECT_EQ(b[4], 3);
  EXPECT_EQ(b[1], 126);
  EXPECT_EQ(b[2], 12);
  EXPECT_EQ(b[3], 22);
  size_t hlen = b[8] | (b[9] << 8);
  ASSERT_EQ(b.size(), hlen + 3 * 15 + 1);
  EXPECT_EQ(std::string(b.begin() + hlen, b.begin() + hlen + 15), " ann       1.50");
  EXPECT_EQ(b.back(), 0x1A);
}

TEST_F(RecordOps, ChangedRecordIsWrittenWhenTheTableMovesOrCloses) {
  Create("P.DBF", kPeople);
  Fill("P.DBF", {{"a", 1}, {"b", 2}, {"c", 3}});
  DATA4* d = Open("P.DBF");
  FIELD4* name = d4field(d, "NAME");
  ASSERT_EQ(d4top(d), 0);
  f4assign(name, "moved");
  ASSERT_EQ(d4skip(d, 1), 0);         // implicit write of record 1
  f4assign(name, "longer than six");  // cut to the width
  ASSERT_EQ(d4close(d), 0);           // implicit write of record 2
  EXPECT_EQ(Names("P.DBF"), (std::vector<std::string>{"moved ", "longer", "c     "}));
}

TEST_F(RecordOps, WriteLowTakesTheRecordNumberAndRefusesOthers) {
  Create("P.DBF", kPeople);
  Fill("P.DBF", {{"a", 1}, {"b", 2}});
  DATA4* d = Open("P.DBF");
  ASSERT_EQ(d4top(d), 0);
  f4assign(d4field(d, "NAME"), "copy");
  EXPECT_EQ(d4writeLow(d, 2, 0, 1), 0);  // the buffer of record 1 written as record 2
  EXPECT_EQ(d4writeLow(d, 3, 0, 1), e4parm);
  EXPECT_EQ(code4errorCode(c4, 0), e4parm);
  EXPECT_EQ(d4writeLow(d, 0, 0, 1), e4parm);
  code4errorCode(c4, 0);
  EXPECT_EQ(d4go(d, 9), e4parm);
  code4errorCode(c4, 0);
  ASSERT_EQ(d4close(d), 0);  // record 1 still changed: written on close
  EXPECT_EQ(Names("P.DBF"), (std::vector<std::string>{"copy  ", "copy  "}));
}

TEST_F(RecordOps, DeleteRecallAndPack) {
  Create("P.DBF", kPeople);
  Fill("P.DBF", {{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}});
  DATA4* d = Open("P.DBF");
  ASSERT_EQ(d4go(d, 2), 0);
  ASSERT_EQ(d4delete(d), 0);
  EXPECT_NE(d4deleted(d), 0);
  ASSERT_EQ(d4go(d, 4), 0);
  ASSERT_EQ(d4delete(d), 0);
  ASSERT_EQ(d4go(d, 3), 0);
  ASSERT_EQ(d4delete(d), 0);
  ASSERT_EQ(d4recall(d), 0);
  ASSERT_EQ(d4close(d), 0);
  EXPECT_EQ(Names("P.DBF"), (std::vector<std::string>{"a     ", "*b     ", "c     ", "*d     "}));

  d = Open("P.DBF");
  ASSERT_EQ(d4pack(d), 0);
  EXPECT_EQ(d4recCount(d), 2);
  ASSERT_EQ(d4close(d), 0);
  EXPECT_EQ(Names("P.DBF"), (std::vector<std::string>{"a     ", "c     "}));
  auto& b = env.Bytes("P.DBF");
  size_t hlen = b[8] | (b[9] << 8);
  EXPECT_EQ(b.size(), hlen + 2 * 15 + 1);
  EXPECT_EQ(b.back(), 0x1A);
}

TEST_F(RecordOps, MissingFieldLeavesAPendingErrorUntilCleared) {
  Create("P.DBF", kPeople);
  Fill("P.DBF", {{"a", 1}});
  DATA4* d = Open("P.DBF");
  EXPECT_EQ(d4field(d, "NOPE"), nullptr);
  EXPECT_EQ(code4errorCode(c4, 0), e4fieldName);
  EXPECT_NE(std::string(code4lastErrorMessage(c4)).find("NOPE"), std::string::npos);
  EXPECT_NE(d4field(d, "NAME"), nullptr);

  EXPECT_EQ(d4field(d, "NOPE"), nullptr);
  EXPECT_EQ(d4top(d), e4fieldName);  // fails at once while pending
  code4errorCode(c4, 0);
  EXPECT_EQ(d4top(d), 0);
  EXPECT_EQ(d4numFields(d), 2);
  EXPECT_STREQ(f4name(d4fieldJ(d, 2)), "AMOUNT");
  EXPECT_EQ(f4type(d4fieldJ(d, 2)), 'N');
  EXPECT_EQ(f4len(d4fieldJ(d, 2)), 8u);
  EXPECT_EQ(f4decimals(d4fieldJ(d, 2)), 2);
  ASSERT_EQ(d4close(d), 0);
}

TEST_F(RecordOps, OpenFailuresNameTheFileAndCause) {
  EXPECT_EQ(d4open(c4, "MISSING.DBF"), nullptr);
  EXPECT_EQ(code4errorCode(c4, 0), e4open);
  EXPECT_NE(std::string(code4lastErrorMessage(c4)).find("MISSING.DBF"), std::string::npos);

  env.Put("EMPTY.DBF", {});
  EXPECT_EQ(d4open(c4, "EMPTY.DBF"), nullptr);
  EXPECT_EQ(code4errorCode(c4, 0), e4data);
  EXPECT_NE(std::string(code4lastErrorMessage(c4)).find("empty"), std::string::npos);
  EXPECT_STRNE(error4text(c4, e4data), error4text(c4, e4open));
}

TEST_F(RecordOps, DenyWriteRefusesASecondWriterAndRecordLocksConflict) {
  Create("P.DBF", kPeople);
  Fill("P.DBF", {{"a", 1}, {"b", 2}});
  DATA4* d = Open("P.DBF");
  EXPECT_EQ(d4open(c4, "P.DBF"), nullptr);
  EXPECT_EQ(code4errorCode(c4, 0), e4open);

  // A second context sharing the file (access mode 0) sees our record locks.
  CODE4* other = code4initP(env);
  code4accessMode(other, 0);
  ASSERT_EQ(d4close(d), 0);
  code4accessMode(c4, 0);
  d = Open("P.DBF");
  DATA4* o = d4open(other, "P.DBF");
  ASSERT_NE(o, nullptr) << code4lastErrorMessage(other);
  EXPECT_EQ(d4lockInternal(d, 1, 1, 1), 0);
  EXPECT_EQ(d4lockInternal(o, 1, 1, 1), r4locked);
  EXPECT_EQ(d4lockInternal(o, 2, 1, 1), 0);
  EXPECT_TRUE(env.NodeOf("P.DBF")->locked.count(4026531838ull - 1));
  EXPECT_EQ(d4unlock(d), 0);
  EXPECT_EQ(d4lockInternal(o, 1, 0, 1), 0);
  EXPECT_EQ(d4close(o), 0);
  EXPECT_EQ(code4initUndo(other), 0);
  EXPECT_EQ(d4close(d), 0);
}

// Record after record locked on a table opened with other writers denied:
// one lock of every record's byte, held until unlock, instead of a lock and
// a release per record; the changes made under it are kept. Another handle
// holding a record's byte leaves the per-record outcome: that record is
// refused, the others not.
TEST_F(RecordOps, DenyWriteLocksEveryRecordInOneCallWithPerRecordOutcomes) {
  Create("P.DBF", kPeople);
  Fill("P.DBF", {{"a", 1}, {"b", 2}, {"c", 3}});
  platform::FaultEnv counted(env);
  CODE4* c = code4initP(counted);
  code4accessMode(c, 1);
  DATA4* d = d4open(c, "P.DBF");
  ASSERT_NE(d, nullptr) << code4lastErrorMessage(c);
  std::unique_ptr<platform::File> other;
  ASSERT_OK(env.OpenFile("P.DBF", platform::OpenMode::kRead, platform::Share::kAll, &other));

  counted.FailNth(0, platform::kFaultLock);  // counts lock and unlock calls
  for (long rec = 1; rec <= 3; ++rec) {
    ASSERT_EQ(d4top(d), 0);
    ASSERT_EQ(rec > 1 ? d4skip(d, rec - 1) : 0, 0);
    ASSERT_EQ(d4lockInternal(d, static_cast<unsigned long>(rec), 1, 1), 0);
    f4assign(d4field(d, "NAME"), ("x" + std::to_string(rec)).c_str());
    if (rec == 2) {
      // Every record's byte is refused to others.
      for (uint64_t n = 1; n <= 3; ++n) {
        EXPECT_EQ(other->LockRange(xbase::kDbfRecordLockBase - n, 1).code(), Status::Code::kBusy);
      }
    }
  }
  EXPECT_EQ(counted.calls(), 1u);
  EXPECT_EQ(d4unlock(d), 0);
  EXPECT_EQ(counted.calls(), 2u);
  ASSERT_OK(other->LockRange(xbase::kDbfRecordLockBase - 2, 1));

  for (long rec = 1; rec <= 3; ++rec) {
    ASSERT_EQ(d4top(d), 0);
    ASSERT_EQ(rec > 1 ? d4skip(d, rec - 1) : 0, 0);
    EXPECT_EQ(d4lockInternal(d, static_cast<unsigned long>(rec), 1, 1), rec == 2 ? r4locked : 0);
  }
  EXPECT_EQ(d4close(d), 0);
  EXPECT_EQ(code4initUndo(c), 0);
  ASSERT_OK(other->Close());
  EXPECT_EQ(Names("P.DBF"), (std::vector<std::string>{"x1    ", "x2    ", "x3    "}));
}

TEST_F(RecordOps, AppendsAreBufferedNotWrittenOneByOne) {
  Create("P.DBF", kPeople);
  DATA4* d = Open("P.DBF");
  int before = env.writes;
  for (int i = 0; i < 10000; ++i) {
    ASSERT_EQ(d4appendBlank(d), 0);
    f4assignInt(d4field(d, "AMOUNT"), i);
    ASSERT_EQ(d4writeLow(d, d4recNoLow(d), 0, 1), 0);
  }
  ASSERT_EQ(d4close(d), 0);
  // 150,000 bytes of records in 256 KiB windows, plus the header.
  EXPECT_LT(env.writes - before, 10);
  d = Open("P.DBF");
  int reads = env.reads;
  long n = 0;
  for (int rc = d4top(d); rc == 0; rc = d4skip(d, 1)) n += f4int(d4field(d, "AMOUNT"));
  EXPECT_EQ(n, 10000L * 9999 / 2);
  EXPECT_LT(env.reads - reads, 10);
  ASSERT_EQ(d4close(d), 0);
}

// Records whose length does not divide a window, over several windows, and
// memo texts read in record order with some records passed over (as a copy
// passes over deleted ones): a window per read, however the records and
// texts fall on the windows' edges. Reads by record number at random stay
// small.
TEST_F(RecordOps, ScansAndMemoTextsInRecordOrderReadAWindowAtATime) {
  Create("S.DBF", {{"ID", 'N', 6, 0}, {"NAME", 'C', 123, 0}, {"NOTE", 'M', 10, 0}});
  auto text_of = [](int i) {
    return std::string(20 + (i * 37) % 1500, static_cast<char>('a' + i % 26));
  };
  const int kRecords = 6000;
  DATA4* d = Open("S.DBF");
  for (int i = 0; i < kRecords; ++i) {
    ASSERT_EQ(d4appendBlank(d), 0);
    f4assignInt(d4field(d, "ID"), i);
    ASSERT_EQ(f4memoAssign(d4field(d, "NOTE"), text_of(i).c_str()), 0);
    ASSERT_EQ(d4writeLow(d, d4recNoLow(d), 0, 1), 0);
  }
  ASSERT_EQ(d4close(d), 0);
  const size_t bytes = env.Bytes("S.DBF").size() + env.Bytes("S.DBT").size();
  ASSERT_GT(bytes, 12u * 256 * 1024) << "the files span many windows";

  d = Open("S.DBF");
  FIELD4* id = d4field(d, "ID");
  FIELD4* note = d4field(d, "NOTE");
  int reads = env.reads;
  int n = 0;
  for (int rc = d4top(d); rc == 0; rc = d4skip(d, 1), ++n) {
    ASSERT_EQ(f4int(id), n);
    if (n % 7 == 3) continue;  // passed over, text unread
    ASSERT_EQ(std::string(f4memoStr(note)), text_of(n)) << "record " << n + 1;
  }
  EXPECT_EQ(n, kRecords);
  EXPECT_LT(env.reads - reads, static_cast<int>(bytes / (256 * 1024)) + 10);

  reads = env.reads;
  long read_bytes = env.bytes_read;
  uint32_t r = 1;
  for (int i = 0; i < 500; ++i) {
    r = (r * 2654435761u) % kRecords + 1;
    ASSERT_EQ(d4go(d, r), 0);
    ASSERT_EQ(f4int(id), static_cast<int>(r) - 1);
  }
  EXPECT_LE(env.reads - reads, 500);
  EXPECT_LT(env.bytes_read - read_bytes, 500L * 1024) << "no window read for a random record";
  ASSERT_EQ(d4close(d), 0);
}

TEST_F(RecordOps, MemoTextsOfAnyLengthReuseTheirBlocksWhenTheyFit) {
  Create("M.DBF", {{"ID", 'N', 4, 0}, {"NOTE", 'M', 10, 0}});
  std::string big(1 << 20, 'x');
  for (size_t i = 0; i < big.size(); i += 1000) big[i] = '\n';
  DATA4* d = Open("M.DBF");
  FIELD4* note = d4field(d, "NOTE");
  const char* texts[] = {"short", "", nullptr};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(d4appendBlank(d), 0);
    f4assignInt(d4field(d, "ID"), i);
    if (texts[i] != nullptr) {
      ASSERT_EQ(f4memoAssign(note, texts[i]), 0);
    } else {
      ASSERT_EQ(f4memoAssignN(note, big.data(), static_cast<unsigned>(big.size())), 0);
    }
    ASSERT_EQ(d4writeLow(d, d4recNoLow(d), 0, 1), 0);
  }
  ASSERT_EQ(d4close(d), 0);
  size_t dbt_size = env.Bytes("M.DBT").size();
  EXPECT_EQ(dbt_size % 512, 0u);

  d = Open("M.DBF");
  note = d4field(d, "NOTE");
  ASSERT_EQ(d4top(d), 0);
  EXPECT_STREQ(f4memoStr(note), "short");
  ASSERT_EQ(d4skip(d, 1), 0);
  EXPECT_STREQ(f4memoStr(note), "");
  EXPECT_STREQ(f4str(note), "          ");
  ASSERT_EQ(d4skip(d, 1), 0);
  EXPECT_EQ(f4memoLen(note), big.size());
  EXPECT_EQ(std::string(f4memoStr(note)), big);
  // Shorter text: written over the old blocks, the file does not grow.
  ASSERT_EQ(f4memoAssign(note, "now short"), 0);
  ASSERT_EQ(d4top(d), 0);
  // Longer than its one block: goes to the end.
  std::string longer(600, 'y');
  ASSERT_EQ(f4memoAssign(note, longer.c_str()), 0);
  ASSERT_EQ(d4close(d), 0);
  EXPECT_EQ(env.Bytes("M.DBT").size(), dbt_size + 1024);

  d = Open("M.DBF");
  note = d4field(d, "NOTE");
  ASSERT_EQ(d4top(d), 0);
  EXPECT_EQ(std::string(f4memoStr(note)), longer);
  ASSERT_EQ(d4go(d, 3), 0);
  EXPECT_STREQ(f4memoStr(note), "now short");
  ASSERT_EQ(d4close(d), 0);
}

TEST_F(RecordOps, MemoPointerPastTheEndIsAnErrorResult) {
  Create("M.DBF", {{"NOTE", 'M', 10, 0}});
  DATA4* d = Open("M.DBF");
  ASSERT_EQ(d4appendBlank(d), 0);
  ASSERT_EQ(f4memoAssign(d4field(d, "NOTE"), "hello"), 0);
  ASSERT_EQ(d4close(d), 0);
  auto& b = env.Bytes("M.DBF");
  size_t hlen = b[8] | (b[9] << 8);
  std::memcpy(b.data() + hlen + 1, "    999999", 10);
  d = Open("M.DBF");
  ASSERT_EQ(d4top(d), 0);
  EXPECT_STREQ(f4memoStr(d4field(d, "NOTE")), "");
  EXPECT_EQ(code4errorCode(c4, 0), e4memo);
  EXPECT_NE(std::string(code4lastErrorMessage(c4)).find("past the end"), std::string::npos);
  // A length that runs past the end of the file.
  std::memcpy(b.data() + hlen + 1, "         1", 10);
  auto& m = env.Bytes("M.DBT");
  m[512 + 4] = 0xFF;
  m[512 + 5] = 0xFF;
  ASSERT_EQ(d4close(d), 0);
  d = Open("M.DBF");
  ASSERT_EQ(d4top(d), 0);
  EXPECT_STREQ(f4memoStr(d4field(d, "NOTE")), "");
  EXPECT_EQ(code4errorCode(c4, 0), e4memo);
  ASSERT_EQ(d4close(d), 0);
}

}  // namespace
}  // namespace morv::engine
