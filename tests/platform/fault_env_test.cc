// FaultEnv: the countdown (once and persistent), the picked call, the
// operation mask, the path filter, the counters, faults of calls on open
// files, and the options (torn copies, unlocks spared).
#include "platform/fault_env.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "scratch_folder.h"
#include "status_matchers.h"

namespace morv::platform {
namespace {

using Code = Status::Code;

// A scratch directory with two small files, made through the real Env.
class FaultEnvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Env& env = DefaultEnv();
    dir_ = morv::testing::ScratchFolder(
        env, "platform_fault", ::testing::UnitTest::GetInstance()->current_test_info()->name());
    dir_.pop_back();  // the cases append "\name"
    a_ = dir_ + "\\Table.DBF";
    b_ = dir_ + "\\memo.dbt";
    for (const std::string& p : {a_, b_}) {
      std::unique_ptr<File> f;
      ASSERT_OK(env.OpenFile(p, OpenMode::kCreate, Share::kAll, &f));
      ASSERT_OK(f->Write(0, "0123456789", 10));
    }
  }
  // Opens, reads, writes and closes a file: four operations.
  Status Touch(Env& env, const std::string& p) {
    std::unique_ptr<File> f;
    MORV_RETURN_IF_ERROR(env.OpenFile(p, OpenMode::kReadWrite, Share::kAll, &f));
    char buf[4];
    size_t got = 0;
    MORV_RETURN_IF_ERROR(f->Read(0, buf, 4, &got));
    MORV_RETURN_IF_ERROR(f->Write(0, "abcd", 4));
    return f->Close();
  }
  std::string dir_, a_, b_;
};

TEST_F(FaultEnvTest, UnarmedForwardsEverythingAndCountsNothing) {
  FaultEnv fe(DefaultEnv());
  EXPECT_OK(Touch(fe, a_));
  EXPECT_TRUE(fe.FileExists(a_));
  EXPECT_EQ(fe.calls(), 0u);
  EXPECT_EQ(fe.faults_fired(), 0u);
}

TEST_F(FaultEnvTest, FailsTheNthCallOnceOrFromThenOn) {
  // open, read, write, close: the n-th fails and the result says which.
  const char* kWhich[] = {"open", "read", "write", "close"};
  for (bool persistent : {false, true}) {
    for (uint64_t n = 1; n <= 5; ++n) {
      SCOPED_TRACE(::testing::Message() << "n=" << n << " persistent=" << persistent);
      FaultEnv fe(DefaultEnv());
      fe.FailNth(n, kFaultAll, persistent);
      Status s = Touch(fe, a_);
      if (n <= 4) {
        EXPECT_EQ(s.code(), Code::kIoError);
        EXPECT_NE(s.message().find(std::string("injected fault (") + kWhich[n - 1] + ")"),
                  std::string::npos)
            << s.ToString();
        EXPECT_NE(s.message().find(a_), std::string::npos) << "names the path";
        EXPECT_EQ(fe.faults_fired(), 1u);
        EXPECT_EQ(fe.calls(), n);
        // Afterwards: a one-off fault is gone, a persistent one stays.
        EXPECT_EQ(Touch(fe, a_).ok(), !persistent);
        EXPECT_EQ(fe.faults_fired(), persistent ? 2u : 1u);
      } else {
        EXPECT_OK(s) << "the run ends before the n-th call";
        EXPECT_EQ(fe.faults_fired(), 0u);
        EXPECT_EQ(fe.calls(), 4u);
      }
    }
  }
}

TEST_F(FaultEnvTest, MaskAndFilterChooseWhichCallsCount) {
  FaultEnv fe(DefaultEnv());
  fe.FailNth(1, kFaultWrite | kFaultRename);
  EXPECT_TRUE(fe.FileExists(a_)) << "not in the mask";
  uint32_t attrs;
  EXPECT_OK(fe.GetAttributes(a_, &attrs));
  EXPECT_EQ(fe.calls(), 0u);
  EXPECT_EQ(Touch(fe, a_).code(), Code::kIoError) << "its write fails";
  EXPECT_EQ(fe.calls(), 1u);

  fe.SetPathFilter("TABLE.dbf");  // without regard to case
  fe.FailNth(2, kFaultAll, /*persistent=*/true);
  EXPECT_OK(Touch(fe, b_)) << "another file";
  EXPECT_EQ(fe.calls(), 0u);
  EXPECT_FALSE(Touch(fe, a_).ok());
  EXPECT_EQ(fe.calls(), 2u) << "open passed, read failed";
  // Copy and rename match on either path.
  EXPECT_FALSE(fe.CopyFileOver(a_, dir_ + "\\copy.dbf").ok());
  EXPECT_FALSE(fe.CopyFileOver(b_, a_).ok());
  EXPECT_OK(fe.CopyFileOver(b_, dir_ + "\\copy.dbf"));
  EXPECT_EQ(fe.faults_fired(), 3u);
  fe.Disarm();
  EXPECT_OK(Touch(fe, a_));
  EXPECT_EQ(fe.faults_fired(), 3u);
  EXPECT_EQ(fe.calls(), 8u) << "disarmed calls still count";
}

TEST_F(FaultEnvTest, EveryOperationCanFail) {
  std::string v;
  std::vector<std::string> keys;
  std::vector<DirEntry> entries;
  FixedFileVersion ver;
  uint32_t attrs;
  struct Case {
    uint32_t op;
    std::function<Status(FaultEnv&)> call;
  };
  const std::string key = "Software\\MorvTest\\Fault";
  const Case cases[] = {
      {kFaultAttributes, [&](FaultEnv& e) { return e.GetAttributes(a_, &attrs); }},
      {kFaultSetAttributes, [&](FaultEnv& e) { return e.SetAttributes(a_, kAttrNormal); }},
      {kFaultMakeDirectory, [&](FaultEnv& e) { return e.MakeDirectory(dir_ + "\\new"); }},
      {kFaultRemoveDirectory, [&](FaultEnv& e) { return e.RemoveEmptyDirectory(dir_ + "\\new"); }},
      {kFaultCopy, [&](FaultEnv& e) { return e.CopyFileOver(a_, b_); }},
      {kFaultRename, [&](FaultEnv& e) { return e.Rename(a_, dir_ + "\\x.dbf"); }},
      {kFaultRemove, [&](FaultEnv& e) { return e.RemoveFile(a_); }},
      {kFaultList, [&](FaultEnv& e) { return e.ListDirectory(dir_, &entries); }},
      {kFaultShortPath, [&](FaultEnv& e) { return e.ShortPathName(a_, &v); }},
      {kFaultRegistry, [&](FaultEnv& e) { return e.RegistryWriteString(key, "n", "v"); }},
      {kFaultRegistry, [&](FaultEnv& e) { return e.RegistryReadString(key, "n", &v); }},
      {kFaultRegistry, [&](FaultEnv& e) { return e.RegistryCreateKey(key); }},
      {kFaultIni, [&](FaultEnv& e) { return e.GetIniSectionKeys(a_, "S", &keys); }},
      {kFaultVersion, [&](FaultEnv& e) { return e.ReadFileVersion(a_, &ver); }},
      {kFaultLockFile,
       [&](FaultEnv& e) {
         std::unique_ptr<File> f;
         return e.OpenLockFile(dir_ + "\\x.lck", &f);
       }},
      {kFaultReplace, [&](FaultEnv& e) { return e.ReplaceFile(a_, b_); }},
      {kFaultSync, [&](FaultEnv& e) { return e.SyncFile(a_); }},
      {kFaultVolume,
       [&](FaultEnv& e) {
         VolumeSpace d;
         return e.GetVolumeSpace(dir_, &d);
       }},
      {kFaultComputerName, [&](FaultEnv& e) { return e.ComputerName(&v); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(FaultOpName(c.op));
    FaultEnv fe(DefaultEnv());
    fe.set_fault_code(Code::kNoSpace);
    fe.FailNth(1, c.op);
    EXPECT_EQ(c.call(fe).code(), Code::kNoSpace);
    EXPECT_EQ(fe.faults_fired(), 1u);
  }
  // Existence tests fail as "absent", and only when asked for.
  FaultEnv fe(DefaultEnv());
  fe.FailNth(1, kFaultAll, true);
  EXPECT_TRUE(fe.FileExists(a_));
  fe.FailNth(1, kFaultExists, true);
  EXPECT_FALSE(fe.FileExists(a_));
  EXPECT_FALSE(fe.DirectoryExists(dir_));
  EXPECT_TRUE(DefaultEnv().FileExists(a_)) << "nothing was touched";
}

// A full disk: the failing write leaves the first half of its bytes, the
// failing copy the first half of the source; the action hears of each fault.
TEST_F(FaultEnvTest, PartialEffectsAndTheFaultAction) {
  FaultEnv fe(DefaultEnv());
  fe.set_fault_code(Code::kNoSpace);
  fe.set_partial_effects(true);
  std::vector<std::string> heard;
  fe.set_fault_action([&](uint32_t op, const std::string& path) {
    heard.push_back(std::string(FaultOpName(op)) + " " + path);
  });
  fe.FailNth(1, kFaultCopy | kFaultWrite, /*persistent=*/true);
  const std::string copy = dir_ + "\\copy.dbf";
  EXPECT_EQ(fe.CopyFileOver(a_, copy).code(), Code::kNoSpace);
  std::unique_ptr<File> f;
  ASSERT_OK(DefaultEnv().OpenFile(copy, OpenMode::kReadWrite, Share::kAll, &f));
  uint64_t size = 0;
  ASSERT_OK(f->Size(&size));
  EXPECT_EQ(size, 5u) << "half of the 10-byte source";
  ASSERT_OK(f->Close());
  ASSERT_OK(fe.OpenFile(copy, OpenMode::kReadWrite, Share::kAll, &f));
  EXPECT_EQ(f->Write(5, "abcdefgh", 8).code(), Code::kNoSpace);
  ASSERT_OK(f->Size(&size));
  EXPECT_EQ(size, 9u) << "the first four bytes of the write";
  ASSERT_OK(f->Close());
  EXPECT_EQ(heard, (std::vector<std::string>{"copy " + copy, "write " + copy}));
}

TEST_F(FaultEnvTest, OpenFileFaultsCoverEveryFileCall) {
  FaultEnv fe(DefaultEnv());
  std::unique_ptr<File> f;
  ASSERT_OK(fe.OpenFile(a_, OpenMode::kReadWrite, Share::kAll, &f));
  fe.FailNth(1, kFaultFileIo, true);
  char buf[4];
  size_t got = 99;
  uint64_t size;
  EXPECT_FALSE(f->Read(0, buf, 4, &got).ok());
  EXPECT_EQ(got, 0u);
  EXPECT_FALSE(f->Write(0, "x", 1).ok());
  EXPECT_FALSE(f->Size(&size).ok());
  EXPECT_FALSE(f->Truncate(0).ok());
  EXPECT_FALSE(f->Flush().ok());
  EXPECT_FALSE(f->LockRange(0, 1).ok());
  EXPECT_FALSE(f->UnlockRange(0, 1).ok());
  EXPECT_FALSE(f->Close().ok());
  EXPECT_EQ(fe.faults_fired(), 8u);
  // The failed close closed the file all the same: it can be removed.
  EXPECT_OK(DefaultEnv().RemoveFile(a_));
}

TEST_F(FaultEnvTest, FailIfPicksTheFirstChosenCallOnce) {
  FaultEnv fe(DefaultEnv());
  // A copy is picked by its target.
  fe.FailIf([&](uint32_t op, const std::string& p) { return op == kFaultCopy && p == b_; });
  EXPECT_OK(fe.CopyFileOver(b_, a_));
  EXPECT_OK(Touch(fe, b_));
  EXPECT_EQ(fe.last_fault(), "");
  EXPECT_FALSE(fe.CopyFileOver(a_, b_).ok());
  EXPECT_EQ(fe.last_fault(), "copy " + b_);
  EXPECT_EQ(fe.last_fault_op(), kFaultCopy);
  EXPECT_OK(fe.CopyFileOver(a_, b_)) << "once only";
  EXPECT_EQ(fe.faults_fired(), 1u);
  EXPECT_EQ(fe.calls(), 7u) << "copy, the four calls of Touch, copy, copy";
}

TEST_F(FaultEnvTest, OptionsTearCopiesSpareUnlocksAndFilesAreCounted) {
  auto content = [](const std::string& p) {
    std::unique_ptr<File> f;
    EXPECT_OK(DefaultEnv().OpenFile(p, OpenMode::kRead, Share::kAll, &f));
    char buf[16];
    size_t got = 0;
    EXPECT_OK(f->Read(0, buf, sizeof buf, &got));
    return std::string(buf, got);
  };
  for (bool torn : {false, true}) {
    SCOPED_TRACE(torn ? "torn copy" : "plain copy");
    ASSERT_OK(DefaultEnv().CopyFileOver(a_, b_));
    std::unique_ptr<File> f;
    ASSERT_OK(DefaultEnv().OpenFile(a_, OpenMode::kCreate, Share::kAll, &f));
    ASSERT_OK(f->Write(0, "ABCDEFGHIJKLMNOP", 16));
    ASSERT_OK(f->Close());
    FaultEnv fe(DefaultEnv(), {.torn_copy = torn});
    fe.FailNth(1, kFaultCopy);
    EXPECT_FALSE(fe.CopyFileOver(a_, b_).ok());
    EXPECT_EQ(content(b_), torn ? "ABCDEFGH" : "0123456789");
  }
  for (bool unlock_can_fail : {true, false}) {
    SCOPED_TRACE(unlock_can_fail ? "unlock can fail" : "unlock spared");
    FaultEnv fe(DefaultEnv(), {.unlock_can_fail = unlock_can_fail});
    std::unique_ptr<File> f;
    ASSERT_OK(fe.OpenFile(a_, OpenMode::kReadWrite, Share::kAll, &f));
    EXPECT_EQ(fe.open_files(), 1);
    ASSERT_OK(f->LockRange(0, 1));
    fe.FailNth(1, kFaultLock, /*persistent=*/true);
    EXPECT_FALSE(f->LockRange(1, 1).ok());
    EXPECT_EQ(f->UnlockRange(0, 1).ok(), !unlock_can_fail);
    EXPECT_OK(f->Close());
    EXPECT_EQ(fe.open_files(), 1) << "closed, but the File object is still there";
    f.reset();
    EXPECT_EQ(fe.open_files(), 0);
  }
}

// The power-cut model: what a power failure leaves, in the mild model (only
// unflushed file data is lost) and the full one (unflushed folder entries
// too), put on the disk by ApplyPowerCut. Each case runs on the two files
// of the fixture (flushed before it, as files of an earlier run are).
TEST_F(FaultEnvTest, PowerCutKeepsOnlyWhatWasFlushed) {
  Env& real = DefaultEnv();
  auto put = [](Env& env, const std::string& p, const std::string& text) {
    std::unique_ptr<File> f;
    ASSERT_OK(env.OpenFile(p, OpenMode::kCreate, Share::kAll, &f));
    ASSERT_OK(f->Write(0, text.data(), text.size()));
    ASSERT_OK(f->Close());
  };
  // Every file and folder below dir_: "name" -> content, "folder\" -> "".
  std::function<void(const std::string&, const std::string&, std::map<std::string, std::string>*)>
      list = [&](const std::string& dir, const std::string& rel,
                 std::map<std::string, std::string>* out) {
        std::vector<DirEntry> entries;
        ASSERT_OK(real.ListDirectory(dir, &entries));
        for (const DirEntry& e : entries) {
          if (e.name == "." || e.name == "..") continue;
          if (e.is_directory()) {
            (*out)[rel + e.name + "\\"] = "";
            list(dir + "\\" + e.name, rel + e.name + "\\", out);
            continue;
          }
          std::string text;
          std::unique_ptr<File> f;
          ASSERT_OK(real.OpenFile(dir + "\\" + e.name, OpenMode::kRead, Share::kAll, &f));
          text.resize(64);
          size_t got = 0;
          ASSERT_OK(f->Read(0, text.data(), text.size(), &got));
          text.resize(got);
          (*out)[rel + e.name] = text;
        }
      };
  const std::string a = a_, b = b_, n = dir_ + "\\new.txt", sub = dir_ + "\\sub",
                    tmp = dir_ + "\\t.tmp";
  using Files = std::map<std::string, std::string>;
  const std::string old = "0123456789";
  struct Case {
    const char* what;
    std::function<void(FaultEnv&)> run;
    Files data, folders;  // after the cut, in each model
  } cases[] = {
      {"a write not flushed",
       [&](FaultEnv& fe) {
         std::unique_ptr<File> f;
         ASSERT_OK(fe.OpenFile(a, OpenMode::kReadWrite, Share::kAll, &f));
         ASSERT_OK(f->Write(0, "XX", 2));
         ASSERT_OK(f->Close());
       },
       {{"Table.DBF", old}, {"memo.dbt", old}},
       {{"Table.DBF", old}, {"memo.dbt", old}}},
      {"a write flushed",
       [&](FaultEnv& fe) {
         std::unique_ptr<File> f;
         ASSERT_OK(fe.OpenFile(a, OpenMode::kReadWrite, Share::kAll, &f));
         ASSERT_OK(f->Write(0, "XX", 2));
         ASSERT_OK(f->Close());
         ASSERT_OK(fe.SyncFile(a));
       },
       {{"Table.DBF", "XX23456789"}, {"memo.dbt", old}},
       {{"Table.DBF", "XX23456789"}, {"memo.dbt", old}}},
      {"a new file not flushed",
       [&](FaultEnv& fe) { put(fe, n, "new"); },
       {{"Table.DBF", old}, {"memo.dbt", old}, {"new.txt", ""}},
       {{"Table.DBF", old}, {"memo.dbt", old}}},
      {"a new file flushed",
       [&](FaultEnv& fe) {
         put(fe, n, "new");
         ASSERT_OK(fe.SyncFile(n));
       },
       {{"Table.DBF", old}, {"memo.dbt", old}, {"new.txt", "new"}},
       {{"Table.DBF", old}, {"memo.dbt", old}, {"new.txt", "new"}}},
      {"a rename and a removal not flushed",
       [&](FaultEnv& fe) {
         ASSERT_OK(fe.Rename(b, dir_ + "\\moved.dbt"));
         ASSERT_OK(fe.RemoveFile(a));
       },
       {{"moved.dbt", old}},
       {{"Table.DBF", old}, {"memo.dbt", old}}},
      {"a removal flushed",
       [&](FaultEnv& fe) {
         ASSERT_OK(fe.RemoveFile(a));
         ASSERT_OK(fe.SyncDirectory(dir_));
       },
       {{"memo.dbt", old}},
       {{"memo.dbt", old}}},
      {"a folder made since its parent's flush",
       [&](FaultEnv& fe) {
         ASSERT_OK(fe.MakeDirectory(sub));
         put(fe, sub + "\\f", "x");
         ASSERT_OK(fe.SyncFile(sub + "\\f"));
       },
       {{"Table.DBF", old}, {"memo.dbt", old}, {"sub\\", ""}, {"sub\\f", "x"}},
       {{"Table.DBF", old}, {"memo.dbt", old}}},
      {"a folder flushed into its parent",
       [&](FaultEnv& fe) {
         ASSERT_OK(fe.MakeDirectory(sub));
         ASSERT_OK(fe.SyncDirectory(dir_));
         put(fe, sub + "\\f", "x");
         ASSERT_OK(fe.SyncFile(sub + "\\f"));
       },
       {{"Table.DBF", old}, {"memo.dbt", old}, {"sub\\", ""}, {"sub\\f", "x"}},
       {{"Table.DBF", old}, {"memo.dbt", old}, {"sub\\", ""}, {"sub\\f", "x"}}},
      {"a replace of a flushed file",
       [&](FaultEnv& fe) {
         put(fe, tmp, "new");
         ASSERT_OK(fe.SyncFile(tmp));
         ASSERT_OK(fe.ReplaceFile(tmp, a));
       },
       {{"Table.DBF", "new"}, {"memo.dbt", old}},
       {{"Table.DBF", "new"}, {"memo.dbt", old}}},
      {"a replace of a file not flushed",
       [&](FaultEnv& fe) {
         put(fe, tmp, "new");
         ASSERT_OK(fe.ReplaceFile(tmp, a));
       },
       {{"Table.DBF", ""}, {"memo.dbt", old}},
       {{"Table.DBF", ""}, {"memo.dbt", old}}},
      {"a flush taken as not made",
       [&](FaultEnv& fe) {
         fe.set_flush_ignored([](uint32_t, const std::string&) { return true; });
         put(fe, a, "XX");
         ASSERT_OK(fe.SyncFile(a));
       },
       {{"Table.DBF", old}, {"memo.dbt", old}},
       {{"Table.DBF", old}, {"memo.dbt", old}}},
  };
  const std::string plan = morv::testing::TestTmpRoot() + "power-cut.plan";
  for (const Case& c : cases) {
    for (PowerCut model : {PowerCut::kFileData, PowerCut::kFilesAndFolders}) {
      SCOPED_TRACE(std::string(c.what) +
                   (model == PowerCut::kFileData ? ", file data" : ", files and folders"));
      morv::testing::RemoveTree(real, dir_);
      ASSERT_OK(morv::testing::MakeFolders(real, dir_));
      put(real, a, old);
      put(real, b, old);
      {
        FaultEnv fe(real, {.power_cut = model});
        c.run(fe);
        ASSERT_OK(fe.SavePowerCut(plan));
      }
      ASSERT_OK(ApplyPowerCut(real, plan));
      Files now;
      list(dir_, "", &now);
      EXPECT_EQ(now, model == PowerCut::kFileData ? c.data : c.folders);
    }
  }
  FaultEnv off(real);
  EXPECT_EQ(off.SavePowerCut(plan).code(), Code::kUnsupported);
}

}  // namespace
}  // namespace morv::platform
