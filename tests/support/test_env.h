// TestEnv: the Env of the tests that need directories, registry settings
// and version resources but no real files (the installation directories,
// the version readers, the export outlines). The layers every other test
// uses too, stacked: MemEnv (files, directories, version resources) under
// MemoryRegistryEnv (the registry) under FaultEnv (a call failing on
// demand, every call counted). It also keeps what the code did: the
// directories it made and the registry keys it opened.
#pragma once

#include <string>
#include <vector>

#include "mem_env.h"
#include "platform/fault_env.h"
#include "platform/memory_registry_env.h"

namespace morv::testing {

namespace test_env_internal {
struct Layers {
  MemEnv files;
  platform::MemoryRegistryEnv registry{files};
};
}  // namespace test_env_internal

class TestEnv : private test_env_internal::Layers, public platform::FaultEnv {
 public:
  TestEnv() : platform::FaultEnv(registry) {}

  MemEnv& files() { return Layers::files; }
  void AddDirectory(const std::string& path) { files().AddDirectory(path); }
  bool HasDirectory(const std::string& path) { return files().HasDirectory(path); }
  void AddFile(const std::string& path) { files().Put(path, {}); }
  void SetFileVersion(const std::string& path, platform::FixedFileVersion version) {
    files().SetFileVersion(path, version);
  }
  // A value of the current user's key "Software\Vestholm\Tavik32\General".
  void SetGeneral(const std::string& name, const std::string& value) {
    (void)registry.RegistryCreateKey(kGeneral);
    (void)registry.RegistryWriteString(kGeneral, name, value);
  }
  // MakeDirectory refuses `path` (AccessDenied), every time.
  void DenyCreate(const std::string& path) { denied_.push_back(MemEnv::Key(path)); }

  // Every directory MakeDirectory made, in order, as given.
  std::vector<std::string> made_directories;
  // Keys opened or created through RegistryCreateKey, as given.
  std::vector<std::string> created_keys;

  Status MakeDirectory(const std::string& path) override {
    for (const std::string& key : denied_)
      if (MemEnv::Key(path) == key) return Status::AccessDenied(path, "refused by the test");
    Status s = platform::FaultEnv::MakeDirectory(path);
    if (s.ok()) made_directories.push_back(path);
    return s;
  }
  Status RegistryCreateKey(const std::string& key) override {
    created_keys.push_back(key);
    return platform::FaultEnv::RegistryCreateKey(key);
  }

 private:
  static constexpr const char* kGeneral = "Software\\Vestholm\\Tavik32\\General";
  std::vector<std::string> denied_;
};

}  // namespace morv::testing
