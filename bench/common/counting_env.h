// CountingEnv: an Env that counts every operation of Env and of the files it
// opens, one kind per method, with the time spent in each kind, so the calls
// of the native and the win32 build can be set side by side and the kind
// that dominates found. kCallKinds lists the kinds with the method each
// counts; tests/bench checks that list against env.h, so a method added to
// Env is counted or the test names it. Counters are 64-bit in both builds.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/env.h"

namespace morv::bench {

enum class Call {
  kOpen,
  kRead,
  kWrite,
  kSize,
  kTruncate,
  kFlush,
  kLock,
  kUnlock,
  kClose,
  kGetAttributes,
  kSetAttributes,
  kFileExists,
  kDirectoryExists,
  kMakeDirectory,
  kRemoveDirectory,
  kCopy,
  kRename,
  kRemove,
  kList,
  kShortPath,
  kOpenLockFile,
  kOpenRegular,
  kReplace,
  kSync,
  kSyncDirectory,
  kComputerName,
  kRegistryCreate,
  kRegistryRead,
  kRegistryWrite,
  kIni,
  kVersion,
  kClock,
  kVolume,
  kCount
};

struct CallKind {
  Call call;
  const char* name;    // as printed
  const char* method;  // the Env or File method it counts
  bool on_file;        // a method of File (else of Env)
};

inline constexpr CallKind kCallKinds[] = {
    {Call::kOpen, "open", "OpenFile", false},
    {Call::kRead, "read", "Read", true},
    {Call::kWrite, "write", "Write", true},
    {Call::kSize, "size", "Size", true},
    {Call::kTruncate, "truncate", "Truncate", true},
    {Call::kFlush, "flush", "Flush", true},
    {Call::kLock, "lock", "LockRange", true},
    {Call::kUnlock, "unlock", "UnlockRange", true},
    {Call::kClose, "close", "Close", true},
    {Call::kGetAttributes, "attributes", "GetAttributes", false},
    {Call::kSetAttributes, "set attrs", "SetAttributes", false},
    {Call::kFileExists, "file?", "FileExists", false},
    {Call::kDirectoryExists, "directory?", "DirectoryExists", false},
    {Call::kMakeDirectory, "mkdir", "MakeDirectory", false},
    {Call::kRemoveDirectory, "rmdir", "RemoveEmptyDirectory", false},
    {Call::kCopy, "copy", "CopyFileOver", false},
    {Call::kRename, "rename", "Rename", false},
    {Call::kRemove, "remove", "RemoveFile", false},
    {Call::kList, "list", "ListDirectory", false},
    {Call::kShortPath, "short path", "ShortPathName", false},
    {Call::kOpenLockFile, "lock file", "OpenLockFile", false},
    {Call::kOpenRegular, "open regular", "OpenRegularFile", false},
    {Call::kReplace, "replace", "ReplaceFile", false},
    {Call::kSync, "sync", "SyncFile", false},
    {Call::kSyncDirectory, "sync dir", "SyncDirectory", false},
    {Call::kComputerName, "computer", "ComputerName", false},
    {Call::kRegistryCreate, "reg create", "RegistryCreateKey", false},
    {Call::kRegistryRead, "reg read", "RegistryReadString", false},
    {Call::kRegistryWrite, "reg write", "RegistryWriteString", false},
    {Call::kIni, "ini", "GetIniSectionKeys", false},
    {Call::kVersion, "version", "ReadFileVersion", false},
    {Call::kClock, "clock", "Now", false},
    {Call::kVolume, "volume", "GetVolumeSpace", false},
};
static_assert(std::size(kCallKinds) == static_cast<size_t>(Call::kCount));

inline const char* CallName(Call c) { return kCallKinds[static_cast<size_t>(c)].name; }

struct CallTally {
  std::array<uint64_t, static_cast<size_t>(Call::kCount)> count{};
  std::array<double, static_cast<size_t>(Call::kCount)> seconds{};
  uint64_t bytes_read = 0;
  uint64_t bytes_written = 0;

  uint64_t Count(Call c) const { return count[static_cast<size_t>(c)]; }
  double SecondsOf(Call c) const { return seconds[static_cast<size_t>(c)]; }
  // Calls on open files and their opens.
  uint64_t file_calls() const {
    uint64_t n = Count(Call::kOpen);
    for (const CallKind& k : kCallKinds) {
      if (k.on_file) n += Count(k.call);
    }
    return n;
  }
  double all_seconds() const {
    double t = 0;
    for (double x : seconds) t += x;
    return t;
  }
  uint64_t all_calls() const {
    uint64_t n = 0;
    for (uint64_t c : count) n += c;
    return n;
  }
  void Reset() { *this = CallTally{}; }
  // What happened between `before` and this tally.
  CallTally Since(const CallTally& before) const {
    CallTally d = *this;
    for (size_t i = 0; i < count.size(); ++i) {
      d.count[i] -= before.count[i];
      d.seconds[i] -= before.seconds[i];
    }
    d.bytes_read -= before.bytes_read;
    d.bytes_written -= before.bytes_written;
    return d;
  }
  // One line per kind that was called: count, seconds, microseconds per call.
  void Print(std::FILE* out, const char* indent = "  ") const {
    for (size_t i = 0; i < count.size(); ++i) {
      if (count[i] == 0) continue;
      std::fprintf(out, "%s%-10s %9llu calls %8.3f s %8.2f us/call\n", indent,
                   CallName(static_cast<Call>(i)), static_cast<unsigned long long>(count[i]),
                   seconds[i], 1e6 * seconds[i] / static_cast<double>(count[i]));
    }
    std::fprintf(out, "%sbytes read %llu, written %llu\n", indent,
                 static_cast<unsigned long long>(bytes_read),
                 static_cast<unsigned long long>(bytes_written));
  }
};

// Times one call into the tally when it goes out of scope.
class Timed {
 public:
  Timed(CallTally* tally, Call call)
      : tally_(tally), call_(call), start_(std::chrono::steady_clock::now()) {}
  ~Timed() {
    const size_t i = static_cast<size_t>(call_);
    ++tally_->count[i];
    tally_->seconds[i] +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }
  Timed(const Timed&) = delete;
  Timed& operator=(const Timed&) = delete;

 private:
  CallTally* tally_;
  Call call_;
  std::chrono::steady_clock::time_point start_;
};

class CountingFile : public platform::File {
 public:
  CountingFile(std::unique_ptr<platform::File> f, CallTally* tally)
      : f_(std::move(f)), tally_(tally) {}
  Status Read(uint64_t o, void* b, size_t n, size_t* got) override {
    Timed t(tally_, Call::kRead);
    Status s = f_->Read(o, b, n, got);
    tally_->bytes_read += *got;
    return s;
  }
  Status Write(uint64_t o, const void* b, size_t n) override {
    Timed t(tally_, Call::kWrite);
    tally_->bytes_written += n;
    return f_->Write(o, b, n);
  }
  Status Size(uint64_t* s) override {
    Timed t(tally_, Call::kSize);
    return f_->Size(s);
  }
  Status Truncate(uint64_t s) override {
    Timed t(tally_, Call::kTruncate);
    return f_->Truncate(s);
  }
  Status Flush() override {
    Timed t(tally_, Call::kFlush);
    return f_->Flush();
  }
  Status LockRange(uint64_t o, uint64_t l) override {
    Timed t(tally_, Call::kLock);
    return f_->LockRange(o, l);
  }
  Status UnlockRange(uint64_t o, uint64_t l) override {
    Timed t(tally_, Call::kUnlock);
    return f_->UnlockRange(o, l);
  }
  Status Close() override {
    Timed t(tally_, Call::kClose);
    return f_->Close();
  }

 private:
  std::unique_ptr<platform::File> f_;
  CallTally* tally_;
};

class CountingEnv : public platform::Env {
 public:
  explicit CountingEnv(platform::Env& target) : target_(target) {}
  CallTally tally;
  // The Env counted, for calls the benchmark itself makes uncounted.
  platform::Env& target() { return target_; }

  Status OpenFile(const std::string& path, platform::OpenMode mode, platform::Share share,
                  std::unique_ptr<platform::File>* file) override {
    std::unique_ptr<platform::File> f;
    {
      Timed t(&tally, Call::kOpen);
      MORV_RETURN_IF_ERROR(target_.OpenFile(path, mode, share, &f));
    }
    *file = std::make_unique<CountingFile>(std::move(f), &tally);
    return Status::OK();
  }
  Status GetAttributes(const std::string& path, uint32_t* attributes) override {
    Timed t(&tally, Call::kGetAttributes);
    return target_.GetAttributes(path, attributes);
  }
  Status SetAttributes(const std::string& path, uint32_t attributes) override {
    Timed t(&tally, Call::kSetAttributes);
    return target_.SetAttributes(path, attributes);
  }
  bool FileExists(const std::string& path) override {
    Timed t(&tally, Call::kFileExists);
    return target_.FileExists(path);
  }
  bool DirectoryExists(const std::string& path) override {
    Timed t(&tally, Call::kDirectoryExists);
    return target_.DirectoryExists(path);
  }
  Status MakeDirectory(const std::string& path) override {
    Timed t(&tally, Call::kMakeDirectory);
    return target_.MakeDirectory(path);
  }
  Status RemoveEmptyDirectory(const std::string& path) override {
    Timed t(&tally, Call::kRemoveDirectory);
    return target_.RemoveEmptyDirectory(path);
  }
  Status CopyFileOver(const std::string& from, const std::string& to) override {
    Timed t(&tally, Call::kCopy);
    return target_.CopyFileOver(from, to);
  }
  Status Rename(const std::string& from, const std::string& to) override {
    Timed t(&tally, Call::kRename);
    return target_.Rename(from, to);
  }
  Status RemoveFile(const std::string& path) override {
    Timed t(&tally, Call::kRemove);
    return target_.RemoveFile(path);
  }
  Status ListDirectory(const std::string& directory,
                       std::vector<platform::DirEntry>* entries) override {
    Timed t(&tally, Call::kList);
    return target_.ListDirectory(directory, entries);
  }
  Status ShortPathName(const std::string& path, std::string* short_path) override {
    Timed t(&tally, Call::kShortPath);
    return target_.ShortPathName(path, short_path);
  }
  Status OpenLockFile(const std::string& path, std::unique_ptr<platform::File>* file) override {
    std::unique_ptr<platform::File> f;
    {
      Timed t(&tally, Call::kOpenLockFile);
      MORV_RETURN_IF_ERROR(target_.OpenLockFile(path, &f));
    }
    *file = std::make_unique<CountingFile>(std::move(f), &tally);
    return Status::OK();
  }
  Status OpenRegularFile(const std::string& path, platform::OpenMode mode, platform::Share share,
                         std::unique_ptr<platform::File>* file) override {
    std::unique_ptr<platform::File> f;
    {
      Timed t(&tally, Call::kOpenRegular);
      MORV_RETURN_IF_ERROR(target_.OpenRegularFile(path, mode, share, &f));
    }
    *file = std::make_unique<CountingFile>(std::move(f), &tally);
    return Status::OK();
  }
  Status ReplaceFile(const std::string& from, const std::string& to) override {
    Timed t(&tally, Call::kReplace);
    return target_.ReplaceFile(from, to);
  }
  Status SyncFile(const std::string& path) override {
    Timed t(&tally, Call::kSync);
    return target_.SyncFile(path);
  }
  Status SyncDirectory(const std::string& path) override {
    Timed t(&tally, Call::kSyncDirectory);
    return target_.SyncDirectory(path);
  }
  Status ComputerName(std::string* name) override {
    Timed t(&tally, Call::kComputerName);
    return target_.ComputerName(name);
  }
  Status RegistryCreateKey(const std::string& key) override {
    Timed t(&tally, Call::kRegistryCreate);
    return target_.RegistryCreateKey(key);
  }
  Status RegistryReadString(const std::string& key, const std::string& name,
                            std::string* value) override {
    Timed t(&tally, Call::kRegistryRead);
    return target_.RegistryReadString(key, name, value);
  }
  Status RegistryWriteString(const std::string& key, const std::string& name,
                             const std::string& value) override {
    Timed t(&tally, Call::kRegistryWrite);
    return target_.RegistryWriteString(key, name, value);
  }
  Status GetIniSectionKeys(const std::string& ini_path, const std::string& section,
                           std::vector<std::string>* keys) override {
    Timed t(&tally, Call::kIni);
    return target_.GetIniSectionKeys(ini_path, section, keys);
  }
  Status ReadFileVersion(const std::string& path, platform::FixedFileVersion* version) override {
    Timed t(&tally, Call::kVersion);
    return target_.ReadFileVersion(path, version);
  }
  platform::LocalTime Now() override {
    Timed t(&tally, Call::kClock);
    return target_.Now();
  }
  Status GetVolumeSpace(const std::string& path, platform::VolumeSpace* space) override {
    Timed t(&tally, Call::kVolume);
    return target_.GetVolumeSpace(path, space);
  }

 private:
  platform::Env& target_;
};

}  // namespace morv::bench
