// The Env of the windows build: the ANSI Win32 API, paths passed unchanged.
//
// Share modes are Windows' own: kAll is FILE_SHARE_READ | FILE_SHARE_WRITE,
// kDenyWrite FILE_SHARE_READ; FILE_SHARE_DELETE is never given, so a file
// open anywhere cannot be deleted, renamed or copied over (Busy), the rule
// the posix Env copies; OpenLockFile shares nothing at all and also locks
// the byte the posix build locks (lock_file_byte.h). Positional reads
// and writes move the handle's file pointer only when the offset is not
// where the last call left it (see Win32File); byte-range locks are
// LockFileEx with
// LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY. Registry keys are
// always closed before returning. WindowsError() is the one mapping from
// Win32 error numbers to Status codes.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/env.h"
#include "platform/lock_file_byte.h"
#include "platform/registry_store.h"

namespace morv::platform {
namespace {

std::string ErrorText(DWORD code) {
  char buf[256];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, 0, buf, sizeof buf, nullptr);
  std::string text(buf, n);
  while (!text.empty() &&
         (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  if (text.empty()) text = "system error";
  return text + " (error " + std::to_string(code) + ")";
}

Status WindowsError(const std::string& what, DWORD code) {
  std::string detail = ErrorText(code);
  switch (code) {
    case ERROR_FILE_NOT_FOUND:           // 2
    case ERROR_PATH_NOT_FOUND:           // 3
    case ERROR_INVALID_NAME:             // 123
    case ERROR_DIRECTORY:                // 267: a file where a directory was expected
    case ERROR_RESOURCE_DATA_NOT_FOUND:  // 1812
    case ERROR_RESOURCE_TYPE_NOT_FOUND:  // 1813
    case ERROR_RESOURCE_NAME_NOT_FOUND:  // 1814
    case ERROR_RESOURCE_LANG_NOT_FOUND:  // 1815
      return Status::NotFound(what, detail);
    case ERROR_ACCESS_DENIED:  // 5
    case ERROR_WRITE_PROTECT:  // 19
      return Status::AccessDenied(what, detail);
    case ERROR_SHARING_VIOLATION:  // 32
    case ERROR_LOCK_VIOLATION:     // 33
      return Status::Busy(what, detail);
    case ERROR_FILE_EXISTS:     // 80
    case ERROR_ALREADY_EXISTS:  // 183
      return Status::AlreadyExists(what, detail);
    case ERROR_HANDLE_DISK_FULL:  // 39
    case ERROR_DISK_FULL:         // 112
      return Status::NoSpace(what, detail);
    case ERROR_BAD_FORMAT:      // 11
    case ERROR_BAD_EXE_FORMAT:  // 193
      return Status::Corrupt(what, detail);
    default:
      return Status::IoError(what, detail);
  }
}

Status LastError(const std::string& what) { return WindowsError(what, GetLastError()); }

OVERLAPPED At(uint64_t offset) {
  OVERLAPPED ov = {};
  ov.Offset = static_cast<DWORD>(offset);
  ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return ov;
}

// Reads and writes go to the handle's file pointer, with no OVERLAPPED: an
// OVERLAPPED on a synchronous handle makes Wine send a completion to its
// server for every call (one round trip each), and an event handle in it
// (low bit set or not) one request to signal the event instead. The pointer
// is per handle, advances by what each call moved, and only this object uses
// the handle, so pos_ tells where it stands and a call that continues the
// last one (a scan, a run of appends) needs no SetFilePointerEx; after a
// failure the position is not trusted and the next call sets it again.
class Win32File : public File {
 public:
  Win32File(HANDLE h, std::string path) : h_(h), path_(std::move(path)) {}
  ~Win32File() override { (void)Close(); }

  Status Read(uint64_t offset, void* buf, size_t n, size_t* got) override {
    *got = 0;
    if (h_ == INVALID_HANDLE_VALUE) return Status::InvalidArgument(path_, "file is closed");
    char* p = static_cast<char*>(buf);
    while (*got < n) {
      MORV_RETURN_IF_ERROR(MoveTo(offset + *got));
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(n - *got, 1u << 30));
      DWORD read = 0;
      if (!ReadFile(h_, p + *got, chunk, &read, nullptr)) {
        pos_known_ = false;
        return LastError(path_);
      }
      pos_ += read;
      if (read == 0) break;  // the end of the file
      *got += read;
    }
    return Status::OK();
  }

  Status Write(uint64_t offset, const void* buf, size_t n) override {
    if (h_ == INVALID_HANDLE_VALUE) return Status::InvalidArgument(path_, "file is closed");
    const char* p = static_cast<const char*>(buf);
    size_t done = 0;
    while (done < n) {
      MORV_RETURN_IF_ERROR(MoveTo(offset + done));
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(n - done, 1u << 30));
      DWORD written = 0;
      if (!WriteFile(h_, p + done, chunk, &written, nullptr)) {
        pos_known_ = false;
        return LastError(path_);
      }
      pos_ += written;
      if (written == 0) return Status::IoError(path_, "write made no progress");
      done += written;
    }
    return Status::OK();
  }

  Status Size(uint64_t* size) override {
    if (h_ == INVALID_HANDLE_VALUE) return Status::InvalidArgument(path_, "file is closed");
    LARGE_INTEGER li;
    if (!GetFileSizeEx(h_, &li)) return LastError(path_);
    *size = static_cast<uint64_t>(li.QuadPart);
    return Status::OK();
  }

  Status Truncate(uint64_t size) override {
    if (h_ == INVALID_HANDLE_VALUE) return Status::InvalidArgument(path_, "file is closed");
    MORV_RETURN_IF_ERROR(MoveTo(size));
    if (!SetEndOfFile(h_)) return LastError(path_);
    return Status::OK();
  }

  // WriteFile hands data to the system at once; nothing is buffered here.
  Status Flush() override {
    if (h_ == INVALID_HANDLE_VALUE) return Status::InvalidArgument(path_, "file is closed");
    return Status::OK();
  }

  Status LockRange(uint64_t offset, uint64_t length) override {
    if (h_ == INVALID_HANDLE_VALUE) return Status::InvalidArgument(path_, "file is closed");
    if (length == 0) return Status::InvalidArgument(path_, "empty lock range");
    OVERLAPPED ov = At(offset);
    if (!LockFileEx(h_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                    static_cast<DWORD>(length), static_cast<DWORD>(length >> 32), &ov))
      return LastError(path_);
    return Status::OK();
  }

  Status UnlockRange(uint64_t offset, uint64_t length) override {
    if (h_ == INVALID_HANDLE_VALUE) return Status::InvalidArgument(path_, "file is closed");
    OVERLAPPED ov = At(offset);
    if (!UnlockFileEx(h_, 0, static_cast<DWORD>(length), static_cast<DWORD>(length >> 32), &ov))
      return LastError(path_);
    return Status::OK();
  }

  Status Close() override {
    if (h_ == INVALID_HANDLE_VALUE) return Status::OK();
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(h)) return LastError(path_);
    return Status::OK();
  }

 private:
  Status MoveTo(uint64_t offset) {
    if (pos_known_ && offset == pos_) return Status::OK();
    LARGE_INTEGER li;
    li.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(h_, li, nullptr, FILE_BEGIN)) {
      pos_known_ = false;
      return LastError(path_);
    }
    pos_ = offset;
    pos_known_ = true;
    return Status::OK();
  }

  HANDLE h_;
  std::string path_;
  uint64_t pos_ = 0;       // where the handle's file pointer stands (CreateFileA: 0)
  bool pos_known_ = true;  // false after a failed call
};

// Closes a registry key on every path.
class RegKey {
 public:
  RegKey() = default;
  ~RegKey() {
    if (h_ != nullptr) RegCloseKey(h_);
  }
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  HKEY* out() { return &h_; }
  HKEY get() const { return h_; }

 private:
  HKEY h_ = nullptr;
};

// For the opens that take only a regular file: nothing at the path, or a
// file that is neither a folder nor a reparse point (a link, a junction).
Status RegularOrMissing(const std::string& path) {
  const DWORD a = GetFileAttributesA(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return Status::OK();
  if ((a & FILE_ATTRIBUTE_DIRECTORY) != 0) return Status::AccessDenied(path, "is a directory");
  if ((a & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return Status::AccessDenied(path, "is a link (a reparse point)");
  return Status::OK();
}

// The handle is a file on a disk (not a pipe, device or console), and what
// was opened is not a folder or a link (what was looked at before may have
// changed since).
Status CheckRegularHandle(HANDLE h, const std::string& path) {
  if (GetFileType(h) != FILE_TYPE_DISK)
    return Status::AccessDenied(path, "is not a regular file (a pipe or device)");
  // The attributes alone: GetFileInformationByHandle also asks for the
  // volume's serial number, which under Wine costs half a millisecond per
  // open (a mount manager query). GetFileInformationByHandleEx (Vista on)
  // is looked up, so the DLL still loads where it is missing.
  using BasicInfo = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
  static const BasicInfo basic_info = reinterpret_cast<BasicInfo>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetFileInformationByHandleEx")));
  DWORD attributes = 0;
  if (basic_info != nullptr) {
    FILE_BASIC_INFO info;
    if (!basic_info(h, FileBasicInfo, &info, sizeof info)) return LastError(path);
    attributes = info.FileAttributes;
  } else {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return LastError(path);
    attributes = info.dwFileAttributes;
  }
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
    return Status::AccessDenied(path, "is a directory or a link");
  return Status::OK();
}

// The last part of a path ("C:\\A\\b.txt" -> "b.txt").
std::string LastPart(const std::string& path) {
  const size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()),
                        b.data(), static_cast<int>(b.size())) == CSTR_EQUAL;
}

// A regular-file open: the existing file (never truncated here), else a new
// one, each checked by CheckRegularHandle and by the name the system opened.
// Under Wine a Unix link in the file's place is followed without a trace in
// the attributes; the opened file's final name then differs from the one
// asked for, and a file the open made through the link is removed again.
// `create`: make the file when it is missing; `access`, `share_mode` as
// CreateFileA's.
Status OpenRegularHandle(const std::string& path, DWORD access, DWORD share_mode, bool create,
                         HANDLE* out) {
  *out = INVALID_HANDLE_VALUE;
  MORV_RETURN_IF_ERROR(RegularOrMissing(path));
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
  bool created = false;
  HANDLE h = INVALID_HANDLE_VALUE;
  // Twice: a file another open makes between the two calls is then opened
  // (or found busy) as any existing one.
  for (int attempt = 0; attempt < 2 && h == INVALID_HANDLE_VALUE; ++attempt) {
    h = CreateFileA(path.c_str(), access, share_mode, nullptr, OPEN_EXISTING, flags, nullptr);
    if (h != INVALID_HANDLE_VALUE) break;
    DWORD e = GetLastError();
    if (!create || e != ERROR_FILE_NOT_FOUND) return WindowsError(path, e);
    h = CreateFileA(path.c_str(), access, share_mode, nullptr, CREATE_NEW, flags, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      created = true;
      break;
    }
    e = GetLastError();
    if (e != ERROR_FILE_EXISTS || attempt == 1) return WindowsError(path, e);
  }
  Status s = CheckRegularHandle(h, path);
  // GetFinalPathNameByHandleA (Vista on) is looked up, so the DLL still
  // loads where it is missing; the check is then the attributes' alone.
  using FinalPath = DWORD(WINAPI*)(HANDLE, LPSTR, DWORD, DWORD);
  static const FinalPath final_path = reinterpret_cast<FinalPath>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetFinalPathNameByHandleA")));
  std::string opened;
  if (s.ok() && final_path != nullptr) {
    char buf[4 * MAX_PATH];
    const DWORD n = final_path(h, buf, sizeof buf, 0);
    if (n > 0 && n < sizeof buf) {
      opened.assign(buf, n);
      if (!SameText(LastPart(opened), LastPart(path)))
        s = Status::AccessDenied(path, "is a link to " + opened);
    }
  }
  if (!s.ok()) {
    CloseHandle(h);
    if (created && !opened.empty()) (void)DeleteFileA(opened.c_str());
    return s;
  }
  *out = h;
  return Status::OK();
}

class Win32Env : public Env {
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
    DWORD access = mode == OpenMode::kRead ? GENERIC_READ : (GENERIC_READ | GENERIC_WRITE);
    DWORD share_mode =
        share == Share::kAll ? (FILE_SHARE_READ | FILE_SHARE_WRITE) : FILE_SHARE_READ;
    if (regular) {
      if (mode == OpenMode::kCreateNew &&
          GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES)
        return Status::AlreadyExists(path, "file exists");
      HANDLE h = INVALID_HANDLE_VALUE;
      MORV_RETURN_IF_ERROR(OpenRegularHandle(
          path, access, share_mode, mode != OpenMode::kReadWrite && mode != OpenMode::kRead, &h));
      // kCreate empties the file once it is known to be the one asked for.
      if (mode == OpenMode::kCreate && !SetEndOfFile(h)) {
        Status s = LastError(path);
        CloseHandle(h);
        return s;
      }
      *file = std::make_unique<Win32File>(h, path);
      return Status::OK();
    }
    DWORD disposition = OPEN_EXISTING;
    if (mode == OpenMode::kCreate) disposition = CREATE_ALWAYS;
    if (mode == OpenMode::kCreateNew) disposition = CREATE_NEW;
    HANDLE h = CreateFileA(path.c_str(), access, share_mode, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastError(path);
    *file = std::make_unique<Win32File>(h, path);
    return Status::OK();
  }

  Status GetAttributes(const std::string& path, uint32_t* attributes) override {
    DWORD a = GetFileAttributesA(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return LastError(path);
    *attributes = a;
    return Status::OK();
  }

  Status SetAttributes(const std::string& path, uint32_t attributes) override {
    DWORD a = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY);
    if (a == 0) a = FILE_ATTRIBUTE_NORMAL;
    if (!SetFileAttributesA(path.c_str(), a)) return LastError(path);
    return Status::OK();
  }

  bool FileExists(const std::string& path) override {
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
  }

  bool DirectoryExists(const std::string& path) override {
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }

  Status MakeDirectory(const std::string& path) override {
    if (!CreateDirectoryA(path.c_str(), nullptr)) return LastError(path);
    return Status::OK();
  }

  Status RemoveEmptyDirectory(const std::string& path) override {
    if (!RemoveDirectoryA(path.c_str())) return LastError(path);
    return Status::OK();
  }

  Status CopyFileOver(const std::string& from, const std::string& to) override {
    if (!CopyFileA(from.c_str(), to.c_str(), FALSE)) {
      DWORD e = GetLastError();
      // Name the side that failed: a missing source, else the target.
      return WindowsError(
          e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? from + " -> " + to : to, e);
    }
    // CopyFileA carries the read-only attribute over; a copy of ours must stay
    // replaceable and deletable (a read-only backup would block every later
    // update), as on posix.
    DWORD attrs = GetFileAttributesA(to.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY) != 0 &&
        !SetFileAttributesA(to.c_str(), attrs & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)))
      return LastError(to);
    return Status::OK();
  }

  Status Rename(const std::string& from, const std::string& to) override {
    if (!MoveFileA(from.c_str(), to.c_str()))
      return WindowsError(from + " -> " + to, GetLastError());
    return Status::OK();
  }

  Status RemoveFile(const std::string& path) override {
    if (!DeleteFileA(path.c_str())) return LastError(path);
    return Status::OK();
  }

  Status ListDirectory(const std::string& directory, std::vector<DirEntry>* entries) override {
    entries->clear();
    std::string pattern = directory;
    if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/' &&
        pattern.back() != ':')
      pattern += '\\';
    pattern += '*';
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(pattern.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) {
      DWORD e = GetLastError();
      if (e == ERROR_FILE_NOT_FOUND && DirectoryExists(directory))
        return Status::OK();  // an empty root
      return WindowsError(directory, e);
    }
    Status s;
    for (;;) {
      DirEntry entry;
      entry.name = fd.cFileName;
      entry.attributes = fd.dwFileAttributes;
      entry.size = (static_cast<uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
      entry.write_time = (static_cast<uint64_t>(fd.ftLastWriteTime.dwHighDateTime) << 32) |
                         fd.ftLastWriteTime.dwLowDateTime;
      entries->push_back(std::move(entry));
      if (!FindNextFileA(h, &fd)) {
        DWORD e = GetLastError();
        if (e != ERROR_NO_MORE_FILES) s = WindowsError(directory, e);
        break;
      }
    }
    FindClose(h);
    if (!s.ok()) entries->clear();
    return s;
  }

  Status ShortPathName(const std::string& path, std::string* short_path) override {
    std::string buf(MAX_PATH, '\0');
    for (int attempt = 0; attempt < 4; ++attempt) {
      DWORD n = GetShortPathNameA(path.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
      if (n == 0) return LastError(path);
      if (n < buf.size()) {
        buf.resize(n);
        *short_path = buf;
        return Status::OK();
      }
      buf.assign(n + 1, '\0');  // n is the size needed, terminator included
    }
    return Status::IoError(path, "short path name keeps growing");
  }

  Status OpenLockFile(const std::string& path, std::unique_ptr<File>* file) override {
    file->reset();
    // No sharing at all; the system closes the handle, and so releases the
    // file, when the process ends, also on a network share.
    HANDLE h = INVALID_HANDLE_VALUE;
    MORV_RETURN_IF_ERROR(OpenRegularHandle(path, GENERIC_READ | GENERIC_WRITE, 0, true, &h));
    // The share mode keeps Windows processes out; a native process on the
    // same folder sees only the byte lock (lock_file_byte.h). A file system
    // without byte-range locks keeps the share mode alone, as Wine does.
    OVERLAPPED ov = At(kLockFileByte);
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &ov)) {
      const DWORD e = GetLastError();
      if (e != ERROR_NOT_SUPPORTED && e != ERROR_INVALID_FUNCTION) {
        CloseHandle(h);
        if (e == ERROR_LOCK_VIOLATION)
          return Status::Busy(path,
                              "the file is held by another process that shares it with no one");
        return WindowsError(path, e);
      }
    }
    *file = std::make_unique<Win32File>(h, path);
    return Status::OK();
  }

  Status ReplaceFile(const std::string& from, const std::string& to) override {
    return MoveOver(from, to, MOVEFILE_WRITE_THROUGH);
  }

  Status RenameOver(const std::string& from, const std::string& to) override {
    return MoveOver(from, to, 0);
  }

  Status SyncFile(const std::string& path) override {
    // FlushFileBuffers needs a handle that may write.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastError(path);
    Status s;
    if (!FlushFileBuffers(h)) s = LastError(path);
    CloseHandle(h);
    return s;
  }

  Status SyncDirectory(const std::string& path) override {
    // A folder's handle (backup semantics) that may write: FlushFileBuffers
    // then commits the folder's entries. NTFS journals them and commits the
    // journal on any later flush of the volume too, but a folder made just
    // now must be durable before the first file in it is relied on.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastError(path);
    Status s;
    if (!FlushFileBuffers(h)) {
      const DWORD e = GetLastError();
      // File systems that cannot flush a folder (some network redirectors)
      // write its entries through: nothing more can be made durable.
      if (e != ERROR_INVALID_FUNCTION && e != ERROR_NOT_SUPPORTED) s = WindowsError(path, e);
    }
    CloseHandle(h);
    return s;
  }

  Status ComputerName(std::string* name) override {
    char buf[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof buf;
    if (!GetComputerNameA(buf, &size)) return LastError("computer name");
    name->assign(buf, size);
    return Status::OK();
  }

  Status RegistryCreateKey(const std::string& key) override {
    RegKey k;
    LONG r = RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_ALL_ACCESS, nullptr, k.out(), nullptr);
    if (r != ERROR_SUCCESS) return WindowsError("HKEY_CURRENT_USER\\" + key, static_cast<DWORD>(r));
    return Status::OK();
  }

  Status RegistryReadString(const std::string& key, const std::string& name,
                            std::string* value) override {
    const std::string what = "HKEY_CURRENT_USER\\" + key + "\\" + name;
    RegKey k;
    LONG r = RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_QUERY_VALUE, k.out());
    if (r != ERROR_SUCCESS) return WindowsError("HKEY_CURRENT_USER\\" + key, static_cast<DWORD>(r));
    std::vector<char> data(256);
    for (int attempt = 0; attempt < 4; ++attempt) {
      DWORD type = 0;
      DWORD size = static_cast<DWORD>(data.size());
      r = RegQueryValueExA(k.get(), name.c_str(), nullptr, &type,
                           reinterpret_cast<BYTE*>(data.data()), &size);
      if (r == ERROR_MORE_DATA) {
        data.resize(size + 1);
        continue;
      }
      if (r != ERROR_SUCCESS) return WindowsError(what, static_cast<DWORD>(r));
      if (type != REG_SZ && type != REG_EXPAND_SZ)
        return Status::Unsupported(what, "registry value is not a string");
      std::string v(data.data(), std::min<size_t>(size, data.size()));
      while (!v.empty() && v.back() == '\0')
        v.pop_back();  // the terminator may or may not be stored
      *value = std::move(v);
      return Status::OK();
    }
    return Status::IoError(what, "registry value keeps growing");
  }

  Status RegistryWriteString(const std::string& key, const std::string& name,
                             const std::string& value) override {
    const std::string what = "HKEY_CURRENT_USER\\" + key + "\\" + name;
    RegKey k;
    LONG r = RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_ALL_ACCESS, nullptr, k.out(), nullptr);
    if (r != ERROR_SUCCESS) return WindowsError("HKEY_CURRENT_USER\\" + key, static_cast<DWORD>(r));
    r = RegSetValueExA(k.get(), name.c_str(), 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1));
    if (r != ERROR_SUCCESS) return WindowsError(what, static_cast<DWORD>(r));
    return Status::OK();
  }

  Status GetIniSectionKeys(const std::string& ini_path, const std::string& section,
                           std::vector<std::string>* keys) override {
    keys->clear();
    // A bare name would be looked up in the Windows directory: pass it whole.
    char full[MAX_PATH * 2];
    DWORD n = GetFullPathNameA(ini_path.c_str(), sizeof full, full, nullptr);
    if (n == 0 || n >= sizeof full)
      return Status::InvalidArgument(ini_path, "cannot make a full path");
    std::vector<char> buf(4096);
    for (;;) {
      DWORD got = GetPrivateProfileStringA(section.c_str(), nullptr, "", buf.data(),
                                           static_cast<DWORD>(buf.size()), full);
      // size - 2 means the list was cut; 16 MiB is far beyond any real section.
      if (got + 2 < buf.size()) {
        size_t pos = 0;
        while (pos < got && buf[pos] != '\0') {
          std::string key(buf.data() + pos);
          pos += key.size() + 1;
          keys->push_back(std::move(key));
        }
        return Status::OK();
      }
      if (buf.size() >= (16u << 20)) return Status::Unsupported(ini_path, "INI section too large");
      buf.resize(buf.size() * 4);
    }
  }

  Status ReadFileVersion(const std::string& path, FixedFileVersion* version) override {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    if (size == 0) {
      DWORD e = GetLastError();
      if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return WindowsError(path, e);
      if (e >= ERROR_RESOURCE_DATA_NOT_FOUND && e <= ERROR_RESOURCE_LANG_NOT_FOUND)
        return Status::NotFound(path, "executable has no version resource");
      return WindowsError(path, e);
    }
    std::vector<char> data(size);
    if (!GetFileVersionInfoA(path.c_str(), 0, size, data.data())) return LastError(path);
    void* p = nullptr;
    UINT len = 0;
    if (!VerQueryValueA(data.data(), "\\", &p, &len) || p == nullptr)
      return Status::NotFound(path, "version resource has no fixed file information");
    if (len < sizeof(VS_FIXEDFILEINFO))
      return Status::Corrupt(path, "fixed file information is cut short");
    const VS_FIXEDFILEINFO* info = static_cast<const VS_FIXEDFILEINFO*>(p);
    if (info->dwSignature != 0xFEEF04BD)
      return Status::Corrupt(path, "fixed file information has a wrong signature");
    version->file_version_ms = info->dwFileVersionMS;
    version->file_version_ls = info->dwFileVersionLS;
    version->product_version_ms = info->dwProductVersionMS;
    version->product_version_ls = info->dwProductVersionLS;
    return Status::OK();
  }

  Status GetVolumeSpace(const std::string& path, VolumeSpace* space) override {
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return LastError(path);
    char root[MAX_PATH + 1] = {};
    if (!GetVolumePathNameA(path.c_str(), root, sizeof root)) return LastError(path);
    ULARGE_INTEGER available, total, free;
    if (!GetDiskFreeSpaceExA(root, &available, &total, &free)) return LastError(root);
    space->volume = root;
    space->free_bytes = available.QuadPart;
    space->total_bytes = total.QuadPart;
    // The cluster, where the volume tells it (a share may not).
    DWORD sectors_per_cluster = 0, bytes_per_sector = 0, free_clusters = 0, clusters = 0;
    if (GetDiskFreeSpaceA(root, &sectors_per_cluster, &bytes_per_sector, &free_clusters, &clusters))
      space->cluster_bytes = sectors_per_cluster * bytes_per_sector;
    return Status::OK();
  }

  LocalTime Now() override {
    SYSTEMTIME st;
    GetLocalTime(&st);
    LocalTime t;
    t.year = st.wYear;
    t.month = st.wMonth;
    t.day = st.wDay;
    t.hour = st.wHour;
    t.minute = st.wMinute;
    t.second = st.wSecond;
    return t;
  }

 private:
  // ReplaceFile and RenameOver: MoveFileExA with `flags` beside
  // MOVEFILE_REPLACE_EXISTING.
  Status MoveOver(const std::string& from, const std::string& to, DWORD flags) {
    // Windows refuses to replace a read-only file; Wine renames over it.
    const DWORD target = GetFileAttributesA(to.c_str());
    if (target != INVALID_FILE_ATTRIBUTES && (target & FILE_ATTRIBUTE_READONLY) != 0)
      return Status::AccessDenied(to, "file is read-only");
    if (!MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | flags)) {
      DWORD e = GetLastError();
      // A target held open is refused as access denied (it cannot be
      // deleted): that is a file in use, unless the target is read-only.
      DWORD attrs = GetFileAttributesA(to.c_str());
      if (e == ERROR_ACCESS_DENIED && attrs != INVALID_FILE_ATTRIBUTES &&
          (attrs & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) == 0)
        e = ERROR_SHARING_VIOLATION;
      return WindowsError(from + " -> " + to, e);
    }
    return Status::OK();
  }
};

}  // namespace

Env& DefaultEnv() {
  static Win32Env* env = new Win32Env;
  return *env;
}

// The Env keeps its settings in the registry itself: there is no store.
const char* RegistryStoreVariable() { return ""; }

const char* RegistryStoreDefault() { return ""; }

Status WriteRegistryStoreString(const std::string& store, const std::string&, const std::string&,
                                const std::string&) {
  return Status::Unsupported(store, "this build keeps its settings in the registry, not a store");
}

}  // namespace morv::platform
