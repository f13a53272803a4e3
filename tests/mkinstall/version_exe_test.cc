// The executable mkinstall writes for an installation's version: the
// library's own PE reader and the operating system's version API (under
// Wine, GetFileVersionInfoA behind the Env) both find the version in it.
#include "version_exe.h"

#include <gtest/gtest.h>

#include "platform/pe_version.h"
#include "scratch_folder.h"
#include "status_matchers.h"

namespace morv::mkinstall {
namespace {

TEST(VersionExe, BothReadersFindTheVersionWritten) {
  platform::Env& env = platform::DefaultEnv();
  const std::string dir = testing::ScratchFolder(env, "mkinstall", "version-exe");
  struct Case {
    const char* text;
    uint32_t ms, ls;
  };
  const Case cases[] = {
      {"2.16.0.100", 0x00020010, 0x00000064},
      {"1.65.0.100", 0x00010041, 0x00000064},
      {"0.0.0.0", 0, 0},
      {"65535.1.65535.2", 0xFFFF0001, 0xFFFF0002},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TFileVersion version;
    ASSERT_OK(ParseVersionText(c.text, &version));
    const std::vector<uint8_t> image = VersionedExeImage(version);
    platform::FixedFileVersion parsed;
    ASSERT_OK(platform::ParsePeFileVersion(image.data(), image.size(), c.text, &parsed));
    EXPECT_EQ(parsed.file_version_ms, c.ms);
    EXPECT_EQ(parsed.file_version_ls, c.ls);

    const std::string path = dir + "TAVIK32.EXE";
    ASSERT_OK(WriteVersionedExe(env, path, c.text));
    platform::FixedFileVersion read;
    ASSERT_OK(env.ReadFileVersion(path, &read));
    EXPECT_EQ(read.file_version_ms, c.ms);
    EXPECT_EQ(read.file_version_ls, c.ls);
    EXPECT_EQ(read.product_version_ms, c.ms);
    EXPECT_EQ(read.product_version_ls, c.ls);
    TFileVersion back;
    ASSERT_OK(ReadExeVersion(env, path, &back));
    EXPECT_EQ(back, version);
  }
}

TEST(VersionExe, RefusesATextThatIsNoVersion) {
  platform::Env& env = platform::DefaultEnv();
  const std::string dir = testing::ScratchFolder(env, "mkinstall", "version-exe-bad");
  for (const char* text : {"2.16.0", "", "2.70000.0.0"}) {
    EXPECT_EQ(WriteVersionedExe(env, dir + "TAVIK32.EXE", text).code(),
              Status::Code::kInvalidArgument)
        << text;
  }
  EXPECT_FALSE(env.FileExists(dir + "TAVIK32.EXE"));
}

}  // namespace
}  // namespace morv::mkinstall
