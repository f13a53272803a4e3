// FaultEnv: an Env that fails chosen calls on demand, for fault tests.
//
// It forwards everything to a target Env. Once armed with FailNth(n, mask),
// it counts the calls that match (their operation is in `mask` and, when a
// path filter is set, a path they name contains the filter without regard to
// case); the n-th matching call fails without reaching the target, and with
// `persistent` every matching call after it fails too. The File objects it
// hands out are wrapped the same way, so reads, writes, truncates, flushes,
// locks and closes of open files count and fail as well (a failed Close
// still closes the target file). A failed call returns
// Status(fault_code(), "<path>: injected fault (<operation>)"); IoError
// unless set_fault_code chose another.
//
// The SQLite-style loop:
//     for (uint64_t n = 1;; ++n) {
//       FaultEnv fe(DefaultEnv());
//       fe.FailNth(n, kFaultAll);
//       bool ok = RunTheOperation(fe);
//       ... check the files are as before, or the run succeeded ...
//       if (fe.faults_fired() == 0) break;   // ran to the end unharmed
//     }
//
// FailIf(pick) arms with a choice instead of a number: the first matching
// call for which pick(operation, path) is true fails, once. The path given
// to the pick (and compared with the filter first) is a copy's target and a
// rename's source; for calls on open files, the path the file was opened
// with.
//
// A full disk: set_fault_code(kNoSpace) with set_partial_effects(true).
//
// A power cut: FaultOptions::power_cut keeps, beside the forwarded calls,
// what a power failure would leave of every file and folder changed
// (power_cut.h); SavePowerCut at a crash point (a fault action) writes that
// picture, and ApplyPowerCut puts it on the disk once the process has
// ended. set_flush_ignored asks whether a flush is needed: the flushes it
// picks still reach the disk, but the model takes them as not made.
//
// Calls with no Status (FileExists, DirectoryExists) fail by answering
// false, under kFaultExists, which kFaultAll leaves out; Now() never fails.
// Wrapped files keep a pointer to their FaultEnv: close them before it goes.
// Counting is thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/env.h"
#include "platform/power_cut.h"

namespace morv::platform {

// Operation bits for FaultEnv masks.
enum FaultOp : uint32_t {
  kFaultOpen = 1u << 0,           // OpenFile, OpenRegularFile
  kFaultRead = 1u << 1,           // File::Read
  kFaultWrite = 1u << 2,          // File::Write
  kFaultTruncate = 1u << 3,       // File::Truncate
  kFaultFlush = 1u << 4,          // File::Flush
  kFaultLock = 1u << 5,           // File::LockRange, File::UnlockRange
  kFaultSize = 1u << 6,           // File::Size
  kFaultClose = 1u << 7,          // File::Close (the file is closed all the same)
  kFaultAttributes = 1u << 8,     // GetAttributes
  kFaultSetAttributes = 1u << 9,  // SetAttributes
  kFaultMakeDirectory = 1u << 10,
  kFaultRemoveDirectory = 1u << 11,
  kFaultCopy = 1u << 12,  // CopyFileOver
  kFaultRename = 1u << 13,
  kFaultRemove = 1u << 14,  // RemoveFile
  kFaultList = 1u << 15,    // ListDirectory
  kFaultShortPath = 1u << 16,
  kFaultRegistry = 1u << 17,  // RegistryCreateKey, -ReadString, -WriteString
  kFaultIni = 1u << 18,       // GetIniSectionKeys
  kFaultVersion = 1u << 19,   // ReadFileVersion
  kFaultExists = 1u << 20,    // FileExists, DirectoryExists answer false
  kFaultLockFile = 1u << 21,  // OpenLockFile
  kFaultReplace = 1u << 22,   // ReplaceFile
  kFaultSync = 1u << 23,      // SyncFile
  kFaultVolume = 1u << 24,    // GetVolumeSpace
  kFaultComputerName = 1u << 25,
  kFaultSyncDirectory = 1u << 26,
};
// Every operation that returns a Status.
inline constexpr uint32_t kFaultAll = ((1u << 27) - 1) & ~static_cast<uint32_t>(kFaultExists);
// Operations on open files only.
inline constexpr uint32_t kFaultFileIo =
    kFaultRead | kFaultWrite | kFaultTruncate | kFaultFlush | kFaultLock | kFaultSize | kFaultClose;

// The name used in fault messages ("open", "write", ...).
const char* FaultOpName(uint32_t op);

class FaultFile;

// How injected faults behave, beyond which call fails.
struct FaultOptions {
  // UnlockRange counts and fails under kFaultLock. Off, unlocking always
  // reaches the target uncounted, for loops that assume a lock taken can be
  // given back.
  bool unlock_can_fail = true;
  // A failed CopyFileOver leaves the first half of the source in the
  // target, as a copy broken off by a full disk does. Off, the target is
  // not touched.
  bool torn_copy = false;
  // Keep what a power failure would leave (see above).
  PowerCut power_cut = PowerCut::kOff;
};

class FaultEnv : public EnvWrapper {
 public:
  explicit FaultEnv(Env& target, FaultOptions options = {});
  ~FaultEnv() override;

  // Arms: the n-th matching call from now (n >= 1) fails, and with
  // `persistent` every matching call after it. Resets both counters.
  // n == 0 disarms (calls are still counted).
  void FailNth(uint64_t n, uint32_t mask = kFaultAll, bool persistent = false);
  // Arms: the first matching call that `pick` chooses fails, once. Resets
  // both counters.
  void FailIf(std::function<bool(uint32_t op, const std::string& path)> pick,
              uint32_t mask = kFaultAll | kFaultExists);
  // Stops failing; counters are kept.
  void Disarm();
  // Only calls naming a path (or registry key) that contains `substring`,
  // compared without regard to ASCII case, match; "" matches all.
  void SetPathFilter(std::string substring);
  // The code of injected failures (IoError unless set; e.g. kNoSpace).
  void set_fault_code(Status::Code code);
  // With partial effects, a failing write first writes the first half of its
  // bytes and a failing copy first copies the first half of the source into
  // the target: what a disk that fills up part-way leaves behind.
  void set_partial_effects(bool on);
  bool partial_effects() const;
  // Called with the operation and path whenever a fault fires, before the
  // failure is returned (a kill test ends the process there).
  void set_fault_action(std::function<void(uint32_t op, const std::string& path)> action);
  // Called for every matching call with its number (from 1), before it is
  // made or failed: a trace of what a run does.
  void set_call_observer(
      std::function<void(uint64_t n, uint32_t op, const std::string& path)> observer);

  // Power-cut mode: writes what a power failure now would leave to `plan`
  // (for ApplyPowerCut). Unsupported when the mode is off.
  Status SavePowerCut(const std::string& plan);
  // Power-cut mode: the SyncFile, SyncDirectory and ReplaceFile calls
  // (kFaultSync, kFaultSyncDirectory, kFaultReplace; a replace's target)
  // that `pick` chooses are made, but the model takes them as not flushed.
  void set_flush_ignored(std::function<bool(uint32_t op, const std::string& path)> pick);

  // Matching calls made since FailNth (failed ones included).
  uint64_t calls() const;
  // Faults injected since FailNth.
  uint64_t faults_fired() const;
  // The last injected fault as "<operation> <path>"; "" before the first.
  std::string last_fault() const;
  // The operation bit of the last injected fault; 0 before the first.
  uint32_t last_fault_op() const;
  // Files opened through this Env whose File object still exists.
  int open_files() const;

  // Counts a call of `op` on `path` (and `path2`, for copy and rename); a
  // non-OK result when it is to fail. Public so wrappers of other
  // interfaces can share one countdown.
  Status Check(uint32_t op, const std::string& path, const std::string& path2 = std::string());

  Status OpenFile(const std::string& path, OpenMode mode, Share share,
                  std::unique_ptr<File>* file) override;
  Status OpenRegularFile(const std::string& path, OpenMode mode, Share share,
                         std::unique_ptr<File>* file) override;
  Status GetAttributes(const std::string& path, uint32_t* attributes) override;
  Status SetAttributes(const std::string& path, uint32_t attributes) override;
  bool FileExists(const std::string& path) override;
  bool DirectoryExists(const std::string& path) override;
  Status MakeDirectory(const std::string& path) override;
  Status RemoveEmptyDirectory(const std::string& path) override;
  Status CopyFileOver(const std::string& from, const std::string& to) override;
  Status Rename(const std::string& from, const std::string& to) override;
  Status RemoveFile(const std::string& path) override;
  Status ListDirectory(const std::string& directory, std::vector<DirEntry>* entries) override;
  Status ShortPathName(const std::string& path, std::string* short_path) override;
  Status OpenLockFile(const std::string& path, std::unique_ptr<File>* file) override;
  Status ReplaceFile(const std::string& from, const std::string& to) override;
  Status SyncFile(const std::string& path) override;
  Status SyncDirectory(const std::string& path) override;
  Status GetVolumeSpace(const std::string& path, VolumeSpace* space) override;
  Status ComputerName(std::string* name) override;
  Status RegistryCreateKey(const std::string& key) override;
  Status RegistryReadString(const std::string& key, const std::string& name,
                            std::string* value) override;
  Status RegistryWriteString(const std::string& key, const std::string& name,
                             const std::string& value) override;
  Status GetIniSectionKeys(const std::string& ini_path, const std::string& section,
                           std::vector<std::string>* keys) override;
  Status ReadFileVersion(const std::string& path, FixedFileVersion* version) override;

 private:
  friend class FaultFile;
  bool Matches(const std::string& path) const;
  void FileGone();
  Status Open(const std::string& path, OpenMode mode, Share share, bool regular,
              std::unique_ptr<File>* file);
  bool FlushCounts(uint32_t op, const std::string& path);

  const FaultOptions options_;
  mutable std::mutex mu_;
  uint64_t fail_at_ = 0;  // 0: not armed
  std::function<bool(uint32_t, const std::string&)> pick_;
  uint32_t mask_ = 0;
  bool persistent_ = false;
  std::string filter_;
  Status::Code code_ = Status::Code::kIoError;
  bool partial_ = false;
  std::function<void(uint32_t, const std::string&)> action_;
  std::function<void(uint64_t, uint32_t, const std::string&)> observer_;
  uint64_t calls_ = 0;
  uint64_t fired_ = 0;
  std::string last_fault_;
  uint32_t last_fault_op_ = 0;
  int open_files_ = 0;
  std::unique_ptr<PowerCutModel> power_cut_;
  std::function<bool(uint32_t, const std::string&)> flush_ignored_;
};

}  // namespace morv::platform
