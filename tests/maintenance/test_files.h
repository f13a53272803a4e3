// The scratch folder and whole-file helpers for the maintenance tests, all
// through the platform Env. Paths are Windows-style ("\" separators, folders
// ending in "\"), which both Env implementations accept.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/directories.h"
#include "gtest/gtest.h"
#include "platform/env.h"
#include "scratch_folder.h"
#include "status_matchers.h"

namespace morv::testing {

// A fresh, empty folder for the running test: MORV_TEST_TMP\maintenance\<suite>.<test>\.
inline std::string FreshFolder(platform::Env& env) {
  return ScratchFolder(env, "maintenance", CurrentTestName());
}

// The working directories of an installation below root: server, install
// and data, with private, update and backup below install. Nothing is made.
inline Directories DirectoriesBelow(const std::string& root) {
  Directories d;
  d.ServerDirectory = root + "server\\";
  d.InstallDirectory = root + "install\\";
  d.DataDirectory = root + "data\\";
  d.PrivateDirectory = root + "install\\private\\";
  d.UpdateDirectory = root + "install\\update\\";
  d.BackupDirectory = root + "install\\backup\\";
  return d;
}

inline void WriteBytes(platform::Env& env, const std::string& path, const std::string& bytes) {
  std::unique_ptr<platform::File> f;
  ASSERT_OK(env.OpenFile(path, platform::OpenMode::kCreate, platform::Share::kAll, &f)) << path;
  ASSERT_OK(f->Write(0, bytes.data(), bytes.size())) << path;
  ASSERT_OK(f->Close()) << path;
}

// The whole file, or "<missing>" when it cannot be opened.
inline std::string ReadBytes(platform::Env& env, const std::string& path) {
  std::unique_ptr<platform::File> f;
  if (!env.OpenFile(path, platform::OpenMode::kRead, platform::Share::kAll, &f).ok()) {
    return "<missing>";
  }
  uint64_t size = 0;
  EXPECT_OK(f->Size(&size));
  std::string bytes(static_cast<size_t>(size), '\0');
  size_t got = 0;
  EXPECT_OK(f->Read(0, bytes.data(), bytes.size(), &got));
  bytes.resize(got);
  EXPECT_OK(f->Close());
  return bytes;
}

}  // namespace morv::testing
