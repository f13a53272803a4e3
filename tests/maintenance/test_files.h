// Scratch folders and whole-file helpers for the maintenance tests, all
// through the platform Env. Paths are Windows-style ("\" separators, folders
// ending in "\"), which both Env implementations accept.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/env.h"

namespace morv::testing {

inline std::string ToBackslashes(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// Creates each missing folder of path (which ends in "\").
inline void MakeFolders(platform::Env& env, const std::string& path) {
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] == '\\' && path[i - 1] != ':' && !env.DirectoryExists(path.substr(0, i))) {
      ASSERT_TRUE(env.MakeDirectory(path.substr(0, i)).ok()) << path.substr(0, i);
    }
  }
}

// Removes a folder tree made by a test (files and folders below it).
inline void RemoveTree(platform::Env& env, const std::string& folder) {
  std::vector<platform::DirEntry> entries;
  if (!env.ListDirectory(folder, &entries).ok()) return;
  for (const platform::DirEntry& e : entries) {
    if (e.name == "." || e.name == "..") continue;
    if (e.is_directory()) {
      RemoveTree(env, folder + e.name + "\\");
    } else {
      (void)env.SetAttributes(folder + e.name, platform::kAttrNormal);
      (void)env.RemoveFile(folder + e.name);
    }
  }
  (void)env.RemoveEmptyDirectory(folder.substr(0, folder.size() - 1));
}

// A fresh, empty folder for the running test: MORV_TEST_TMP\maintenance\<suite>.<test>\.
inline std::string FreshFolder(platform::Env& env) {
  const char* root = std::getenv("MORV_TEST_TMP");
  std::string base = ToBackslashes(root != nullptr && *root ? root : "testtmp");
  if (base.back() != '\\') base += '\\';
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name) {
    if (c == '/' || c == '\\' || c == ':') c = '_';
  }
  const std::string folder = base + "maintenance\\" + name + "\\";
  RemoveTree(env, folder);
  MakeFolders(env, folder);
  return folder;
}

inline void WriteBytes(platform::Env& env, const std::string& path, const std::string& bytes) {
  std::unique_ptr<platform::File> f;
  ASSERT_TRUE(env.OpenFile(path, platform::OpenMode::kCreate, platform::Share::kAll, &f).ok()) << path;
  ASSERT_TRUE(f->Write(0, bytes.data(), bytes.size()).ok()) << path;
  ASSERT_TRUE(f->Close().ok()) << path;
}

// The whole file, or "<missing>" when it cannot be opened.
inline std::string ReadBytes(platform::Env& env, const std::string& path) {
  std::unique_ptr<platform::File> f;
  if (!env.OpenFile(path, platform::OpenMode::kRead, platform::Share::kAll, &f).ok()) {
    return "<missing>";
  }
  uint64_t size = 0;
  EXPECT_TRUE(f->Size(&size).ok());
  std::string bytes(static_cast<size_t>(size), '\0');
  size_t got = 0;
  EXPECT_TRUE(f->Read(0, bytes.data(), bytes.size(), &got).ok());
  bytes.resize(got);
  EXPECT_TRUE(f->Close().ok());
  return bytes;
}

}  // namespace morv::testing
