#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
// The posix Env's registry: string values of the current user's keys in a
// text store (text_stores.h), the file named by MORV_REGISTRY, else
// $HOME/.morv-registry. The store is written only when a key or a value
// must be added or changed, and then edited in place (EnsureRegistryKey,
// SetRegistryValue): what it holds besides stays as it was. A write holds an
// flock on "<store>.lock" and replaces the store by writing a temporary file
// and renaming it over, so a reader never sees half a file.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/env_posix_internal.h"
#include "platform/registry_store.h"
#include "platform/text_stores.h"

namespace morv::platform::posix {
namespace {

std::string RegistryPath() {
  const char* p = getenv("MORV_REGISTRY");
  if (p != nullptr && *p != '\0') return p;
  const char* home = getenv("HOME");
  return std::string(home != nullptr && *home != '\0' ? home : ".") + "/.morv-registry";
}

// Applies `change` to the store's text under its lock and writes the store
// back, whole, only when the text changed: a store nothing was added to is
// not touched, and everything a change does not concern (comments, other
// lines, the line ends) stays as it was.
template <typename F>
Status UpdateRegistryLocked(const std::string& store_path, F change) {
  std::string text;
  Status s = ReadSmallFile(store_path, store_path, &text);
  if (!s.ok() && !s.IsNotFound()) return s;
  bool changed = false;
  MORV_RETURN_IF_ERROR(change(&text, &changed));
  if (!changed) return Status::OK();
  const std::string tmp = store_path + ".tmp";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return PosixError(tmp, errno);
  size_t done = 0;
  while (done < text.size()) {
    ssize_t w = write(fd, text.data() + done, text.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      close(fd);
      unlink(tmp.c_str());
      return PosixError(tmp, e);
    }
    done += static_cast<size_t>(w);
  }
  if (fsync(fd) != 0 || close(fd) != 0) {
    int e = errno;
    unlink(tmp.c_str());
    return PosixError(tmp, e);
  }
  if (rename(tmp.c_str(), store_path.c_str()) != 0) {
    int e = errno;
    unlink(tmp.c_str());
    return PosixError(store_path, e);
  }
  return Status::OK();
}

// Reads the store under its lock and applies `change` (see above).
template <typename F>
Status UpdateRegistry(const std::string& store_path, F change) {
  const std::string lock_path = store_path + ".lock";
  int lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (lock < 0) return PosixError(lock_path, errno);
  while (flock(lock, LOCK_EX) != 0) {
    if (errno != EINTR) {
      int e = errno;
      close(lock);
      return PosixError(lock_path, e);
    }
  }
  Status s = UpdateRegistryLocked(store_path, change);
  close(lock);  // releases the flock
  return s;
}

// The store's text without its lock; "" when there is no store. A change
// that this text already shows needs neither the lock nor a write.
Status ReadStore(std::string* text) {
  const std::string store_path = RegistryPath();
  Status s = ReadSmallFile(store_path, store_path, text);
  if (s.IsNotFound()) {
    text->clear();
    return Status::OK();
  }
  return s;
}

}  // namespace

Status RegistryCreateKey(const std::string& key) {
  std::string k, text;
  MORV_RETURN_IF_ERROR(RegistryStore::NormaliseKey(key, &k));
  MORV_RETURN_IF_ERROR(ReadStore(&text));
  if (RegistryStore::Parse(text).HasKey(k)) return Status::OK();
  return UpdateRegistry(RegistryPath(), [&](std::string* t, bool* changed) {
    *changed = EnsureRegistryKey(t, k);
    return Status::OK();
  });
}

Status RegistryReadString(const std::string& key, const std::string& name, std::string* value) {
  std::string k;
  MORV_RETURN_IF_ERROR(RegistryStore::NormaliseKey(key, &k));
  const std::string store_path = RegistryPath();
  std::string text;
  Status s = ReadSmallFile(store_path, store_path, &text);
  if (s.IsNotFound()) return Status::NotFound(key, "no such registry key");
  MORV_RETURN_IF_ERROR(s);
  return RegistryStore::Parse(text).Read(k, name, value);
}

Status RegistryWriteString(const std::string& key, const std::string& name,
                           const std::string& value) {
  std::string k, text;
  MORV_RETURN_IF_ERROR(RegistryStore::NormaliseKey(key, &k));
  MORV_RETURN_IF_ERROR(ReadStore(&text));
  bool changed = false;
  std::string probe = text;
  MORV_RETURN_IF_ERROR(SetRegistryValue(&probe, k, name, value, &changed));
  if (!changed) return Status::OK();
  return UpdateRegistry(RegistryPath(), [&](std::string* t, bool* c) {
    return SetRegistryValue(t, k, name, value, c);
  });
}

}  // namespace morv::platform::posix

namespace morv::platform {

const char* RegistryStoreVariable() { return "MORV_REGISTRY"; }

const char* RegistryStoreDefault() { return "$HOME/.morv-registry"; }

Status WriteRegistryStoreString(const std::string& store, const std::string& key,
                                const std::string& name, const std::string& value) {
  std::string k;
  MORV_RETURN_IF_ERROR(RegistryStore::NormaliseKey(key, &k));
  return posix::UpdateRegistry(
      store, [&](std::string* t, bool* c) { return SetRegistryValue(t, k, name, value, c); });
}

}  // namespace morv::platform
