// Env: the one door to the operating system. Everything outside src/platform
// reaches files, directories, the registry, INI files, version resources and
// the clock only through this interface, so that a test can replace any call
// (EnvWrapper forwards everything; FaultEnv fails chosen calls on demand).
//
// Paths are Windows paths as the application writes them: backslashes, an
// optional drive letter, directories usually ending in "\". The win32
// implementation passes them to the ANSI API unchanged. The posix
// implementation maps "\" to "/", treats a leading drive letter ("C:") as the
// root, and resolves every existing path component without regard to letter
// case, so "BCCLAIM.DBF" finds "bcclaim.dbf"; a new file or directory gets the
// case given for its last component.
//
// Every method returns a Status, except the existence tests (FileExists,
// DirectoryExists: false for a path that is absent or cannot be checked) and
// the clock (Now); none throws. Unless a contract says otherwise: a missing
// file or directory gives NotFound, a read-only target or missing right
// AccessDenied, a file held by another open that forbids the access Busy, a
// full disk NoSpace, anything else IoError, each message naming the path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/status.h"

namespace morv::platform {

// Windows file attribute bits.
inline constexpr uint32_t kAttrReadOnly = 0x01;
inline constexpr uint32_t kAttrHidden = 0x02;
inline constexpr uint32_t kAttrDirectory = 0x10;
inline constexpr uint32_t kAttrArchive = 0x20;
inline constexpr uint32_t kAttrNormal = 0x80;

enum class OpenMode {
  kRead,       // existing file, reading only
  kReadWrite,  // existing file, reading and writing
  kCreate,     // create or truncate to 0 bytes, reading and writing
  kCreateNew,  // create; AlreadyExists when the file exists
};

enum class Share {
  kAll,        // others may read and write (share read and write)
  kDenyWrite,  // others may only read; an open that conflicts gives Busy
};

// An open file. Reads and writes are positional (no shared file pointer), so
// "seek" is the offset argument. Destroying a File closes it; Close reports
// errors of the final flush.
class File {
 public:
  virtual ~File() = default;
  // Reads up to n bytes at offset into buf; *got is the number read, less
  // than n only at the end of the file. Reading at or past the end gives OK
  // with *got = 0.
  virtual Status Read(uint64_t offset, void* buf, size_t n, size_t* got) = 0;
  // Writes all n bytes at offset, extending the file when needed.
  virtual Status Write(uint64_t offset, const void* buf, size_t n) = 0;
  virtual Status Size(uint64_t* size) = 0;
  // Sets the file's length (shorter or longer; new bytes are zero).
  virtual Status Truncate(uint64_t size) = 0;
  // Pushes written data to the operating system (not necessarily to disk).
  virtual Status Flush() = 0;
  // Exclusive byte-range lock that does not wait: Busy when another handle or
  // process holds an overlapping lock, and (as on Windows) when this handle
  // already holds one. Offsets may lie far past the end (dBASE locks bytes
  // near 4 GiB); a length of 0 is InvalidArgument on posix. Closing the
  // file releases its locks.
  virtual Status LockRange(uint64_t offset, uint64_t length) = 0;
  // Unlocks exactly a range this handle locked; any other range fails (the
  // code differs: IoError on Windows and posix, Busy under Wine).
  virtual Status UnlockRange(uint64_t offset, uint64_t length) = 0;
  virtual Status Close() = 0;
};

// Forwards every call to the file it owns; a wrapper Env's file derives
// from it and overrides the calls it wants to watch or change.
class FileWrapper : public File {
 public:
  explicit FileWrapper(std::unique_ptr<File> inner) : inner_(std::move(inner)) {}
  File& inner() { return *inner_; }

  Status Read(uint64_t offset, void* buf, size_t n, size_t* got) override {
    return inner_->Read(offset, buf, n, got);
  }
  Status Write(uint64_t offset, const void* buf, size_t n) override {
    return inner_->Write(offset, buf, n);
  }
  Status Size(uint64_t* size) override { return inner_->Size(size); }
  Status Truncate(uint64_t size) override { return inner_->Truncate(size); }
  Status Flush() override { return inner_->Flush(); }
  Status LockRange(uint64_t offset, uint64_t length) override {
    return inner_->LockRange(offset, length);
  }
  Status UnlockRange(uint64_t offset, uint64_t length) override {
    return inner_->UnlockRange(offset, length);
  }
  Status Close() override { return inner_->Close(); }

 private:
  std::unique_ptr<File> inner_;
};

struct DirEntry {
  std::string name;         // as stored, without directory; "." and ".." included
  uint32_t attributes = 0;  // kAttr* bits
  uint64_t size = 0;
  // When the entry was last written, in the system's own units (100 ns
  // steps on Windows, nanoseconds on posix): equal stamps mean unwritten.
  uint64_t write_time = 0;
  bool is_directory() const { return (attributes & kAttrDirectory) != 0; }
};

// The fixed part of an executable's version resource (VS_FIXEDFILEINFO).
struct FixedFileVersion {
  uint32_t file_version_ms = 0;  // major << 16 | minor
  uint32_t file_version_ls = 0;  // release << 16 | build
  uint32_t product_version_ms = 0;
  uint32_t product_version_ls = 0;
};

// The volume that holds a path, and its space.
struct VolumeSpace {
  // The volume's root as the system names it: "C:\", "\\server\share\" on
  // Windows, the mount point ("/", "/srv") on posix. Paths on one volume
  // give the same text.
  std::string volume;
  uint64_t free_bytes = 0;  // available to the calling user
  uint64_t total_bytes = 0;
  // The unit the volume gives files their room in (a cluster): a file takes
  // its size rounded up to it. 0 when the system does not tell.
  uint32_t cluster_bytes = 0;
};

struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Method names keep clear of the Win32 API's macros (CopyFile, DeleteFile,
// CreateDirectory ...), which would rename them inside win32 sources.
class Env {
 public:
  virtual ~Env() = default;

  // ---- files
  // Opens a file (never a directory: AccessDenied). Opening a read-only file
  // for writing (kReadWrite, kCreate) is AccessDenied. Sharing as Windows:
  // an open that may write is Busy while another open denies writing, and a
  // kDenyWrite open is Busy while another open may write; kCreate truncates
  // only once the open is granted.
  virtual Status OpenFile(const std::string& path, OpenMode mode, Share share,
                          std::unique_ptr<File>* file) = 0;
  // OpenFile for a file that only the library writes (its journal, marker,
  // their temporary files): what is at the path must be a regular file, or
  // nothing when the mode creates one. A symbolic link (or any reparse
  // point) is not followed, also when it dangles; a FIFO, device or
  // directory is refused without waiting for a peer. Refusals are
  // AccessDenied, naming the path and what is there.
  virtual Status OpenRegularFile(const std::string& path, OpenMode mode, Share share,
                                 std::unique_ptr<File>* file) = 0;
  // OK with the attributes; NotFound when nothing is at the path.
  virtual Status GetAttributes(const std::string& path, uint32_t* attributes) = 0;
  // Sets or clears kAttrReadOnly (other bits are ignored on posix).
  virtual Status SetAttributes(const std::string& path, uint32_t attributes) = 0;
  // True when a file (not a directory) is at the path.
  virtual bool FileExists(const std::string& path) = 0;
  // True when a directory is at the path (trailing "\" allowed).
  virtual bool DirectoryExists(const std::string& path) = 0;
  // Creates one directory; its parent must exist. AlreadyExists when it does.
  virtual Status MakeDirectory(const std::string& path) = 0;
  // Removes an empty directory; IoError when it is not empty.
  virtual Status RemoveEmptyDirectory(const std::string& path) = 0;
  // Copies a file's bytes, replacing an existing target. AccessDenied when the
  // target is read-only; NotFound when the source is missing; Busy while an
  // open of the target denies writing. The copy is never read-only, whatever
  // the source (CopyFileA's copy of the attribute is undone).
  virtual Status CopyFileOver(const std::string& from, const std::string& to) = 0;
  // Renames or moves a file or directory. AlreadyExists when the target
  // exists; Busy while the source is open.
  virtual Status Rename(const std::string& from, const std::string& to) = 0;
  // AccessDenied for a read-only file or a directory; Busy for a file held
  // open (no open grants delete sharing).
  virtual Status RemoveFile(const std::string& path) = 0;
  // Every entry of a directory, "." and ".." included, in the order the file
  // system returns them (callers must not rely on an order).
  virtual Status ListDirectory(const std::string& directory, std::vector<DirEntry>* entries) = 0;
  // The 8.3 form of an existing path (win32); the path as given (posix).
  // NotFound when the path does not exist.
  virtual Status ShortPathName(const std::string& path, std::string* short_path) = 0;

  // ---- durability and exclusion
  // Opens the file for reading and writing shared with no one, creating it
  // (empty) when missing and never truncating it. While it is open every
  // other open of it, in any process or on any machine that reaches the
  // file, is Busy, and this open is Busy while another open of it exists.
  // Both builds also hold one byte of it with a byte-range lock
  // (lock_file_byte.h), so that a native and a Windows process (under Wine,
  // or on a share) exclude each other.
  // The operating system releases it when the process ends, however it
  // ends. Closing the File releases it. Only a regular file is taken, as
  // OpenRegularFile: a link at the path is not followed.
  virtual Status OpenLockFile(const std::string& path, std::unique_ptr<File>* file) = 0;
  // Renames `from` over `to` in one step, replacing `to` when it exists: at
  // every moment `to` is either the old file or the whole new one, also
  // after a crash (the rename itself is made durable). Both must be in the
  // same directory. AccessDenied when `to` is read-only; Busy while either
  // is open; NotFound when `from` is missing.
  virtual Status ReplaceFile(const std::string& from, const std::string& to) = 0;
  // ReplaceFile without making the rename durable: `to` is at every moment
  // the old file or the whole new one, but a power failure before the
  // folder's next flush (SyncDirectory, a ReplaceFile in it) may undo the
  // rename. For a run of renames into one folder that is flushed once, or
  // that need not survive a power failure. The same rules and errors as
  // ReplaceFile; where an Env has no cheaper form, it is ReplaceFile.
  virtual Status RenameOver(const std::string& from, const std::string& to) {
    return ReplaceFile(from, to);
  }
  // Writes the file's data from the operating system's cache to the disk
  // (FlushFileBuffers, fsync), so that a power failure after it finds it.
  // Its name in its folder is not made durable with it: a file made since
  // the folder's last flush needs SyncDirectory of the folder, or the
  // ReplaceFile that puts it in place, for that. NotFound when missing;
  // Busy while an open of it denies writing (win32).
  virtual Status SyncFile(const std::string& path) = 0;
  // Makes the entries of a folder durable: the files and folders made,
  // renamed or removed in it survive a power failure after it. Needed
  // after a folder is made (sync its parent) before anything in it is
  // relied on, and after a removal that must not come back. NotFound when
  // the folder is missing.
  virtual Status SyncDirectory(const std::string& path) = 0;
  // The name of this computer (GetComputerNameA, gethostname).
  virtual Status ComputerName(std::string* name) = 0;

  // ---- registry: string values below HKEY_CURRENT_USER
  // Opens key (e.g. "Software\Vestholm\Tavik32") with full access, creating
  // it when missing.
  virtual Status RegistryCreateKey(const std::string& key) = 0;
  // Reads string value `name` of key; NotFound when the key or value is
  // missing.
  virtual Status RegistryReadString(const std::string& key, const std::string& name,
                                    std::string* value) = 0;
  // Writes a string value, creating the key (used by tools and tests).
  virtual Status RegistryWriteString(const std::string& key, const std::string& name,
                                     const std::string& value) = 0;

  // ---- INI files
  // The key names of a section in file order, duplicates kept, comments
  // skipped. A missing file or section gives OK with no keys.
  virtual Status GetIniSectionKeys(const std::string& ini_path, const std::string& section,
                                   std::vector<std::string>* keys) = 0;

  // ---- executables
  // The fixed version information of an executable's version resource.
  // NotFound for a missing file; NotFound also when the file carries no
  // version resource; Corrupt when it is not a readable PE file.
  virtual Status ReadFileVersion(const std::string& path, FixedFileVersion* version) = 0;

  // ---- clock
  virtual LocalTime Now() = 0;

  // ---- volumes
  // The volume holding an existing file or directory, with its free and
  // total space. NotFound when nothing is at the path. Envs that keep no
  // volumes (test doubles) answer Unsupported.
  virtual Status GetVolumeSpace(const std::string& path, VolumeSpace* space) {
    return Status::Unsupported(path, "this file system tells no volume space");
  }
};

// The implementation for this operating system (process-wide, never null).
Env& DefaultEnv();

// Forwards every call to a target; a test derives from it and overrides the
// calls it wants to change.
class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(Env& target) : target_(target) {}
  Env& target() { return target_; }

  Status OpenFile(const std::string& path, OpenMode mode, Share share,
                  std::unique_ptr<File>* file) override {
    return target_.OpenFile(path, mode, share, file);
  }
  Status OpenRegularFile(const std::string& path, OpenMode mode, Share share,
                         std::unique_ptr<File>* file) override {
    return target_.OpenRegularFile(path, mode, share, file);
  }
  Status GetAttributes(const std::string& path, uint32_t* attributes) override {
    return target_.GetAttributes(path, attributes);
  }
  Status SetAttributes(const std::string& path, uint32_t attributes) override {
    return target_.SetAttributes(path, attributes);
  }
  bool FileExists(const std::string& path) override { return target_.FileExists(path); }
  bool DirectoryExists(const std::string& path) override { return target_.DirectoryExists(path); }
  Status MakeDirectory(const std::string& path) override { return target_.MakeDirectory(path); }
  Status RemoveEmptyDirectory(const std::string& path) override {
    return target_.RemoveEmptyDirectory(path);
  }
  Status CopyFileOver(const std::string& from, const std::string& to) override {
    return target_.CopyFileOver(from, to);
  }
  Status Rename(const std::string& from, const std::string& to) override {
    return target_.Rename(from, to);
  }
  Status RemoveFile(const std::string& path) override { return target_.RemoveFile(path); }
  Status ListDirectory(const std::string& directory, std::vector<DirEntry>* entries) override {
    return target_.ListDirectory(directory, entries);
  }
  Status ShortPathName(const std::string& path, std::string* short_path) override {
    return target_.ShortPathName(path, short_path);
  }
  Status OpenLockFile(const std::string& path, std::unique_ptr<File>* file) override {
    return target_.OpenLockFile(path, file);
  }
  Status ReplaceFile(const std::string& from, const std::string& to) override {
    return target_.ReplaceFile(from, to);
  }
  Status RenameOver(const std::string& from, const std::string& to) override {
    return target_.RenameOver(from, to);
  }
  Status SyncFile(const std::string& path) override { return target_.SyncFile(path); }
  Status SyncDirectory(const std::string& path) override { return target_.SyncDirectory(path); }
  Status ComputerName(std::string* name) override { return target_.ComputerName(name); }
  Status RegistryCreateKey(const std::string& key) override {
    return target_.RegistryCreateKey(key);
  }
  Status RegistryReadString(const std::string& key, const std::string& name,
                            std::string* value) override {
    return target_.RegistryReadString(key, name, value);
  }
  Status RegistryWriteString(const std::string& key, const std::string& name,
                             const std::string& value) override {
    return target_.RegistryWriteString(key, name, value);
  }
  Status GetIniSectionKeys(const std::string& ini_path, const std::string& section,
                           std::vector<std::string>* keys) override {
    return target_.GetIniSectionKeys(ini_path, section, keys);
  }
  Status ReadFileVersion(const std::string& path, FixedFileVersion* version) override {
    return target_.ReadFileVersion(path, version);
  }
  LocalTime Now() override { return target_.Now(); }
  Status GetVolumeSpace(const std::string& path, VolumeSpace* space) override {
    return target_.GetVolumeSpace(path, space);
  }

 private:
  Env& target_;
};

}  // namespace morv::platform
