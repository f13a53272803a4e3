// Pieces of the posix Env shared by its source files: errno mapping and
// small-file reads (env_posix.cc), the Windows path mapping
// (env_posix_paths.cc), the share-mode markers (env_posix_share.cc) and the
// registry store (env_posix_registry.cc). Native build only; not for use
// outside src/platform. Every source including this defines
// _FILE_OFFSET_BITS 64 first, so that off_t is the same width in all.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <string>

#include "platform/lock_file_byte.h"
#include "platform/status.h"

namespace morv::platform::posix {

// The Status for an errno of a call on `path`.
Status PosixError(const std::string& path, int err);

// Reads a whole small file (INI file, registry store) at POSIX path `p`,
// naming `win` in errors. NotFound when missing.
Status ReadSmallFile(const std::string& p, const std::string& win, std::string* text);

// ---- path mapping

// `dir` + "/" + `name` ("" + name is name).
std::string Join(const std::string& dir, const std::string& name);

// The POSIX path for a Windows path, existing components in their stored
// case. "" stays "" (every call on it fails with NotFound).
std::string PosixPath(const std::string& win);

// Splits a POSIX path into its directory (maybe "") and last component.
void SplitLast(const std::string& p, std::string* dir, std::string* last);

// ---- share-mode markers

// Share-mode markers: far past any offset a table or lock uses (dBASE locks
// reach about 4 GiB), well inside off_t.
constexpr off_t kMarkerBase = 0x7FFFFFFF00000000LL;
constexpr off_t kOpenByte = kMarkerBase;
constexpr off_t kWriterByte = kMarkerBase + 1;
constexpr off_t kDenyWriteByte = kMarkerBase + 2;
// Held with a write lock by an open that shares with no one (OpenLockFile):
// only one description can hold it, across processes, at any moment; the
// win32 OpenLockFile locks the same byte (lock_file_byte.h).
constexpr off_t kExclusiveByte = static_cast<off_t>(kLockFileByte);
static_assert(kExclusiveByte == kMarkerBase + 3);

// Serialises share checks with the markers they take, so two opens in this
// process cannot both pass a check before either holds its marker.
std::mutex& ShareMutex();

// Whether an OFD description other than fd's holds a read lock on byte `at`.
bool MarkerHeldByOthers(int fd, off_t at);

// An OFD lock (F_RDLCK, F_WRLCK, F_UNLCK) of [start, start + len); fcntl's result.
int SetLock(int fd, short type, off_t start, off_t len);

// Busy when `p` is a file some open of ours holds (Windows refuses to
// remove, rename or replace it then). Called with ShareMutex held.
Status CheckNotOpen(const std::string& p, const std::string& win);

// Busy when an open of ours that denies writers holds `p`: replacing its
// bytes is a write. Called with ShareMutex held.
Status CheckNoDenyWrite(const std::string& p, const std::string& win);

// ---- the registry store

Status RegistryCreateKey(const std::string& key);
Status RegistryReadString(const std::string& key, const std::string& name, std::string* value);
Status RegistryWriteString(const std::string& key, const std::string& name,
                           const std::string& value);

}  // namespace morv::platform::posix
