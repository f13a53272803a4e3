// Table file sets: clearing, copying, the backup register with its
// "original\" folder, and the two restore forms, on small files whose
// contents name their version.
#include "updates/table_files.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/fault_env.h"
#include "scratch.h"
#include "status_matchers.h"
#include "update_faults.h"

namespace morv {
namespace {

using platform::FaultEnv;
using testing::kUpdateFaultOps;
using testing::kUpdateFaultOptions;

class TableFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::ScratchDirectory(
        env_, ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void Put(const std::string& rel, const std::string& text) {
    const std::string path = dir_ + rel;
    EXPECT_OK(testing::MakeFolders(env_, path.substr(0, path.find_last_of('\\')))) << path;
    std::unique_ptr<platform::File> f;
    ASSERT_OK(env_.OpenFile(path, platform::OpenMode::kCreate, platform::Share::kAll, &f));
    ASSERT_OK(f->Write(0, text.data(), text.size()));
    ASSERT_OK(f->Close());
  }
  // Every file below the scratch folder: "b\t.dbf=v1 ...".
  std::string Files() {
    std::string out;
    for (const auto& [path, bytes] : testing::TakeSnapshot(env_, dir_))
      out += (out.empty() ? "" : " ") + path + "=" + bytes;
    return out;
  }
  void PutSet(const std::string& dir, const std::string& version, bool memo) {
    Put(dir + "t.dbf", version);
    if (memo) Put(dir + "t.dbt", version);
    Put(dir + "t.mdx", version);
  }

  platform::Env& env_ = platform::DefaultEnv();
  std::string dir_;
};

TEST_F(TableFiles, ClearFollowsTheMemoRule) {
  EXPECT_OK(ClearTableFiles(env_, dir_ + "a", "t", MemoRule::NoMemo, nullptr));  // nothing there
  PutSet("a\\", "v", true);
  Put("a\\u.dbf", "other table");
  EXPECT_OK(ClearTableFiles(env_, dir_ + "a", "t", MemoRule::NoMemo, nullptr));
  EXPECT_EQ(Files(), "a\\t.dbt=v a\\u.dbf=other table");  // a NoMemo clear leaves the .dbt
  EXPECT_OK(ClearTableFiles(env_, dir_ + "a\\", "t", MemoRule::MemoIfPresent, nullptr));
  EXPECT_EQ(Files(), "a\\u.dbf=other table");
}

TEST_F(TableFiles, ClearFailsWhenAFileStays) {
  PutSet("a\\", "v", false);
  FaultEnv faulty(env_, kUpdateFaultOptions);
  faulty.FailIf([](uint32_t op, const std::string& p) {
    return op == platform::kFaultRemove && p.find("t.mdx") != std::string::npos;
  });
  const Status s = ClearTableFiles(faulty, dir_ + "a\\", "t", MemoRule::NoMemo, nullptr);
  EXPECT_EQ(s.message().rfind("deleting " + dir_ + "a\\t.mdx: ", 0), 0u) << s.message();
}

// One call replacing the same table three times, after an earlier call left
// both a plain and an "original\" backup.
TEST_F(TableFiles, RegisterKeepsThePreCallBackupInOriginal) {
  PutSet("b\\", "old plain", true);
  PutSet("b\\original\\", "old original", true);
  BackedUpTableRegister reg;

  ASSERT_OK(ClearTableFiles(env_, dir_ + "b\\", "t", MemoRule::MemoRequired, &reg));
  EXPECT_EQ(Files(), "");     // the first backup of the call discards both
  PutSet("b\\", "v0", true);  // backup of the pre-call state

  // Same table, same directory written in other letter case.
  ASSERT_OK(ClearTableFiles(env_, dir_ + "B\\", "t", MemoRule::MemoRequired, &reg));
  EXPECT_EQ(Files(), "b\\original\\t.dbf=v0 b\\original\\t.dbt=v0 b\\original\\t.mdx=v0");
  PutSet("b\\", "v1", true);

  ASSERT_OK(ClearTableFiles(env_, dir_ + "b\\", "t", MemoRule::MemoRequired, &reg));
  EXPECT_EQ(Files(), "b\\original\\t.dbf=v0 b\\original\\t.dbt=v0 b\\original\\t.mdx=v0");
  EXPECT_EQ(reg.size(), 1u);

  PutSet("live\\", "v2", true);
  EXPECT_TRUE(
      RestoreTableFiles(env_, dir_ + "b\\", dir_ + "live\\", "t", MemoRule::MemoRequired).empty());
  EXPECT_EQ(testing::TakeSnapshot(env_, dir_ + "live\\"),
            (testing::Snapshot{{"t.dbf", "v0"}, {"t.dbt", "v0"}, {"t.mdx", "v0"}}));
}

// A backup that cannot be kept whole in "original\" stays where it was, and
// no part copied stays in "original\": deleting the plain set next would
// lose the only copy of the state before the call. Every step of each
// file's whole copy (copy to the temporary name, flush, rename) is made to
// fail in turn.
TEST_F(TableFiles, FailedCopyIntoOriginalLeavesThePlainBackup) {
  for (uint32_t op : {platform::kFaultCopy, platform::kFaultSync, platform::kFaultReplace}) {
    for (const char* failing : {"t.dbf", "t.dbt", "t.mdx"}) {
      SCOPED_TRACE(std::string(platform::FaultOpName(op)) + " " + failing);
      SetUp();
      BackedUpTableRegister reg;
      reg.Add(dir_ + "b\\", "t");
      PutSet("b\\", "v0", true);
      platform::FaultEnv faulty(env_);
      faulty.SetPathFilter(std::string("original\\") + failing);
      faulty.FailNth(1, op);
      EXPECT_FALSE(ClearTableFiles(faulty, dir_ + "b\\", "t", MemoRule::MemoIfPresent, &reg).ok());
      EXPECT_EQ(faulty.faults_fired(), 1u);
      EXPECT_EQ(Files(), "b\\t.dbf=v0 b\\t.dbt=v0 b\\t.mdx=v0");
    }
  }
}

// The copy into "original\" ends with the ".dbf": a copied part that cannot
// be removed again after the ".dbf" failed is named in the cause, and
// without its ".dbf" that part is never taken for the pre-call state.
TEST_F(TableFiles, ARemovalThatFailsIsNamedInTheCause) {
  BackedUpTableRegister reg;
  reg.Add(dir_ + "b\\", "t");
  PutSet("b\\", "v0", false);
  platform::FaultEnv faulty(env_);
  faulty.SetPathFilter("original\\t.dbf");
  faulty.FailNth(1, platform::kFaultCopy);  // the .dbf into original\ fails
  FaultEnv back(faulty, kUpdateFaultOptions);
  back.FailIf([](uint32_t op, const std::string& p) {  // and the removal of the .mdx
    return op == platform::kFaultRemove && p.find("original\\t.mdx") != std::string::npos;
  });
  const Status s = ClearTableFiles(back, dir_ + "b\\", "t", MemoRule::NoMemo, &reg);
  const std::string& cause = s.message();
  EXPECT_EQ(cause.rfind("copying " + dir_ + "b\\t.dbf to " + dir_ + "b\\original\\t.dbf: ", 0), 0u)
      << cause;
  EXPECT_NE(cause.find("; then deleting " + dir_ + "b\\original\\t.mdx: "), std::string::npos)
      << cause;
  EXPECT_EQ(Files(), "b\\original\\t.mdx=v0 b\\t.dbf=v0 b\\t.mdx=v0");
  PutSet("live\\", "v1", false);
  EXPECT_TRUE(
      RestoreTableFiles(env_, dir_ + "b\\", dir_ + "live\\", "t", MemoRule::NoMemo).empty());
  EXPECT_EQ(testing::TakeSnapshot(env_, dir_ + "live\\"),
            (testing::Snapshot{{"t.dbf", "v0"}, {"t.mdx", "v0"}}));
}

TEST_F(TableFiles, StaleOriginalThatCannotBeDeletedFailsTheClear) {
  PutSet("b\\original\\", "earlier call", false);
  BackedUpTableRegister reg;
  FaultEnv faulty(env_, kUpdateFaultOptions);
  faulty.FailIf([](uint32_t op, const std::string& p) {
    return op == platform::kFaultRemove && p.find("original") != std::string::npos;
  });
  EXPECT_FALSE(ClearTableFiles(faulty, dir_ + "b\\", "t", MemoRule::NoMemo, &reg).ok());
}

TEST_F(TableFiles, CopyFollowsTheMemoRuleAndStopsAtTheFirstFailure) {
  PutSet("s\\", "v", false);
  EXPECT_OK(testing::MakeFolders(env_, dir_ + "d"));
  EXPECT_OK(CopyTableFiles(env_, dir_ + "s", dir_ + "d", "t", MemoRule::MemoIfPresent));
  EXPECT_EQ(testing::TakeSnapshot(env_, dir_ + "d\\").size(), 2u);
  SetUp();
  PutSet("s\\", "v", false);
  EXPECT_OK(testing::MakeFolders(env_, dir_ + "d"));
  EXPECT_FALSE(CopyTableFiles(env_, dir_ + "s\\", dir_ + "d\\", "t", MemoRule::MemoRequired).ok());
  EXPECT_EQ(testing::TakeSnapshot(env_, dir_ + "d\\"), (testing::Snapshot{{"t.dbf", "v"}}));
  EXPECT_FALSE(CopyTableFiles(env_, dir_ + "missing\\", dir_ + "d\\", "t", MemoRule::NoMemo).ok());
}

TEST_F(TableFiles, RestoreRemovesAMemoFileTheTableDidNotHave) {
  PutSet("b\\", "v0", false);    // backup of a MemoIfPresent table without memo
  PutSet("live\\", "v1", true);  // the replaced table brought a .dbt
  EXPECT_TRUE(
      RestoreTableFiles(env_, dir_ + "b", dir_ + "live", "t", MemoRule::MemoIfPresent).empty());
  EXPECT_EQ(testing::TakeSnapshot(env_, dir_ + "live\\"),
            (testing::Snapshot{{"t.dbf", "v0"}, {"t.mdx", "v0"}}));
  PutSet("live\\", "v1", true);
  EXPECT_OK(RestoreClaimTableFiles(env_, dir_ + "b", dir_ + "live", "t", MemoRule::MemoIfPresent));
  EXPECT_EQ(testing::TakeSnapshot(env_, dir_ + "live\\"),
            (testing::Snapshot{{"t.dbf", "v0"}, {"t.mdx", "v0"}}));
}

// A claim directory the journal names has a backup; one that is missing was
// lost, and the restore fails with the live table untouched.
TEST_F(TableFiles, ClaimRestoreFailsOnAMissingBackupAndReportsFailures) {
  PutSet("live\\", "v1", false);
  const Status lost =
      RestoreClaimTableFiles(env_, dir_ + "nobackup\\", dir_ + "live\\", "t", MemoRule::NoMemo);
  EXPECT_EQ(lost.message(), "the backup " + dir_ + "nobackup\\t.dbf of table t is missing");
  EXPECT_EQ(Files(), "live\\t.dbf=v1 live\\t.mdx=v1");
  Put("b\\t.dbf", "v0");  // no .mdx in the backup
  const Status no_index =
      RestoreClaimTableFiles(env_, dir_ + "b\\", dir_ + "live\\", "t", MemoRule::NoMemo);
  EXPECT_EQ(
      no_index.message().rfind("copying " + dir_ + "b\\t.mdx to " + dir_ + "live\\t.mdx: ", 0), 0u)
      << no_index.ToString();
  // The single-table form tries every file and tells why each that failed did.
  const std::vector<Status> failed =
      RestoreTableFiles(env_, dir_ + "b\\", dir_ + "live\\", "t", MemoRule::MemoRequired);
  EXPECT_EQ(testing::TakeSnapshot(env_, dir_ + "live\\"),
            (testing::Snapshot{{"t.dbf", "v0"}, {"t.mdx", "v1"}}));
  ASSERT_EQ(failed.size(), 2u);
  EXPECT_EQ(failed[0].message().rfind(
                "copying " + dir_ + "b\\t.dbt to " + dir_ + "live\\t.dbt: NotFound", 0),
            0u)
      << failed[0].ToString();
  EXPECT_EQ(failed[1].message().rfind(
                "copying " + dir_ + "b\\t.mdx to " + dir_ + "live\\t.mdx: NotFound", 0),
            0u)
      << failed[1].ToString();
}

TEST_F(TableFiles, PresentNeedsDataAndIndex) {
  Put("a\\t.dbf", "v");
  EXPECT_FALSE(TableFilesPresent(env_, dir_ + "a", "t").ok());
  Put("a\\t.mdx", "v");
  EXPECT_OK(TableFilesPresent(env_, dir_ + "a", "T"));
}

}  // namespace
}  // namespace morv
