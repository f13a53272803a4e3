// DriveUseEnv: an Env that keeps count of the room the files below chosen
// folders take on their drives, as the calls through it write, truncate,
// copy, rename and remove them: per drive, what has been added since the
// Env was made (negative when more went than came) and the most that was
// ever added at once (the peak). For the tests and benchmarks that measure
// what a run takes against what was forecast for it, and for those that
// need a small disk without a real one.
//
// Each file counts as its size rounded up to the drive's cluster (what a
// file system gives it), a folder made as one cluster; files are known by
// their path without regard to letter case ("/" and "\" alike). A file
// touched for the first time counts from the size it has then, so the
// counts start from what the folders held.
//
// A drive names itself in GetVolumeSpace (its `name`, with its cluster), so
// several drives can be made of one real file system. With a `capacity`,
// it is a disk of that much free room at the start: GetVolumeSpace answers
// with what is left, and a write, truncate, copy or folder that would take
// more fails with NoSpace and is not made; without one, the free space is
// the real volume's. Paths below no drive pass through uncounted.
//
// Thread-safe. Files opened through it keep a pointer to it: close them
// before it goes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/env.h"

namespace morv::platform {

class DriveUseEnv : public EnvWrapper {
 public:
  struct Drive {
    std::string folder;     // Windows form; everything below it is on the drive
    std::string name;       // the volume's name GetVolumeSpace gives
    uint64_t capacity = 0;  // free room at the start; 0: the real volume's
    uint32_t cluster = 4096;
  };
  struct Use {
    std::string name;
    int64_t now = 0;   // added since the start
    int64_t peak = 0;  // the most added at any moment (0 when nothing was)
    // The most added at any moment since StartSpan (a part of a run, such
    // as one update).
    int64_t span_peak = 0;
  };

  // A folder below two drives' folders belongs to the one nearer to it.
  DriveUseEnv(Env& target, std::vector<Drive> drives);

  std::vector<Use> uses() const;
  // The use of the drive of that name; all zero for a name not known.
  Use use(const std::string& name) const;
  // Starts every peak afresh from what is added now.
  void ResetPeaks();
  // Starts the span peaks afresh from what is added now.
  void StartSpan();

  Status OpenFile(const std::string& path, OpenMode mode, Share share,
                  std::unique_ptr<File>* file) override;
  Status MakeDirectory(const std::string& path) override;
  Status RemoveEmptyDirectory(const std::string& path) override;
  Status CopyFileOver(const std::string& from, const std::string& to) override;
  Status Rename(const std::string& from, const std::string& to) override;
  Status RemoveFile(const std::string& path) override;
  Status OpenLockFile(const std::string& path, std::unique_ptr<File>* file) override;
  Status ReplaceFile(const std::string& from, const std::string& to) override;
  Status RenameOver(const std::string& from, const std::string& to) override;
  Status GetVolumeSpace(const std::string& path, VolumeSpace* space) override;

 private:
  class CountedFile;
  struct DriveState {
    Drive drive;
    std::string prefix;  // Key(folder) ending in "\"
    int64_t now = 0, peak = 0, span_peak = 0;
  };

  static std::string Key(const std::string& path);
  // The drive of a key; null when below none.
  DriveState* DriveOf(const std::string& key);
  uint64_t Charged(const DriveState& d, uint64_t bytes) const;
  // The size the file at `path` has for the count (known, or as it is now;
  // 0 when missing). Called with mu_ held.
  uint64_t KnownSize(const std::string& path, const std::string& key);
  // Room for `path` to be `bytes` long: NoSpace when its drive's capacity
  // cannot take it. Called with mu_ held.
  Status Room(const std::string& path, const std::string& key, uint64_t bytes);
  // The file is now `bytes` long (0: gone). Called with mu_ held.
  void SetSize(const std::string& key, uint64_t bytes);
  void AddFolder(const std::string& key, int delta);
  // A rename over `to` (ReplaceFile, RenameOver) made by `replace`: the
  // target's bytes go, the source's take its name.
  Status Replaced(const std::string& from, const std::string& to,
                  const std::function<Status()>& replace);
  // For CountedFile.
  Status Grow(const std::string& path, const std::string& key, uint64_t at_least);
  Status Resize(const std::string& path, const std::string& key, uint64_t bytes);
  // Wraps an open file of a counted path.
  Status Wrap(const std::string& path, std::unique_ptr<File>* file);

  mutable std::mutex mu_;
  std::vector<DriveState> drives_;
  std::map<std::string, uint64_t> sizes_;  // Key(path) -> bytes
};

}  // namespace morv::platform
