// The Env of the native build: Windows behaviour over a POSIX file system.
//
// Paths arrive in Windows form. PosixPath() maps "\" to "/", takes a leading
// drive letter as the root, and looks each existing component up without
// regard to ASCII case (exact name first, else a scan of the directory); the
// first missing component and everything after it keep the case given, so a
// new file gets the name the caller wrote.
//
// Windows rules emulated here, since POSIX (and running as root) would
// allow what Windows refuses:
//  - A read-only file (no write bit at all) cannot be opened for writing,
//    replaced by CopyFileOver, or removed: AccessDenied. The mode bits are
//    checked by hand because root is never refused by the kernel.
//  - Share modes. Every open takes open-file-description (OFD) read locks on
//    marker bytes far past any real data: kOpenByte always, kWriterByte when
//    it may write, kDenyWriteByte when it denies writers. Before taking them
//    an open checks (F_OFD_GETLK) that no other description holds a marker
//    it conflicts with: a writer must find no kDenyWriteByte, a deny-write
//    open no kWriterByte. Remove and rename refuse a file whose
//    kOpenByte is held, as Windows refuses a file open without delete
//    sharing. The conflicts are those of Windows' share table:
//        open \ held   read+all  read+deny  write+all  write+deny
//        read+all      ok        ok         ok         ok
//        read+deny     ok        ok         Busy       Busy
//        write+all     ok        Busy       ok         Busy
//        write+deny    ok        Busy       Busy       Busy
//    OFD locks belong to one open, not to the process, so two handles in
//    this process conflict as they would on Windows. Only our own opens
//    honour the markers. CopyFileOver writes its target as an open for
//    writing would: Busy only while another open denies writing (as
//    CopyFileA does under Wine).
//  - LockRange/UnlockRange use OFD write locks too; a handle may not lock a
//    range overlapping one it holds, and may unlock only a range it locked
//    exactly, as on Windows.
//  - Rename never replaces an existing target; ReplaceFile does (rename(2)),
//    and makes the rename durable with an fsync of the directory.
//  - OpenLockFile shares with no one: it takes a write lock on
//    kExclusiveByte (atomic between processes, released when the process
//    dies) and refuses while another open holds kOpenByte; every open
//    checks kExclusiveByte after taking its own markers.
//
// This file holds the files, directories, copies, renames, listings, INI
// reads, version resources and the clock; the path mapping is in
// env_posix_paths.cc, the share-mode markers in env_posix_share.cc, the
// registry (a text store, text_stores.h, in the file named by MORV_REGISTRY,
// else $HOME/.morv-registry) in env_posix_registry.cc.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <utility>

#include "platform/env.h"
#include "platform/env_posix_internal.h"
#include "platform/pe_version.h"
#include "platform/text_stores.h"

namespace morv::platform {
namespace posix {

Status PosixError(const std::string& path, int err) {
  std::string detail = strerror(err);
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return Status::NotFound(path, detail);
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return Status::AccessDenied(path, detail);
    case EEXIST:
    case ENOTEMPTY:
      return err == EEXIST ? Status::AlreadyExists(path, detail) : Status::IoError(path, detail);
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return Status::NoSpace(path, detail);
    case EAGAIN:
    case EBUSY:
    case ETXTBSY:
      return Status::Busy(path, detail);
    default:
      return Status::IoError(path, detail);
  }
}

Status ReadSmallFile(const std::string& p, const std::string& win, std::string* text) {
  text->clear();
  int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return PosixError(win, errno);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int e = errno;
    close(fd);
    return PosixError(win, e);
  }
  if (S_ISDIR(st.st_mode)) {
    close(fd);
    return Status::AccessDenied(win, "is a directory");
  }
  char buf[8192];
  for (;;) {
    ssize_t r = read(fd, buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      close(fd);
      return PosixError(win, e);
    }
    if (r == 0) break;
    text->append(buf, static_cast<size_t>(r));
  }
  close(fd);
  return Status::OK();
}

}  // namespace posix

namespace {

using posix::CheckNoDenyWrite;
using posix::CheckNotOpen;
using posix::Join;
using posix::kDenyWriteByte;
using posix::kExclusiveByte;
using posix::kMarkerBase;
using posix::kOpenByte;
using posix::kWriterByte;
using posix::MarkerHeldByOthers;
using posix::PosixError;
using posix::PosixPath;
using posix::ReadSmallFile;
using posix::SetLock;
using posix::ShareMutex;
using posix::SplitLast;

bool IsReadOnlyMode(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

class PosixFile : public File {
 public:
  PosixFile(int fd, std::string path, bool writable)
      : fd_(fd), path_(std::move(path)), writable_(writable) {}
  ~PosixFile() override { (void)Close(); }

  Status Read(uint64_t offset, void* buf, size_t n, size_t* got) override {
    *got = 0;
    if (fd_ < 0) return Status::InvalidArgument(path_, "file is closed");
    char* p = static_cast<char*>(buf);
    while (*got < n) {
      ssize_t r = pread(fd_, p + *got, n - *got, static_cast<off_t>(offset + *got));
      if (r < 0) {
        if (errno == EINTR) continue;
        return PosixError(path_, errno);
      }
      if (r == 0) break;
      *got += static_cast<size_t>(r);
    }
    return Status::OK();
  }

  Status Write(uint64_t offset, const void* buf, size_t n) override {
    if (fd_ < 0) return Status::InvalidArgument(path_, "file is closed");
    if (!writable_) return Status::AccessDenied(path_, "file is open for reading only");
    const char* p = static_cast<const char*>(buf);
    size_t done = 0;
    while (done < n) {
      ssize_t w = pwrite(fd_, p + done, n - done, static_cast<off_t>(offset + done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return PosixError(path_, errno);
      }
      done += static_cast<size_t>(w);
    }
    return Status::OK();
  }

  Status Size(uint64_t* size) override {
    if (fd_ < 0) return Status::InvalidArgument(path_, "file is closed");
    struct stat st;
    if (fstat(fd_, &st) != 0) return PosixError(path_, errno);
    *size = static_cast<uint64_t>(st.st_size);
    return Status::OK();
  }

  Status Truncate(uint64_t size) override {
    if (fd_ < 0) return Status::InvalidArgument(path_, "file is closed");
    if (!writable_) return Status::AccessDenied(path_, "file is open for reading only");
    if (ftruncate(fd_, static_cast<off_t>(size)) != 0) return PosixError(path_, errno);
    return Status::OK();
  }

  // pwrite hands data to the kernel at once: nothing is buffered here.
  Status Flush() override {
    if (fd_ < 0) return Status::InvalidArgument(path_, "file is closed");
    return Status::OK();
  }

  Status LockRange(uint64_t offset, uint64_t length) override {
    if (fd_ < 0) return Status::InvalidArgument(path_, "file is closed");
    if (length == 0 || offset + length < offset ||
        offset + length > static_cast<uint64_t>(kMarkerBase))
      return Status::InvalidArgument(path_, "lock range out of bounds");
    for (const auto& r : locks_)
      if (offset < r.first + r.second && r.first < offset + length)
        return Status::Busy(path_, "range overlaps a lock this handle holds");
    if (SetLock(fd_, F_WRLCK, static_cast<off_t>(offset), static_cast<off_t>(length)) != 0) {
      if (errno == EAGAIN || errno == EACCES)
        return Status::Busy(path_, "range is locked by another handle");
      return PosixError(path_, errno);
    }
    locks_.emplace_back(offset, length);
    return Status::OK();
  }

  Status UnlockRange(uint64_t offset, uint64_t length) override {
    if (fd_ < 0) return Status::InvalidArgument(path_, "file is closed");
    auto it = std::find(locks_.begin(), locks_.end(), std::make_pair(offset, length));
    if (it == locks_.end()) return Status::IoError(path_, "range is not locked by this handle");
    if (SetLock(fd_, F_UNLCK, static_cast<off_t>(offset), static_cast<off_t>(length)) != 0)
      return PosixError(path_, errno);
    locks_.erase(it);
    return Status::OK();
  }

  Status Close() override {
    if (fd_ < 0) return Status::OK();
    int fd = fd_;
    fd_ = -1;
    locks_.clear();
    if (close(fd) != 0 && errno != EINTR) return PosixError(path_, errno);
    return Status::OK();
  }

 private:
  int fd_;
  std::string path_;
  bool writable_;
  std::vector<std::pair<uint64_t, uint64_t>> locks_;
};

// fsync of the directory at posix path dir (win: the path for messages).
Status SyncDirectoryAt(const std::string& dir, const std::string& win) {
  int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return PosixError(win, errno);
  // Some file systems cannot sync a directory (EINVAL): nothing to make durable then.
  if (fsync(fd) != 0 && errno != EINVAL) {
    int e = errno;
    close(fd);
    return PosixError(win, e);
  }
  close(fd);
  return Status::OK();
}

// fsync of the directory holding posix path p.
Status SyncDirectoryOf(const std::string& p, const std::string& win) {
  std::string dir, last;
  SplitLast(p, &dir, &last);
  return SyncDirectoryAt(dir, win);
}

// For the opens that take only a regular file: what lstat found at the
// path, refused unless a regular file.
Status RegularOrRefused(const struct stat& st, const std::string& win) {
  if (S_ISREG(st.st_mode)) return Status::OK();
  if (S_ISLNK(st.st_mode)) return Status::AccessDenied(win, "is a symbolic link");
  if (S_ISDIR(st.st_mode)) return Status::AccessDenied(win, "is a directory");
  return Status::AccessDenied(win, "is not a regular file (a FIFO, socket or device)");
}

// After an open with O_NOFOLLOW | O_NONBLOCK: the descriptor is a regular
// file (what lstat saw may have changed since), then blocking again.
Status CheckRegularDescriptor(int fd, const std::string& win) {
  struct stat st;
  if (fstat(fd, &st) != 0) return PosixError(win, errno);
  MORV_RETURN_IF_ERROR(RegularOrRefused(st, win));
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return PosixError(win, errno);
  return Status::OK();
}

// An open refused by O_NOFOLLOW (ELOOP) names the link.
Status OpenError(const std::string& win, int err, bool regular) {
  if (regular && err == ELOOP) return Status::AccessDenied(win, "is a symbolic link");
  return PosixError(win, err);
}

class PosixEnv : public Env {
 public:
  Status OpenFile(const std::string& path, OpenMode mode, Share share,
                  std::unique_ptr<File>* file) override {
    return Open(path, mode, share, false, file);
  }

  Status OpenRegularFile(const std::string& path, OpenMode mode, Share share,
                         std::unique_ptr<File>* file) override {
    return Open(path, mode, share, true, file);
  }

  Status Open(const std::string& path, OpenMode mode, Share share, bool regular,
              std::unique_ptr<File>* file) {
    file->reset();
    const std::string p = PosixPath(path);
    bool write = mode != OpenMode::kRead;
    struct stat st;
    if ((regular ? lstat(p.c_str(), &st) : stat(p.c_str(), &st)) == 0) {
      if (S_ISDIR(st.st_mode)) return Status::AccessDenied(path, "is a directory");
      if (regular) MORV_RETURN_IF_ERROR(RegularOrRefused(st, path));
      if (mode == OpenMode::kCreateNew) return Status::AlreadyExists(path, "file exists");
      if (write && IsReadOnlyMode(st.st_mode))
        return Status::AccessDenied(path, "file is read-only");
    } else if (mode == OpenMode::kRead || mode == OpenMode::kReadWrite) {
      return PosixError(path, errno);
    }
    int flags = O_CLOEXEC | (write ? O_RDWR : O_RDONLY);
    if (mode == OpenMode::kCreate) flags |= O_CREAT;
    if (mode == OpenMode::kCreateNew) flags |= O_CREAT | O_EXCL;
    // Not waiting for a FIFO's peer, and never through a link.
    if (regular) flags |= O_NOFOLLOW | O_NONBLOCK;
    int fd = open(p.c_str(), flags, 0666);
    if (fd < 0) return OpenError(path, errno, regular);
    if (regular) {
      Status s = CheckRegularDescriptor(fd, path);
      if (!s.ok()) {
        close(fd);
        return s;
      }
    }
    {
      std::lock_guard<std::mutex> guard(ShareMutex());
      bool deny = share == Share::kDenyWrite;
      Status s;
      if (write && MarkerHeldByOthers(fd, kDenyWriteByte))
        s = Status::Busy(path, "the file is open by another that denies writing");
      else if (deny && MarkerHeldByOthers(fd, kWriterByte))
        s = Status::Busy(path, "the file is open for writing by another");
      else if (SetLock(fd, F_RDLCK, kOpenByte, 1) != 0 ||
               (write && SetLock(fd, F_RDLCK, kWriterByte, 1) != 0) ||
               (deny && SetLock(fd, F_RDLCK, kDenyWriteByte, 1) != 0))
        s = PosixError(path, errno);
      if (!s.ok()) {
        close(fd);
        return s;
      }
    }
    // After its own markers are taken, so that it and an OpenLockFile racing
    // with it cannot both miss the other.
    if (MarkerHeldByOthers(fd, kExclusiveByte)) {
      close(fd);
      return Status::Busy(path, "the file is open by another that shares it with no one");
    }
    // Truncate only once the share check has passed, as Windows does.
    if (mode == OpenMode::kCreate && ftruncate(fd, 0) != 0) {
      int e = errno;
      close(fd);
      return PosixError(path, e);
    }
    *file = std::make_unique<PosixFile>(fd, path, write);
    return Status::OK();
  }

  Status GetAttributes(const std::string& path, uint32_t* attributes) override {
    struct stat st;
    if (stat(PosixPath(path).c_str(), &st) != 0) return PosixError(path, errno);
    *attributes = AttributesOf(st);
    return Status::OK();
  }

  Status SetAttributes(const std::string& path, uint32_t attributes) override {
    const std::string p = PosixPath(path);
    struct stat st;
    if (stat(p.c_str(), &st) != 0) return PosixError(path, errno);
    if (S_ISDIR(st.st_mode)) return Status::OK();  // Windows ignores read-only on directories
    mode_t mode = st.st_mode & 07777;
    mode_t want = (attributes & kAttrReadOnly) ? (mode & ~static_cast<mode_t>(0222))
                                               : (IsReadOnlyMode(mode) ? (mode | S_IWUSR) : mode);
    if (want != mode && chmod(p.c_str(), want) != 0) return PosixError(path, errno);
    return Status::OK();
  }

  bool FileExists(const std::string& path) override {
    struct stat st;
    return stat(PosixPath(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
  }

  bool DirectoryExists(const std::string& path) override {
    struct stat st;
    return stat(PosixPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  Status MakeDirectory(const std::string& path) override {
    if (mkdir(PosixPath(path).c_str(), 0777) != 0) return PosixError(path, errno);
    return Status::OK();
  }

  Status RemoveEmptyDirectory(const std::string& path) override {
    const std::string p = PosixPath(path);
    struct stat st;
    if (stat(p.c_str(), &st) != 0) return PosixError(path, errno);
    if (!S_ISDIR(st.st_mode)) return Status::NotFound(path, "not a directory");
    if (rmdir(p.c_str()) != 0) {
      if (errno == ENOTEMPTY || errno == EEXIST)
        return Status::IoError(path, "directory is not empty");
      return PosixError(path, errno);
    }
    return Status::OK();
  }

  Status CopyFileOver(const std::string& from, const std::string& to) override {
    const std::string src = PosixPath(from);
    const std::string dst = PosixPath(to);
    int in = open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return PosixError(from, errno);
    struct stat st;
    if (fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
      close(in);
      return Status::AccessDenied(from, "not a file");
    }
    int out = -1;
    {
      std::lock_guard<std::mutex> guard(ShareMutex());
      struct stat tst;
      Status s;
      if (stat(dst.c_str(), &tst) == 0) {
        if (S_ISDIR(tst.st_mode))
          s = Status::AccessDenied(to, "is a directory");
        else if (IsReadOnlyMode(tst.st_mode))
          s = Status::AccessDenied(to, "file is read-only");
        else if (tst.st_ino == st.st_ino && tst.st_dev == st.st_dev)
          s = Status::Busy(to, "copy onto itself");
        else
          s = CheckNoDenyWrite(dst, to);
      }
      if (s.ok()) {
        out = open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (out < 0) s = PosixError(to, errno);
      }
      if (!s.ok()) {
        close(in);
        return s;
      }
    }
    Status s;
    // In the kernel first (as cp does): no copy through user space. Where
    // the file system cannot (another device, no support), nothing has been
    // written yet and the loop below copies instead.
    bool in_kernel = true;
    off_t copied = 0;
    while (in_kernel) {
      ssize_t n = copy_file_range(in, nullptr, out, nullptr, size_t{1} << 30, 0);
      if (n > 0) {
        copied += n;
        continue;
      }
      if (n == 0) break;
      if (errno == EINTR) continue;
      if (copied == 0 && (errno == ENOSYS || errno == EXDEV || errno == EINVAL ||
                          errno == EOPNOTSUPP || errno == EBADF || errno == EPERM)) {
        in_kernel = false;
      } else {
        s = PosixError(to, errno);
        break;
      }
    }
    char buf[65536];
    while (!in_kernel && s.ok()) {
      ssize_t r = read(in, buf, sizeof buf);
      if (r < 0) {
        if (errno == EINTR) continue;
        s = PosixError(from, errno);
        break;
      }
      if (r == 0) break;
      ssize_t done = 0;
      while (done < r) {
        ssize_t w = write(out, buf + done, static_cast<size_t>(r - done));
        if (w < 0) {
          if (errno == EINTR) continue;
          s = PosixError(to, errno);
          break;
        }
        done += w;
      }
      if (!s.ok()) break;
    }
    close(in);
    if (close(out) != 0 && s.ok()) s = PosixError(to, errno);
    return s;
  }

  Status Rename(const std::string& from, const std::string& to) override {
    const std::string src = PosixPath(from);
    std::string dst = PosixPath(to);
    struct stat sst, dst_st;
    if (lstat(src.c_str(), &sst) != 0) return PosixError(from, errno);
    std::lock_guard<std::mutex> guard(ShareMutex());
    if (!S_ISDIR(sst.st_mode)) MORV_RETURN_IF_ERROR(CheckNotOpen(src, from));
    if (lstat(dst.c_str(), &dst_st) == 0) {
      if (dst_st.st_ino != sst.st_ino || dst_st.st_dev != sst.st_dev)
        return Status::AlreadyExists(to, "target exists");
      // The same file under another case: a change of case of its name.
      std::string dir, last, given_dir, given_last;
      SplitLast(dst, &dir, &last);
      std::string given = to;
      std::replace(given.begin(), given.end(), '\\', '/');
      while (given.size() > 1 && given.back() == '/') given.pop_back();
      SplitLast(given, &given_dir, &given_last);
      dst = Join(dir, given_last);
      if (dst == src) return Status::OK();
      if (rename(src.c_str(), dst.c_str()) != 0) return PosixError(from + " -> " + to, errno);
      return Status::OK();
    }
    if (renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) != 0) {
      if (errno != EINVAL && errno != ENOSYS) return PosixError(from + " -> " + to, errno);
      // A file system without RENAME_NOREPLACE: the check above stands in.
      if (rename(src.c_str(), dst.c_str()) != 0) return PosixError(from + " -> " + to, errno);
    }
    return Status::OK();
  }

  Status RemoveFile(const std::string& path) override {
    const std::string p = PosixPath(path);
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) return PosixError(path, errno);
    if (S_ISDIR(st.st_mode)) return Status::AccessDenied(path, "is a directory");
    if (!S_ISLNK(st.st_mode) && IsReadOnlyMode(st.st_mode))
      return Status::AccessDenied(path, "file is read-only");
    std::lock_guard<std::mutex> guard(ShareMutex());
    MORV_RETURN_IF_ERROR(CheckNotOpen(p, path));
    if (unlink(p.c_str()) != 0) return PosixError(path, errno);
    return Status::OK();
  }

  Status ListDirectory(const std::string& directory, std::vector<DirEntry>* entries) override {
    entries->clear();
    const std::string p = PosixPath(directory);
    DIR* d = opendir(p.empty() ? "" : p.c_str());
    if (d == nullptr) return PosixError(directory, errno);
    bool dot = false, dotdot = false;
    while (struct dirent* e = readdir(d)) {
      DirEntry entry;
      entry.name = e->d_name;
      dot |= entry.name == ".";
      dotdot |= entry.name == "..";
      struct stat st;
      if (stat(Join(p, entry.name).c_str(), &st) == 0) {
        entry.attributes = AttributesOf(st);
        entry.size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
        entry.write_time = static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000000000u +
                           static_cast<uint64_t>(st.st_mtim.tv_nsec);
      } else {
        entry.attributes = kAttrNormal;  // a dangling link: shown, not openable
      }
      entries->push_back(std::move(entry));
    }
    closedir(d);
    if (!dotdot) entries->insert(entries->begin(), DirEntry{"..", kAttrDirectory, 0});
    if (!dot) entries->insert(entries->begin(), DirEntry{".", kAttrDirectory, 0});
    return Status::OK();
  }

  Status ShortPathName(const std::string& path, std::string* short_path) override {
    struct stat st;
    if (stat(PosixPath(path).c_str(), &st) != 0) return PosixError(path, errno);
    *short_path = path;
    return Status::OK();
  }

  Status OpenLockFile(const std::string& path, std::unique_ptr<File>* file) override {
    file->reset();
    const std::string p = PosixPath(path);
    struct stat st;
    if (lstat(p.c_str(), &st) == 0) {
      MORV_RETURN_IF_ERROR(RegularOrRefused(st, path));
      if (IsReadOnlyMode(st.st_mode)) return Status::AccessDenied(path, "file is read-only");
    }
    int fd = open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd < 0) return OpenError(path, errno, true);
    if (Status s = CheckRegularDescriptor(fd, path); !s.ok()) {
      close(fd);
      return s;
    }
    std::lock_guard<std::mutex> guard(ShareMutex());
    Status s;
    // The exclusive byte first: taking it is atomic between processes. Then
    // every other open shows by its open marker.
    if (SetLock(fd, F_WRLCK, kExclusiveByte, 1) != 0) {
      s = errno == EAGAIN || errno == EACCES
              ? Status::Busy(path, "the file is held by another that shares it with no one")
              : PosixError(path, errno);
    } else if (MarkerHeldByOthers(fd, kOpenByte)) {
      s = Status::Busy(path, "the file is open by another");
    } else if (SetLock(fd, F_RDLCK, kOpenByte, 1) != 0 ||
               SetLock(fd, F_RDLCK, kWriterByte, 1) != 0 ||
               SetLock(fd, F_RDLCK, kDenyWriteByte, 1) != 0) {
      s = PosixError(path, errno);
    }
    if (!s.ok()) {
      close(fd);
      return s;
    }
    *file = std::make_unique<PosixFile>(fd, path, true);
    return Status::OK();
  }

  Status ReplaceFile(const std::string& from, const std::string& to) override {
    MORV_RETURN_IF_ERROR(RenameOver(from, to));
    return SyncDirectoryOf(PosixPath(to), to);
  }

  Status RenameOver(const std::string& from, const std::string& to) override {
    const std::string src = PosixPath(from);
    const std::string dst = PosixPath(to);
    struct stat sst, tst;
    if (lstat(src.c_str(), &sst) != 0) return PosixError(from, errno);
    if (S_ISDIR(sst.st_mode)) return Status::AccessDenied(from, "is a directory");
    {
      std::lock_guard<std::mutex> guard(ShareMutex());
      MORV_RETURN_IF_ERROR(CheckNotOpen(src, from));
      if (lstat(dst.c_str(), &tst) == 0) {
        if (S_ISDIR(tst.st_mode)) return Status::AccessDenied(to, "is a directory");
        if (!S_ISLNK(tst.st_mode) && IsReadOnlyMode(tst.st_mode))
          return Status::AccessDenied(to, "file is read-only");
        MORV_RETURN_IF_ERROR(CheckNotOpen(dst, to));
      }
      if (rename(src.c_str(), dst.c_str()) != 0) return PosixError(from + " -> " + to, errno);
    }
    return Status::OK();
  }

  Status SyncFile(const std::string& path) override {
    const std::string p = PosixPath(path);
    int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return PosixError(path, errno);
    if (fsync(fd) != 0) {
      int e = errno;
      close(fd);
      return PosixError(path, e);
    }
    close(fd);
    // The file's name in its directory is the caller's to make durable
    // (SyncDirectory, ReplaceFile): a run of files in one folder, or a
    // temporary file about to be renamed, needs one folder flush, not one
    // per file.
    return Status::OK();
  }

  Status SyncDirectory(const std::string& path) override {
    std::string p = PosixPath(path);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return SyncDirectoryAt(p, path);
  }

  Status ComputerName(std::string* name) override {
    char buf[256] = {};
    if (gethostname(buf, sizeof buf - 1) != 0) return PosixError("computer name", errno);
    *name = buf;
    return Status::OK();
  }

  Status RegistryCreateKey(const std::string& key) override {
    return posix::RegistryCreateKey(key);
  }

  Status RegistryReadString(const std::string& key, const std::string& name,
                            std::string* value) override {
    return posix::RegistryReadString(key, name, value);
  }

  Status RegistryWriteString(const std::string& key, const std::string& name,
                             const std::string& value) override {
    return posix::RegistryWriteString(key, name, value);
  }

  Status GetIniSectionKeys(const std::string& ini_path, const std::string& section,
                           std::vector<std::string>* keys) override {
    keys->clear();
    std::string text;
    Status s = ReadSmallFile(PosixPath(ini_path), ini_path, &text);
    if (s.IsNotFound()) return Status::OK();
    MORV_RETURN_IF_ERROR(s);
    bool unicode = false;  // UTF-8 is the posix build's own text
    *keys = IniSectionKeys(DecodeIniText(text, &unicode), section);
    return Status::OK();
  }

  Status ReadFileVersion(const std::string& path, FixedFileVersion* version) override {
    std::unique_ptr<File> file;
    MORV_RETURN_IF_ERROR(OpenFile(path, OpenMode::kRead, Share::kAll, &file));
    Status s = ReadPeFileVersion(*file, path, version);
    Status c = file->Close();
    MORV_RETURN_IF_ERROR(s);
    return c;
  }

  Status GetVolumeSpace(const std::string& path, VolumeSpace* space) override {
    const std::string p = PosixPath(path);
    struct stat st;
    if (stat(p.c_str(), &st) != 0) return PosixError(path, errno);
    struct statvfs vfs;
    if (statvfs(p.c_str(), &vfs) != 0) return PosixError(path, errno);
    space->free_bytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    space->total_bytes = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
    space->cluster_bytes = static_cast<uint32_t>(vfs.f_frsize);
    // The mount point: the last directory upwards on the same device.
    std::string mount = S_ISDIR(st.st_mode) ? p : p.substr(0, p.rfind('/'));
    if (mount.empty()) mount = "/";
    while (mount != "/") {
      std::string dir, last;
      SplitLast(mount, &dir, &last);
      struct stat up;
      if (dir.empty() || stat(dir.c_str(), &up) != 0 || up.st_dev != st.st_dev) break;
      mount = dir;
    }
    space->volume = mount;
    return Status::OK();
  }

  LocalTime Now() override {
    time_t t = time(nullptr);
    struct tm tm = {};
    localtime_r(&t, &tm);
    LocalTime lt;
    lt.year = tm.tm_year + 1900;
    lt.month = tm.tm_mon + 1;
    lt.day = tm.tm_mday;
    lt.hour = tm.tm_hour;
    lt.minute = tm.tm_min;
    lt.second = tm.tm_sec;
    return lt;
  }

 private:
  static uint32_t AttributesOf(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return kAttrDirectory;
    uint32_t a = kAttrArchive;
    if (IsReadOnlyMode(st.st_mode)) a |= kAttrReadOnly;
    return a;
  }
};

}  // namespace

Env& DefaultEnv() {
  static PosixEnv* env = new PosixEnv;
  return *env;
}

}  // namespace morv::platform
