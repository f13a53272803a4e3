// The posix Env's registry store (the file MORV_REGISTRY names, one per test
// program): written only when a key or value must be added or changed, and
// then edited in place, comments, odd lines and CR LF line ends kept.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/env.h"
#include "status_matchers.h"

namespace morv::platform {
namespace {

std::string Read(const std::string& path) {
  std::unique_ptr<File> f;
  if (!DefaultEnv().OpenFile(path, OpenMode::kRead, Share::kAll, &f).ok()) return "<missing>";
  std::string out(1 << 16, '\0');
  size_t got = 0;
  EXPECT_OK(f->Read(0, out.data(), out.size(), &got));
  out.resize(got);
  return out;
}

TEST(PosixRegistryStore, IsWrittenOnlyWhenSomethingIsAddedAndKeepsTheRest) {
  const char* store = std::getenv("MORV_REGISTRY");
  // Never the user's own store: ctest names one per test program.
  ASSERT_NE(store, nullptr) << "MORV_REGISTRY is not set: run it through ctest";
  Env& env = DefaultEnv();
  (void)env.RemoveFile(std::string(store) + ".lock");
  const std::string text =
      "; written by hand\r\n[Software\\Vestholm\\Tavik32\\General]\r\nDataDirectory=C:\\D\\\r\n"
      "odd line\r\n\r\n[Other]\r\nx=1\r\n";
  {
    std::unique_ptr<File> f;
    ASSERT_OK(env.OpenFile(store, OpenMode::kCreate, Share::kAll, &f));
    ASSERT_OK(f->Write(0, text.data(), text.size()));
    ASSERT_OK(f->Close());
  }
  const std::string general = "Software\\Vestholm\\Tavik32\\General";
  ASSERT_OK(env.RegistryCreateKey("Software\\Vestholm\\Tavik32"));
  ASSERT_OK(env.RegistryWriteString(general, "datadirectory", "C:\\D\\"));
  EXPECT_EQ(Read(store), text);
  EXPECT_FALSE(env.FileExists(std::string(store) + ".lock")) << "not even locked for writing";

  ASSERT_OK(env.RegistryWriteString(general, "InstallDirectory", "C:\\I\\"));
  ASSERT_OK(env.RegistryCreateKey("Software\\New"));
  EXPECT_EQ(
      Read(store),
      "; written by hand\r\n[Software\\Vestholm\\Tavik32\\General]\r\nDataDirectory=C:\\D\\\r\n"
      "odd line\r\nInstallDirectory=C:\\I\\\r\n\r\n[Other]\r\nx=1\r\n[Software\\New]\r\n");
  std::string v;
  ASSERT_OK(env.RegistryReadString(general, "INSTALLDIRECTORY", &v));
  EXPECT_EQ(v, "C:\\I\\");
}

}  // namespace
}  // namespace morv::platform
