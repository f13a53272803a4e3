#include "fake_env.h"

#include "platform/ascii.h"

namespace morv::testing {

using platform::FixedFileVersion;

namespace {

Status Unsupported(const char* what) { return Status::Unsupported(what, "not in FakeEnv"); }

}  // namespace

std::string FakeEnv::Normal(const std::string& path) {
  std::string s = platform::AsciiUppercase(path);
  if (!s.empty() && s.back() == '\\') s.pop_back();
  return s;
}

void FakeEnv::AddDirectory(const std::string& path) {
  std::string s = Normal(path);
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i > 0) directories_.insert(s.substr(0, i));
  }
  if (!s.empty()) directories_.insert(s);
}

void FakeEnv::AddFile(const std::string& path) { files_.insert(Normal(path)); }

bool FakeEnv::HasDirectory(const std::string& path) const {
  return directories_.count(Normal(path)) != 0;
}

void FakeEnv::SetGeneral(const std::string& name, const std::string& value) {
  Status s = RegistryWriteString("Software\\Vestholm\\Tavik32\\General", name, value);
  (void)s;
}

void FakeEnv::SetFileVersion(const std::string& path, FixedFileVersion version) {
  AddFile(path);
  versions_[Normal(path)] = version;
}

Status FakeEnv::OpenFile(const std::string&, platform::OpenMode, platform::Share,
                         std::unique_ptr<platform::File>*) {
  ++calls;
  return Unsupported("OpenFile");
}

Status FakeEnv::GetAttributes(const std::string& path, uint32_t* attributes) {
  ++calls;
  std::string n = Normal(path);
  if (directories_.count(n)) {
    *attributes = platform::kAttrDirectory;
    return Status::OK();
  }
  if (files_.count(n)) {
    *attributes = platform::kAttrArchive;
    return Status::OK();
  }
  return Status::NotFound(path, "no such file or directory");
}

Status FakeEnv::SetAttributes(const std::string&, uint32_t) {
  ++calls;
  return Unsupported("SetAttributes");
}

bool FakeEnv::FileExists(const std::string& path) {
  ++calls;
  return files_.count(Normal(path)) != 0;
}

bool FakeEnv::DirectoryExists(const std::string& path) {
  ++calls;
  return directories_.count(Normal(path)) != 0;
}

Status FakeEnv::MakeDirectory(const std::string& path) {
  ++calls;
  std::string n = Normal(path);
  if (directories_.count(n) || files_.count(n)) return Status::AlreadyExists(path);
  if (deny_create.count(n)) return Status::AccessDenied(path, "creation refused");
  size_t cut = n.find_last_of('\\');
  if (cut == std::string::npos || !directories_.count(n.substr(0, cut))) {
    return Status::NotFound(path, "parent directory missing");
  }
  directories_.insert(n);
  made_directories.push_back(path);
  return Status::OK();
}

Status FakeEnv::RemoveEmptyDirectory(const std::string&) {
  ++calls;
  return Unsupported("RemoveEmptyDirectory");
}
Status FakeEnv::CopyFileOver(const std::string&, const std::string&) {
  ++calls;
  return Unsupported("CopyFileOver");
}
Status FakeEnv::Rename(const std::string&, const std::string&) {
  ++calls;
  return Unsupported("Rename");
}
Status FakeEnv::RemoveFile(const std::string&) {
  ++calls;
  return Unsupported("RemoveFile");
}
Status FakeEnv::ListDirectory(const std::string&, std::vector<platform::DirEntry>*) {
  ++calls;
  return Unsupported("ListDirectory");
}
Status FakeEnv::ShortPathName(const std::string&, std::string*) {
  ++calls;
  return Unsupported("ShortPathName");
}

namespace {

// A held lock file; its only operation is letting go.
class FakeLockFile : public platform::File {
 public:
  FakeLockFile(std::set<std::string>& held, std::string key) : held_(held), key_(std::move(key)) {}
  ~FakeLockFile() override { (void)Close(); }
  Status Read(uint64_t, void*, size_t, size_t* got) override {
    *got = 0;
    return Unsupported("Read");
  }
  Status Write(uint64_t, const void*, size_t) override { return Unsupported("Write"); }
  Status Size(uint64_t*) override { return Unsupported("Size"); }
  Status Truncate(uint64_t) override { return Unsupported("Truncate"); }
  Status Flush() override { return Status::OK(); }
  Status LockRange(uint64_t, uint64_t) override { return Unsupported("LockRange"); }
  Status UnlockRange(uint64_t, uint64_t) override { return Unsupported("UnlockRange"); }
  Status Close() override {
    if (!closed_) held_.erase(key_);
    closed_ = true;
    return Status::OK();
  }

 private:
  std::set<std::string>& held_;
  std::string key_;
  bool closed_ = false;
};

}  // namespace

Status FakeEnv::OpenLockFile(const std::string& path, std::unique_ptr<platform::File>* file) {
  ++calls;
  const std::string key = Normal(path);
  if (held_locks_.count(key) != 0) return Status::Busy(path, "held by another open");
  files_.insert(key);
  held_locks_.insert(key);
  *file = std::make_unique<FakeLockFile>(held_locks_, key);
  return Status::OK();
}
Status FakeEnv::ReplaceFile(const std::string&, const std::string&) {
  ++calls;
  return Unsupported("ReplaceFile");
}
Status FakeEnv::SyncFile(const std::string&) {
  ++calls;
  return Unsupported("SyncFile");
}
Status FakeEnv::SyncDirectory(const std::string&) {
  ++calls;
  return Unsupported("SyncDirectory");
}
Status FakeEnv::ComputerName(std::string* name) {
  ++calls;
  *name = "FAKEHOST";
  return Status::OK();
}

Status FakeEnv::RegistryCreateKey(const std::string& key) {
  ++calls;
  if (fail_registry_create) return Status::AccessDenied(key, "key refused");
  keys_.insert(platform::AsciiUppercase(key));
  created_keys.push_back(key);
  return Status::OK();
}

Status FakeEnv::RegistryReadString(const std::string& key, const std::string& name,
                                   std::string* value) {
  ++calls;
  if (fail_registry_read) return Status::IoError(key, "registry read failed");
  auto it = values_.find({platform::AsciiUppercase(key), platform::AsciiUppercase(name)});
  if (it == values_.end()) return Status::NotFound(key + "\\" + name);
  *value = it->second;
  return Status::OK();
}

Status FakeEnv::RegistryWriteString(const std::string& key, const std::string& name,
                                    const std::string& value) {
  ++calls;
  keys_.insert(platform::AsciiUppercase(key));
  values_[{platform::AsciiUppercase(key), platform::AsciiUppercase(name)}] = value;
  return Status::OK();
}

Status FakeEnv::GetIniSectionKeys(const std::string&, const std::string&,
                                  std::vector<std::string>*) {
  ++calls;
  return Unsupported("GetIniSectionKeys");
}

Status FakeEnv::ReadFileVersion(const std::string& path, FixedFileVersion* version) {
  ++calls;
  auto it = versions_.find(Normal(path));
  if (it == versions_.end()) return Status::NotFound(path, "no version resource");
  *version = it->second;
  return Status::OK();
}

platform::LocalTime FakeEnv::Now() {
  ++calls;
  return platform::LocalTime{2026, 1, 2, 3, 4, 5};
}

}  // namespace morv::testing
