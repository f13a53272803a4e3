// DriveUseEnv: what each kind of change adds to its drive in whole
// clusters (writes, truncates, copies, renames, replaces, removes, folders),
// files counted from the size they had, the peak and the span peak, two
// drives told apart by their folders, and a drive's capacity: the free
// space it reports and the changes it refuses.
#include "platform/drive_use_env.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "scratch_folder.h"
#include "status_matchers.h"

namespace morv::platform {
namespace {

constexpr int64_t kCluster = 4096;

class DriveUseEnvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = morv::testing::ScratchFolder(
        DefaultEnv(), "platform_drive_use",
        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_OK(DefaultEnv().MakeDirectory(dir_ + "a"));
    ASSERT_OK(DefaultEnv().MakeDirectory(dir_ + "b"));
  }
  static Status Write(Env& env, const std::string& path, uint64_t at, size_t n,
                      OpenMode mode = OpenMode::kCreate) {
    std::unique_ptr<File> f;
    MORV_RETURN_IF_ERROR(env.OpenFile(path, mode, Share::kAll, &f));
    const std::string bytes(n, 'x');
    Status s = f->Write(at, bytes.data(), bytes.size());
    Status c = f->Close();
    return s.ok() ? c : s;
  }
  std::string dir_;
};

TEST_F(DriveUseEnvTest, EachChangeCountsInWholeClustersOnItsDrive) {
  // A file there before counts from its size.
  ASSERT_OK(Write(DefaultEnv(), dir_ + "a\\old.dbf", 0, 5000));
  DriveUseEnv env(DefaultEnv(), {{dir_ + "a", "A:\\", 0, 4096}, {dir_ + "b", "B:\\", 0, 4096}});
  struct Step {
    const char* what;
    std::function<Status()> change;
    int64_t a, b;  // clusters added since the start
  } steps[] = {
      {"a new file of 5000 bytes", [&] { return Write(env, dir_ + "a\\new.dbf", 0, 5000); }, 2, 0},
      {"a write past its end",
       [&] { return Write(env, dir_ + "a\\new.dbf", 9000, 10, OpenMode::kReadWrite); }, 3, 0},
      {"a copy to the other drive",
       [&] { return env.CopyFileOver(dir_ + "a\\new.dbf", dir_ + "b\\copy.dbf"); }, 3, 3},
      {"a truncate",
       [&] {
         std::unique_ptr<File> f;
         MORV_RETURN_IF_ERROR(
             env.OpenFile(dir_ + "b\\copy.dbf", OpenMode::kReadWrite, Share::kAll, &f));
         MORV_RETURN_IF_ERROR(f->Truncate(100));
         return f->Close();
       },
       3, 1},
      {"a rename", [&] { return env.Rename(dir_ + "b\\copy.dbf", dir_ + "b\\moved.dbf"); }, 3, 1},
      {"a rename over a smaller file, durable with its folder's next flush",
       [&] {
         MORV_RETURN_IF_ERROR(Write(env, dir_ + "b\\moved.tmp", 0, 5000));
         return env.RenameOver(dir_ + "b\\moved.tmp", dir_ + "b\\moved.dbf");
       },
       3, 2},
      {"a replace over a larger file",
       [&] { return env.ReplaceFile(dir_ + "a\\old.dbf", dir_ + "a\\new.dbf"); }, 0, 2},
      {"a create over a file empties it", [&] { return Write(env, dir_ + "b\\moved.dbf", 0, 0); },
       0, 0},
      {"a folder", [&] { return env.MakeDirectory(dir_ + "b\\sub"); }, 0, 1},
      {"the folder removed", [&] { return env.RemoveEmptyDirectory(dir_ + "b\\sub"); }, 0, 0},
      {"the file of before removed", [&] { return env.RemoveFile(dir_ + "a\\new.dbf"); }, -2, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    ASSERT_OK(s.change());
    EXPECT_EQ(env.use("A:\\").now, s.a * kCluster);
    EXPECT_EQ(env.use("B:\\").now, s.b * kCluster);
  }
  EXPECT_EQ(env.use("A:\\").peak, 3 * kCluster);
  EXPECT_EQ(env.use("B:\\").peak, 3 * kCluster);
  // A span starts from what is added now.
  env.StartSpan();
  ASSERT_OK(Write(env, dir_ + "b\\span.dbf", 0, 1));
  ASSERT_OK(env.RemoveFile(dir_ + "b\\span.dbf"));
  EXPECT_EQ(env.use("B:\\").span_peak, kCluster);
  EXPECT_EQ(env.use("B:\\").peak, 3 * kCluster);
  // Each drive names itself.
  VolumeSpace space;
  ASSERT_OK(env.GetVolumeSpace(dir_ + "b\\", &space));
  EXPECT_EQ(space.volume, "B:\\");
  EXPECT_EQ(space.cluster_bytes, 4096u);
}

TEST_F(DriveUseEnvTest, ACapacityIsTheFreeSpaceAndRefusesWhatWouldPassIt) {
  DriveUseEnv env(DefaultEnv(), {{dir_, "S:\\", 3 * kCluster, 4096}});
  VolumeSpace space;
  ASSERT_OK(env.GetVolumeSpace(dir_ + "a", &space));
  EXPECT_EQ(space.free_bytes, static_cast<uint64_t>(3 * kCluster));
  EXPECT_EQ(space.total_bytes, static_cast<uint64_t>(3 * kCluster));
  ASSERT_OK(Write(env, dir_ + "a\\t.dbf", 0, 2 * kCluster));
  ASSERT_OK(env.GetVolumeSpace(dir_ + "a", &space));
  EXPECT_EQ(space.free_bytes, static_cast<uint64_t>(kCluster));
  // Each refusal leaves the file as it was.
  EXPECT_EQ(Write(env, dir_ + "a\\t.dbf", 2 * kCluster, kCluster + 1, OpenMode::kReadWrite).code(),
            Status::Code::kNoSpace);
  EXPECT_EQ(env.CopyFileOver(dir_ + "a\\t.dbf", dir_ + "b\\t.dbf").code(), Status::Code::kNoSpace);
  EXPECT_FALSE(DefaultEnv().FileExists(dir_ + "b\\t.dbf"));
  ASSERT_OK(env.MakeDirectory(dir_ + "a\\one"));
  EXPECT_EQ(env.MakeDirectory(dir_ + "a\\two").code(), Status::Code::kNoSpace);
  EXPECT_EQ(env.use("S:\\").now, 3 * kCluster);
  // Room that comes back can be used again.
  ASSERT_OK(env.RemoveFile(dir_ + "a\\t.dbf"));
  EXPECT_OK(Write(env, dir_ + "a\\u.dbf", 0, 2 * kCluster));
}

}  // namespace
}  // namespace morv::platform
