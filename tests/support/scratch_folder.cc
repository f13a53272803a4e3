#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "status_matchers.h"

namespace morv::testing {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string WithSeparator(std::string path) {
  if (!path.empty() && !IsSeparator(path.back())) path += '\\';
  return path;
}

}  // namespace

std::string TestTmpRoot() {
  const char* tmp = std::getenv("MORV_TEST_TMP");
  std::string root = tmp != nullptr && *tmp != '\0' ? tmp : "testtmp";
  for (char& c : root) {
    if (c == '/') c = '\\';
  }
  return WithSeparator(root);
}

std::string WithDriveLetter(const std::string& path) {
  return !path.empty() && IsSeparator(path[0]) ? "Z:" + path : path;
}

void RemoveTree(platform::Env& env, const std::string& folder) {
  const std::string dir = WithSeparator(folder);
  std::vector<platform::DirEntry> entries;
  if (!env.ListDirectory(dir, &entries).ok()) return;
  for (const platform::DirEntry& e : entries) {
    if (e.name == "." || e.name == "..") continue;
    if (e.is_directory()) {
      RemoveTree(env, dir + e.name);
    } else {
      (void)env.SetAttributes(dir + e.name, platform::kAttrNormal);
      (void)env.RemoveFile(dir + e.name);
    }
  }
  (void)env.RemoveEmptyDirectory(dir.substr(0, dir.size() - 1));
}

Status MakeFolders(platform::Env& env, const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && !IsSeparator(path[i])) continue;
    const std::string prefix = path.substr(0, i);
    // A drive ("Z:") and the separator a path ends with name no new folder.
    if (prefix.back() == ':' || IsSeparator(prefix.back()) || env.DirectoryExists(prefix)) continue;
    Status s = env.MakeDirectory(prefix);
    if (!s.ok() && s.code() != Status::Code::kAlreadyExists) return s;
  }
  return Status::OK();
}

std::string ScratchFolder(platform::Env& env, const std::string& area, const std::string& name) {
  const std::string folder = TestTmpRoot() + area + "\\" + name + "\\";
  RemoveTree(env, folder);
  Status s = MakeFolders(env, folder);
  EXPECT_OK(s) << folder << ": " << s.ToString();
  return folder;
}

std::string CurrentTestName() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name) {
    if (c == '/' || c == '\\' || c == ':') c = '_';
  }
  return name;
}

}  // namespace morv::testing
