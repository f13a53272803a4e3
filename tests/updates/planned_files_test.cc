// The plan's view of an installation part-way through a run: whatever the
// library asks of it, nothing below it changes.
#include "updates/planned_files.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "support/mem_env.h"

namespace morv {
namespace {

// Every Env call that changes a file, a folder or the registry, as the
// library makes them (a call added to Env that forwards through the wrapper
// would change the installation a plan only looks at).
TEST(PlannedFiles, EveryCallThatWouldChangeSomethingIsRefused) {
  testing::MemEnv real;
  real.Put("C:\\DATA\\BCCLAIM.DBF", {1, 2, 3});
  real.Put("C:\\DATA\\BCCLAIM.TMP", {4, 5});
  PlannedFilesEnv plan(real);
  const std::string dbf = "C:\\DATA\\BCCLAIM.DBF", tmp = "C:\\DATA\\BCCLAIM.TMP";
  const struct {
    const char* what;
    std::function<Status()> call;
  } calls[] = {
      {"open for writing",
       [&] {
         std::unique_ptr<platform::File> f;
         return plan.OpenFile(dbf, platform::OpenMode::kReadWrite, platform::Share::kAll, &f);
       }},
      {"create",
       [&] {
         std::unique_ptr<platform::File> f;
         return plan.OpenRegularFile(dbf, platform::OpenMode::kCreate, platform::Share::kAll, &f);
       }},
      {"attributes", [&] { return plan.SetAttributes(dbf, 0); }},
      {"make a folder", [&] { return plan.MakeDirectory("C:\\DATA\\NEW"); }},
      {"remove a folder", [&] { return plan.RemoveEmptyDirectory("C:\\DATA"); }},
      {"copy over", [&] { return plan.CopyFileOver(tmp, dbf); }},
      {"rename", [&] { return plan.Rename(tmp, "C:\\DATA\\OTHER.DBF"); }},
      {"remove", [&] { return plan.RemoveFile(dbf); }},
      {"replace", [&] { return plan.ReplaceFile(tmp, dbf); }},
      {"rename over", [&] { return plan.RenameOver(tmp, dbf); }},
      {"flush a file", [&] { return plan.SyncFile(dbf); }},
      {"flush a folder", [&] { return plan.SyncDirectory("C:\\DATA"); }},
      {"registry key", [&] { return plan.RegistryCreateKey("HKLM\\Software\\X"); }},
      {"registry value", [&] { return plan.RegistryWriteString("HKLM\\Software\\X", "A", "B"); }},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call().code(), Status::Code::kAccessDenied);
  }
  EXPECT_EQ(real.FileCount(), 2u);
  EXPECT_EQ(real.Bytes(dbf), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(real.Bytes(tmp), (std::vector<uint8_t>{4, 5}));
  EXPECT_EQ(real.writes, 0);
}

}  // namespace
}  // namespace morv
