// CountingEnv: an Env that counts every call reaching the operating system,
// by kind, with the time spent in each kind, so the file calls per record of
// the native and the win32 build can be set side by side and the kind that
// dominates found. Files it opens are wrapped too, so their reads, writes,
// sizes, truncates, flushes, locks and closes count.
#pragma once

#include <array>
#include <chrono>
#include <cstdio>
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
  kClose,
  kCopy,
  kRename,
  kRemove,
  kList,
  kAttributes,
  kExists,
  kDirectory,
  kOther,
  kCount
};

inline const char* CallName(Call c) {
  static const char* const names[] = {
      "open", "read",   "write",  "size", "truncate",   "flush",  "lock",      "close",
      "copy", "rename", "remove", "list", "attributes", "exists", "directory", "other"};
  return names[static_cast<int>(c)];
}

struct CallTally {
  std::array<long, static_cast<size_t>(Call::kCount)> count{};
  std::array<double, static_cast<size_t>(Call::kCount)> seconds{};
  long bytes_read = 0;
  long bytes_written = 0;

  long file_calls() const {  // calls on files and their opens
    long n = 0;
    for (Call c : {Call::kOpen, Call::kRead, Call::kWrite, Call::kSize, Call::kTruncate,
                   Call::kFlush, Call::kLock, Call::kClose})
      n += count[static_cast<size_t>(c)];
    return n;
  }
  double all_seconds() const {
    double t = 0;
    for (double x : seconds) t += x;
    return t;
  }
  long all_calls() const {
    long n = 0;
    for (long c : count) n += c;
    return n;
  }
  void Reset() { *this = CallTally{}; }
  // One line per kind that was called: count, seconds, microseconds per call.
  void Print(std::FILE* out) const {
    for (size_t i = 0; i < count.size(); ++i) {
      if (count[i] == 0) continue;
      std::fprintf(out, "  %-10s %9ld calls %8.3f s %8.2f us/call\n",
                   CallName(static_cast<Call>(i)), count[i], seconds[i],
                   1e6 * seconds[i] / static_cast<double>(count[i]));
    }
    std::fprintf(out, "  bytes read %ld, written %ld\n", bytes_read, bytes_written);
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
    tally_->bytes_read += static_cast<long>(*got);
    return s;
  }
  Status Write(uint64_t o, const void* b, size_t n) override {
    Timed t(tally_, Call::kWrite);
    tally_->bytes_written += static_cast<long>(n);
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
    Timed t(tally_, Call::kLock);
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

class CountingEnv : public platform::EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  CallTally tally;

  Status OpenFile(const std::string& path, platform::OpenMode mode, platform::Share share,
                  std::unique_ptr<platform::File>* file) override {
    std::unique_ptr<platform::File> f;
    {
      Timed t(&tally, Call::kOpen);
      MORV_RETURN_IF_ERROR(target().OpenFile(path, mode, share, &f));
    }
    *file = std::make_unique<CountingFile>(std::move(f), &tally);
    return Status::OK();
  }
  Status GetAttributes(const std::string& path, uint32_t* attributes) override {
    Timed t(&tally, Call::kAttributes);
    return target().GetAttributes(path, attributes);
  }
  Status SetAttributes(const std::string& path, uint32_t attributes) override {
    Timed t(&tally, Call::kAttributes);
    return target().SetAttributes(path, attributes);
  }
  bool FileExists(const std::string& path) override {
    Timed t(&tally, Call::kExists);
    return target().FileExists(path);
  }
  bool DirectoryExists(const std::string& path) override {
    Timed t(&tally, Call::kExists);
    return target().DirectoryExists(path);
  }
  Status MakeDirectory(const std::string& path) override {
    Timed t(&tally, Call::kDirectory);
    return target().MakeDirectory(path);
  }
  Status RemoveEmptyDirectory(const std::string& path) override {
    Timed t(&tally, Call::kDirectory);
    return target().RemoveEmptyDirectory(path);
  }
  Status CopyFileOver(const std::string& from, const std::string& to) override {
    Timed t(&tally, Call::kCopy);
    return target().CopyFileOver(from, to);
  }
  Status Rename(const std::string& from, const std::string& to) override {
    Timed t(&tally, Call::kRename);
    return target().Rename(from, to);
  }
  Status RemoveFile(const std::string& path) override {
    Timed t(&tally, Call::kRemove);
    return target().RemoveFile(path);
  }
  Status ListDirectory(const std::string& directory,
                       std::vector<platform::DirEntry>* entries) override {
    Timed t(&tally, Call::kList);
    return target().ListDirectory(directory, entries);
  }
  Status ShortPathName(const std::string& path, std::string* short_path) override {
    Timed t(&tally, Call::kOther);
    return target().ShortPathName(path, short_path);
  }
  Status GetIniSectionKeys(const std::string& ini_path, const std::string& section,
                           std::vector<std::string>* keys) override {
    Timed t(&tally, Call::kOther);
    return target().GetIniSectionKeys(ini_path, section, keys);
  }
  Status ReadFileVersion(const std::string& path, platform::FixedFileVersion* version) override {
    Timed t(&tally, Call::kOther);
    return target().ReadFileVersion(path, version);
  }
};

}  // namespace morv::bench
