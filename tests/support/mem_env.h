// MemEnv: an Env whose files live in memory, for the engine's and the
// index's tests, the fuzz targets and (as TestEnv, test_env.h) the tests of
// the directories, versions and exports. Paths compare as Windows does
// (without regard to ASCII case, '/' as '\'); share modes and byte-range
// locks are checked like the platform does (a deny-write open refuses a
// second writer with Busy; overlapping locks from another handle give Busy);
// a rename never replaces (AlreadyExists). Counts reads and writes so a test
// can see what reaches the "system". Faults come from wrapping it in
// platform::FaultEnv, the registry from wrapping it in MemoryRegistryEnv.
//
// Directories: until one is made (MakeDirectory, AddDirectory) every
// directory exists, so the file tests need none; from then on only those
// made exist, MakeDirectory needs the parent, and ListDirectory lists them
// with the files (before, it answers Unsupported). Version resources:
// SetFileVersion.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/ascii.h"
#include "platform/env.h"

namespace morv::testing {

class MemEnv : public platform::Env {
 public:
  struct Node {
    std::vector<uint8_t> bytes;
    int writers = 0;
    int deny_write = 0;
    std::set<uint64_t> locked;  // single-byte locks
    bool read_only = false;
    std::string name;  // the file name as given when it was made
  };
  int reads = 0;
  int writes = 0;
  long bytes_read = 0;
  platform::LocalTime now{2026, 12, 22, 10, 0, 0};

  static std::string Key(std::string p) {
    for (char& c : p) c = c == '/' ? '\\' : platform::AsciiUpper(c);
    return p;
  }
  // The bytes of a file that exists.
  std::vector<uint8_t>& Bytes(const std::string& path) { return files_[Key(path)]->bytes; }
  size_t FileCount() const { return files_.size(); }
  void Clear() { files_.clear(); }
  // Adds the directory and every missing parent ("C:\APP\DATA\" adds
  // "C:", "C:\APP" and "C:\APP\DATA").
  void AddDirectory(const std::string& path) {
    const std::string k = DirKey(path);
    for (size_t i = 1; i < k.size(); ++i)
      if (k[i] == '\\') dirs_.insert(k.substr(0, i));
    if (!k.empty()) dirs_.insert(k);
  }
  bool HasDirectory(const std::string& path) const { return dirs_.count(DirKey(path)) != 0; }
  void SetFileVersion(const std::string& path, platform::FixedFileVersion version) {
    if (!NodeOf(path)) Put(path, {});
    versions_[Key(path)] = version;
  }
  void Put(const std::string& path, std::vector<uint8_t> bytes) {
    auto n = std::make_shared<Node>();
    n->bytes = std::move(bytes);
    n->name = BaseName(path);
    files_[Key(path)] = n;
  }
  std::shared_ptr<Node> NodeOf(const std::string& path) {
    auto it = files_.find(Key(path));
    return it == files_.end() ? nullptr : it->second;
  }

  class MemFile : public platform::File {
   public:
    MemFile(MemEnv* env, std::shared_ptr<Node> node, bool write, bool deny)
        : env_(env), node_(std::move(node)), write_(write), deny_(deny) {
      if (write_) node_->writers++;
      if (deny_) node_->deny_write++;
    }
    ~MemFile() override { (void)Close(); }
    Status Read(uint64_t offset, void* buf, size_t n, size_t* got) override {
      env_->reads++;
      *got = 0;
      if (!node_) return Status::IoError("closed");
      auto& b = node_->bytes;
      if (offset >= b.size()) return Status::OK();
      size_t k = static_cast<size_t>(std::min<uint64_t>(n, b.size() - offset));
      std::memcpy(buf, b.data() + offset, k);
      *got = k;
      env_->bytes_read += static_cast<long>(k);
      return Status::OK();
    }
    Status Write(uint64_t offset, const void* buf, size_t n) override {
      env_->writes++;
      if (!node_ || !write_) return Status::AccessDenied("mem", "not open for writing");
      auto& b = node_->bytes;
      if (offset + n > b.size()) b.resize(offset + n, 0);
      std::memcpy(b.data() + offset, buf, n);
      return Status::OK();
    }
    Status Size(uint64_t* size) override {
      *size = node_ ? node_->bytes.size() : 0;
      return Status::OK();
    }
    Status Truncate(uint64_t size) override {
      if (!node_ || !write_) return Status::AccessDenied("mem", "not open for writing");
      node_->bytes.resize(size, 0);
      return Status::OK();
    }
    Status Flush() override { return Status::OK(); }
    Status LockRange(uint64_t offset, uint64_t length) override {
      for (uint64_t i = 0; i < length; ++i) {
        if (node_->locked.count(offset + i) && !mine_.count(offset + i)) {
          return Status::Busy("mem", "range locked");
        }
      }
      for (uint64_t i = 0; i < length; ++i) {
        node_->locked.insert(offset + i);
        mine_.insert(offset + i);
      }
      return Status::OK();
    }
    Status UnlockRange(uint64_t offset, uint64_t length) override {
      for (uint64_t i = 0; i < length; ++i) {
        if (mine_.erase(offset + i)) node_->locked.erase(offset + i);
      }
      return Status::OK();
    }
    Status Close() override {
      if (!node_) return Status::OK();
      for (uint64_t o : mine_) node_->locked.erase(o);
      mine_.clear();
      if (write_) node_->writers--;
      if (deny_) node_->deny_write--;
      node_.reset();
      return Status::OK();
    }

   private:
    MemEnv* env_;
    std::shared_ptr<Node> node_;
    bool write_, deny_;
    std::set<uint64_t> mine_;
  };

  Status OpenFile(const std::string& path, platform::OpenMode mode, platform::Share share,
                  std::unique_ptr<platform::File>* file) override {
    std::string k = Key(path);
    auto it = files_.find(k);
    bool write = mode != platform::OpenMode::kRead;
    bool deny = share == platform::Share::kDenyWrite;
    if (mode == platform::OpenMode::kRead || mode == platform::OpenMode::kReadWrite) {
      if (it == files_.end()) return Status::NotFound(path, "no such file");
    }
    if (mode == platform::OpenMode::kCreateNew && it != files_.end()) {
      return Status::AlreadyExists(path);
    }
    std::shared_ptr<Node> n = it == files_.end() ? nullptr : it->second;
    if (n) {
      if (write && n->read_only) return Status::AccessDenied(path, "read-only");
      if ((write && n->deny_write > 0) || (deny && n->writers > 0)) {
        return Status::Busy(path, "sharing violation");
      }
    }
    if (!n) {
      n = std::make_shared<Node>();
      n->name = BaseName(path);
      files_[k] = n;
    }
    if (mode == platform::OpenMode::kCreate) n->bytes.clear();
    *file = std::make_unique<MemFile>(this, n, write, deny);
    return Status::OK();
  }
  Status GetAttributes(const std::string& path, uint32_t* a) override {
    auto n = NodeOf(path);
    if (!n && HasDirectory(path)) {
      *a = platform::kAttrDirectory;
      return Status::OK();
    }
    if (!n) return Status::NotFound(path);
    *a = n->read_only ? platform::kAttrReadOnly : platform::kAttrNormal;
    return Status::OK();
  }
  Status SetAttributes(const std::string& path, uint32_t a) override {
    auto n = NodeOf(path);
    if (!n) return Status::NotFound(path);
    n->read_only = (a & platform::kAttrReadOnly) != 0;
    return Status::OK();
  }
  bool FileExists(const std::string& path) override { return NodeOf(path) != nullptr; }
  bool DirectoryExists(const std::string& path) override {
    return dirs_.empty() || HasDirectory(path);
  }
  Status MakeDirectory(const std::string& path) override {
    const std::string k = DirKey(path);
    if (HasDirectory(path) || NodeOf(k)) return Status::AlreadyExists(path);
    const size_t cut = k.find_last_of('\\');
    if (!dirs_.empty() && (cut == std::string::npos || !dirs_.count(k.substr(0, cut))))
      return Status::NotFound(path, "parent directory missing");
    dirs_.insert(k);
    return Status::OK();
  }
  Status RemoveEmptyDirectory(const std::string&) override { return Status::OK(); }
  Status CopyFileOver(const std::string& from, const std::string& to) override {
    auto n = NodeOf(from);
    if (!n) return Status::NotFound(from);
    Put(to, n->bytes);
    return Status::OK();
  }
  Status Rename(const std::string& from, const std::string& to) override {
    auto n = NodeOf(from);
    if (!n) return Status::NotFound(from);
    if (Key(from) != Key(to) && NodeOf(to)) return Status::AlreadyExists(to);
    files_.erase(Key(from));
    n->name = BaseName(to);
    files_[Key(to)] = n;
    return Status::OK();
  }
  Status RemoveFile(const std::string& path) override {
    if (files_.erase(Key(path)) == 0) return Status::NotFound(path);
    return Status::OK();
  }
  Status ListDirectory(const std::string& directory,
                       std::vector<platform::DirEntry>* entries) override {
    entries->clear();
    if (dirs_.empty()) return Status::Unsupported("MemEnv", "ListDirectory without directories");
    if (!HasDirectory(directory)) return Status::NotFound(directory, "no such directory");
    const std::string prefix = DirKey(directory) + "\\";
    for (const char* dot : {".", ".."}) {
      platform::DirEntry e;
      e.name = dot;
      e.attributes = platform::kAttrDirectory;
      entries->push_back(e);
    }
    for (const std::string& d : dirs_) {
      if (d.rfind(prefix, 0) == 0 && d.find('\\', prefix.size()) == std::string::npos) {
        platform::DirEntry e;
        e.name = d.substr(prefix.size());
        e.attributes = platform::kAttrDirectory;
        entries->push_back(e);
      }
    }
    for (const auto& [k, node] : files_) {
      if (k.rfind(prefix, 0) == 0 && k.find('\\', prefix.size()) == std::string::npos) {
        platform::DirEntry e;
        e.name = node->name.empty() ? k.substr(prefix.size()) : node->name;
        e.attributes = platform::kAttrArchive;
        e.size = node->bytes.size();
        entries->push_back(e);
      }
    }
    return Status::OK();
  }
  Status ShortPathName(const std::string& p, std::string* s) override {
    *s = p;
    return Status::OK();
  }
  // Shares with no one: Busy while any writer or deny-writer holds it (reads
  // are not tracked).
  Status OpenLockFile(const std::string& path, std::unique_ptr<platform::File>* file) override {
    auto n = NodeOf(path);
    if (!n) {
      n = std::make_shared<Node>();
      files_[Key(path)] = n;
    }
    if (n->writers > 0 || n->deny_write > 0) return Status::Busy(path, "sharing violation");
    *file = std::make_unique<MemFile>(this, n, true, true);
    return Status::OK();
  }
  Status ReplaceFile(const std::string& from, const std::string& to) override {
    auto n = NodeOf(from);
    if (!n) return Status::NotFound(from);
    files_.erase(Key(from));
    n->name = BaseName(to);
    files_[Key(to)] = n;
    return Status::OK();
  }
  Status SyncFile(const std::string& path) override {
    return NodeOf(path) ? Status::OK() : Status::NotFound(path);
  }
  // Folders are not kept: every one exists.
  Status SyncDirectory(const std::string&) override { return Status::OK(); }
  Status OpenRegularFile(const std::string& path, platform::OpenMode mode, platform::Share share,
                         std::unique_ptr<platform::File>* file) override {
    return OpenFile(path, mode, share, file);
  }
  Status ComputerName(std::string* name) override {
    *name = "MEMENV";
    return Status::OK();
  }
  Status RegistryCreateKey(const std::string&) override { return Status::Unsupported("MemEnv"); }
  Status RegistryReadString(const std::string&, const std::string&, std::string*) override {
    return Status::NotFound("MemEnv");
  }
  Status RegistryWriteString(const std::string&, const std::string&, const std::string&) override {
    return Status::Unsupported("MemEnv");
  }
  Status GetIniSectionKeys(const std::string&, const std::string&,
                           std::vector<std::string>*) override {
    return Status::OK();
  }
  Status ReadFileVersion(const std::string& p, platform::FixedFileVersion* version) override {
    auto it = versions_.find(Key(p));
    if (it == versions_.end()) return Status::NotFound(p, "no version resource");
    *version = it->second;
    return Status::OK();
  }
  platform::LocalTime Now() override { return now; }

 private:
  static std::string BaseName(const std::string& path) {
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
  }
  // A directory's key: as Key, without a trailing '\'.
  static std::string DirKey(const std::string& path) {
    std::string k = Key(path);
    while (!k.empty() && k.back() == '\\') k.pop_back();
    return k;
  }

  std::map<std::string, std::shared_ptr<Node>> files_;
  std::set<std::string> dirs_;
  std::map<std::string, platform::FixedFileVersion> versions_;
};

}  // namespace morv::testing
