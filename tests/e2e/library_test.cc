// The real library (morv.dll under Wine, libmorv.so natively), loaded by
// file name and called through its export as the installer calls it, on a
// generated installation of the oldest version: the run takes in every
// translation that is built. Until all are, it must fail at the first one
// that is not, with that update's message, and leave every table byte for
// byte as it was; then it must reach the final structures.
//
// The library reads the system's registry (the build's Wine prefix, or the
// store named by MORV_REGISTRY), so this program runs alone among the tests
// that write the application's key.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "host/call_block.h"
#include "host/exports.h"
#include "install.h"
#include "platform/dynlib.h"
#include "status_matchers.h"

namespace morv::e2e {
namespace {

using ExportFunction = MorvExportFunction;

// The library's path in the build tree as the system it runs on sees it
// (Wine maps drive Z: to "/").
std::string LibraryPath() {
  std::string p = MORV_LIBRARY_PATH;
  const bool windows = platform::SharedLibraryFileName("x") == "x.dll";
  if (windows && !p.empty() && p[0] == '/') {
    for (char& c : p) c = c == '/' ? '\\' : c;
    p = "Z:" + p;
  }
  return p;
}

TEST(ThroughTheLibrary, UpdatesAnInstallationOfTheOldestVersion) {
  platform::Env& env = platform::DefaultEnv();
  mkinstall::InstallOptions options;
  options.root = ScratchRoot("library") + "inst";
  options.version = "1.65.0.100";
  options.claims = 24;
  options.seed = 7;
  mkinstall::InstallSummary summary;
  ASSERT_OK(mkinstall::WriteInstallation(env, options, &summary));
  const mkinstall::InstallLayout& layout = summary.layout;
  ASSERT_OK(mkinstall::WriteRegistrySettings(env, layout));
  mkinstall::TreeStamp before, after;
  ASSERT_OK(mkinstall::StampTree(env, layout.data, &before));

  std::unique_ptr<platform::DynamicLibrary> library;
  ASSERT_OK(platform::LoadDynamicLibrary(LibraryPath(), &library));
  void* address = nullptr;
  ASSERT_OK(library->FindSymbol("UpdateDatabaseStructures", &address));
  constexpr int kName = 64, kValue = 1024, kSlots = 4;
  std::vector<char> names(kName * kSlots, '\0'), values(kValue * kSlots, '\0');
  THostCallBlock block{};
  block.NameWidth = kName;
  block.ValueWidth = kValue;
  block.Names = names.data();
  block.Values = values.data();
  block.ParameterText = options.version.c_str();
  const int32_t result = reinterpret_cast<ExportFunction>(address)(&block);
  std::string error;
  for (int i = 0; i < block.VariableCount; ++i) {
    if (std::strcmp(block.Names + i * kName, "%MORV_ERR%") == 0) error = block.Values + i * kValue;
  }

  const int missing = FirstMissingTranslation();
  if (missing != 0) {
    EXPECT_EQ(result, -1);
    EXPECT_EQ(error, TranslateMessage(missing));
    ASSERT_OK(mkinstall::StampTree(env, layout.data, &after));
    after.erase(kLockFileName);  // made by the call, left in place
    EXPECT_TRUE(mkinstall::TreeDifferences(before, after).empty()) << "the run was not undone";
  } else {
    EXPECT_EQ(result, 0) << error;
    for (const std::string& p : FinalStructureProblems(env, layout.data)) ADD_FAILURE() << p;
    for (const std::string& p : IndexProblems(env, layout.data)) ADD_FAILURE() << p;
  }
}

}  // namespace
}  // namespace morv::e2e
