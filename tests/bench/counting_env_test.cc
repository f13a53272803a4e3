// CountingEnv counts every method of Env and File, each as its own kind:
// the kinds it lists are the virtual methods env.h declares, and a call of
// each through it adds one to that kind and to nothing else.
#include "common/counting_env.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "status_matchers.h"
#include "support/mem_env.h"

namespace morv::bench {
namespace {

using platform::File;

// One call of each method, on a file opened beforehand where it is a
// File's (its open is not counted: the tally is reset after it). Files
// destroyed without Close are closed uncounted.
std::map<std::string, std::function<void(CountingEnv&, File&)>> OneCallOfEach() {
  using platform::OpenMode;
  using platform::Share;
  std::map<std::string, std::function<void(CountingEnv&, File&)>> m;
  m["OpenFile"] = [](CountingEnv& e, File&) {
    std::unique_ptr<File> f;
    (void)e.OpenFile("C:\\b.dbf", OpenMode::kCreate, Share::kAll, &f);
  };
  m["OpenRegularFile"] = [](CountingEnv& e, File&) {
    std::unique_ptr<File> f;
    (void)e.OpenRegularFile("C:\\r.dbf", OpenMode::kCreate, Share::kAll, &f);
  };
  m["SyncDirectory"] = [](CountingEnv& e, File&) { (void)e.SyncDirectory("C:\\"); };
  m["Read"] = [](CountingEnv&, File& f) {
    char b[4];
    size_t got = 0;
    (void)f.Read(0, b, sizeof b, &got);
  };
  m["Write"] = [](CountingEnv&, File& f) { (void)f.Write(0, "abcd", 4); };
  m["Size"] = [](CountingEnv&, File& f) {
    uint64_t s = 0;
    (void)f.Size(&s);
  };
  m["Truncate"] = [](CountingEnv&, File& f) { (void)f.Truncate(2); };
  m["Flush"] = [](CountingEnv&, File& f) { (void)f.Flush(); };
  m["LockRange"] = [](CountingEnv&, File& f) { (void)f.LockRange(100, 1); };
  m["UnlockRange"] = [](CountingEnv&, File& f) { (void)f.UnlockRange(100, 1); };
  m["Close"] = [](CountingEnv&, File& f) { (void)f.Close(); };
  m["GetAttributes"] = [](CountingEnv& e, File&) {
    uint32_t a = 0;
    (void)e.GetAttributes("C:\\a.dbf", &a);
  };
  m["SetAttributes"] = [](CountingEnv& e, File&) { (void)e.SetAttributes("C:\\a.dbf", 0); };
  m["FileExists"] = [](CountingEnv& e, File&) { (void)e.FileExists("C:\\a.dbf"); };
  m["DirectoryExists"] = [](CountingEnv& e, File&) { (void)e.DirectoryExists("C:\\"); };
  m["MakeDirectory"] = [](CountingEnv& e, File&) { (void)e.MakeDirectory("C:\\d"); };
  m["RemoveEmptyDirectory"] = [](CountingEnv& e, File&) { (void)e.RemoveEmptyDirectory("C:\\d"); };
  m["CopyFileOver"] = [](CountingEnv& e, File&) { (void)e.CopyFileOver("C:\\a.dbf", "C:\\c"); };
  m["Rename"] = [](CountingEnv& e, File&) { (void)e.Rename("C:\\c", "C:\\e"); };
  m["RemoveFile"] = [](CountingEnv& e, File&) { (void)e.RemoveFile("C:\\e"); };
  m["ListDirectory"] = [](CountingEnv& e, File&) {
    std::vector<platform::DirEntry> entries;
    (void)e.ListDirectory("C:\\", &entries);
  };
  m["ShortPathName"] = [](CountingEnv& e, File&) {
    std::string s;
    (void)e.ShortPathName("C:\\a.dbf", &s);
  };
  m["OpenLockFile"] = [](CountingEnv& e, File&) {
    std::unique_ptr<File> f;
    (void)e.OpenLockFile("C:\\lock", &f);
  };
  m["ReplaceFile"] = [](CountingEnv& e, File&) { (void)e.ReplaceFile("C:\\x", "C:\\y"); };
  m["SyncFile"] = [](CountingEnv& e, File&) { (void)e.SyncFile("C:\\a.dbf"); };
  m["ComputerName"] = [](CountingEnv& e, File&) {
    std::string s;
    (void)e.ComputerName(&s);
  };
  m["RegistryCreateKey"] = [](CountingEnv& e, File&) { (void)e.RegistryCreateKey("K"); };
  m["RegistryReadString"] = [](CountingEnv& e, File&) {
    std::string v;
    (void)e.RegistryReadString("K", "n", &v);
  };
  m["RegistryWriteString"] = [](CountingEnv& e, File&) {
    (void)e.RegistryWriteString("K", "n", "v");
  };
  m["GetIniSectionKeys"] = [](CountingEnv& e, File&) {
    std::vector<std::string> keys;
    (void)e.GetIniSectionKeys("C:\\t.ini", "s", &keys);
  };
  m["ReadFileVersion"] = [](CountingEnv& e, File&) {
    platform::FixedFileVersion v;
    (void)e.ReadFileVersion("C:\\a.dbf", &v);
  };
  m["Now"] = [](CountingEnv& e, File&) { (void)e.Now(); };
  m["GetVolumeSpace"] = [](CountingEnv& e, File&) {
    platform::VolumeSpace v;
    (void)e.GetVolumeSpace("C:\\", &v);
  };
  return m;
}

TEST(CountingEnv, EachCallAddsOneToItsOwnKind) {
  const auto calls = OneCallOfEach();
  for (const CallKind& kind : kCallKinds) {
    SCOPED_TRACE(kind.method);
    testing::MemEnv mem;
    CountingEnv env(mem);
    std::unique_ptr<File> file;
    ASSERT_OK(env.OpenFile("C:\\a.dbf", platform::OpenMode::kCreate, platform::Share::kAll, &file));
    env.tally.Reset();
    auto it = calls.find(kind.method);
    ASSERT_NE(it, calls.end()) << "no call of " << kind.method << " in this test";
    it->second(env, *file);
    EXPECT_EQ(env.tally.Count(kind.call), 1u);
    EXPECT_EQ(env.tally.all_calls(), 1u);
    EXPECT_EQ(env.tally.file_calls(), kind.on_file || kind.call == Call::kOpen ? 1u : 0u);
  }
}

TEST(CountingEnv, CountersHoldMoreThanThirtyTwoBits) {
  testing::MemEnv mem;
  CountingEnv env(mem);
  std::unique_ptr<File> file;
  ASSERT_OK(env.OpenFile("C:\\a.dbf", platform::OpenMode::kCreate, platform::Share::kAll, &file));
  env.tally.bytes_read = 0xFFFFFFF0u;
  char b[64] = {};
  ASSERT_OK(file->Write(0, b, sizeof b));
  size_t got = 0;
  ASSERT_OK(file->Read(0, b, sizeof b, &got));
  EXPECT_EQ(env.tally.bytes_read, 0xFFFFFFF0ull + 64);
}

#ifndef MORV_WINE_BUILD
// The virtual methods of class File and class Env in env.h, by class.
std::map<std::string, std::set<std::string>> DeclaredMethods() {
  std::map<std::string, std::set<std::string>> methods;
  std::unique_ptr<File> f;
  const std::string path = std::string(MORV_SOURCE_DIR) + "/src/platform/env.h";
  EXPECT_OK(
      platform::DefaultEnv().OpenFile(path, platform::OpenMode::kRead, platform::Share::kAll, &f));
  if (!f) return methods;
  std::string text(1 << 20, '\0');
  size_t got = 0;
  EXPECT_OK(f->Read(0, text.data(), text.size(), &got));
  text.resize(got);
  std::string in_class;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.rfind("class File ", 0) == 0) in_class = "File";
    if (line.rfind("class Env ", 0) == 0) in_class = "Env";
    if (line.rfind("};", 0) == 0) in_class.clear();
    const size_t v = line.find("virtual ");
    if (in_class.empty() || v == std::string::npos || line.find('~') != std::string::npos) {
      continue;
    }
    const size_t paren = line.find('(', v);
    if (paren == std::string::npos) continue;
    const size_t start = line.rfind(' ', paren) + 1;
    methods[in_class].insert(line.substr(start, paren - start));
  }
  return methods;
}

TEST(CountingEnv, KindsAreTheMethodsEnvDeclares) {
  std::map<std::string, std::set<std::string>> listed;
  for (const CallKind& k : kCallKinds) listed[k.on_file ? "File" : "Env"].insert(k.method);
  const auto declared = DeclaredMethods();
  ASSERT_EQ(declared.size(), 2u) << "env.h no longer has class File and class Env";
  EXPECT_EQ(listed, declared);
}
#endif

}  // namespace
}  // namespace morv::bench
