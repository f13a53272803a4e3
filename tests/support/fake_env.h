// FakeEnv: an in-memory Env holding directories, a few files by name, the
// current user's registry string values and executables' version resources.
// Enough for the directory, version and export outlines; every other call
// answers Unsupported. Paths compare without regard to letter case and to a
// trailing "\", as on Windows; registry keys and value names likewise.
//
// Tests arrange the state (AddDirectory, SetRegistry ...), can make chosen
// calls fail (deny_create, fail_registry_*), and read back what the code did
// (made_directories, calls).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/env.h"

namespace morv::testing {

class FakeEnv : public platform::Env {
 public:
  // Adds the directory and every missing parent ("C:\APP\DATA\" adds "C:",
  // "C:\APP" and "C:\APP\DATA").
  void AddDirectory(const std::string& path);
  void AddFile(const std::string& path);
  bool HasDirectory(const std::string& path) const;
  // Value of the current user's key "Software\Vestholm\Tavik32\General".
  void SetGeneral(const std::string& name, const std::string& value);
  void SetFileVersion(const std::string& path, platform::FixedFileVersion version);

  // Directories MakeDirectory refuses with AccessDenied.
  std::set<std::string> deny_create;
  bool fail_registry_create = false;
  bool fail_registry_read = false;  // IoError instead of the value
  // Every directory MakeDirectory created, in order, as given.
  std::vector<std::string> made_directories;
  // Number of Env calls of any kind.
  int calls = 0;
  // Keys opened or created through RegistryCreateKey, as given.
  std::vector<std::string> created_keys;

  Status OpenRegularFile(const std::string& path, platform::OpenMode mode, platform::Share share,
                         std::unique_ptr<platform::File>* file) override {
    return OpenFile(path, mode, share, file);
  }
  Status SyncDirectory(const std::string&) override;
  Status OpenFile(const std::string& path, platform::OpenMode mode, platform::Share share,
                  std::unique_ptr<platform::File>* file) override;
  Status GetAttributes(const std::string& path, uint32_t* attributes) override;
  Status SetAttributes(const std::string& path, uint32_t attributes) override;
  bool FileExists(const std::string& path) override;
  bool DirectoryExists(const std::string& path) override;
  Status MakeDirectory(const std::string& path) override;
  Status RemoveEmptyDirectory(const std::string& path) override;
  Status CopyFileOver(const std::string& from, const std::string& to) override;
  Status Rename(const std::string& from, const std::string& to) override;
  Status RemoveFile(const std::string& path) override;
  Status ListDirectory(const std::string& directory,
                       std::vector<platform::DirEntry>* entries) override;
  Status ShortPathName(const std::string& path, std::string* short_path) override;
  // A lock file is a file name held until its File is closed; a second open
  // while held is Busy.
  Status OpenLockFile(const std::string& path, std::unique_ptr<platform::File>* file) override;
  Status ReplaceFile(const std::string& from, const std::string& to) override;
  Status SyncFile(const std::string& path) override;
  Status ComputerName(std::string* name) override;
  Status RegistryCreateKey(const std::string& key) override;
  Status RegistryReadString(const std::string& key, const std::string& name,
                            std::string* value) override;
  Status RegistryWriteString(const std::string& key, const std::string& name,
                             const std::string& value) override;
  Status GetIniSectionKeys(const std::string& ini_path, const std::string& section,
                           std::vector<std::string>* keys) override;
  Status ReadFileVersion(const std::string& path, platform::FixedFileVersion* version) override;
  platform::LocalTime Now() override;

  // Upper case, without a trailing "\".
  static std::string Normal(const std::string& path);

 private:
  std::set<std::string> directories_;
  std::set<std::string> files_;
  std::set<std::string> held_locks_;
  std::set<std::string> keys_;
  std::map<std::pair<std::string, std::string>, std::string> values_;
  std::map<std::string, platform::FixedFileVersion> versions_;
};

}  // namespace morv::testing
