/*
 * Finds out whether a file is in use by probing lock bytes on the file itself, with no table of
 * opens. SetLock places or drops a marker; the two checks open the path briefly, ask
 * MarkerHeldByOthers and turn a hit into Busy.
 */
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
// The posix Env's share-mode markers (see env_posix.cc for the rules they
// carry out): OFD read locks on bytes far past any data.
#include <fcntl.h>
#include <unistd.h>

#include "platform/env_posix_internal.h"

namespace morv::platform::posix {

std::mutex& ShareMutex() {
  // Never deleted, so it stays usable while static destructors run.
  static std::mutex* m = new std::mutex;
  return *m;
}

bool MarkerHeldByOthers(int fd, off_t at) {
  struct flock fl = {};
  // A write lock conflicts with read locks too, so this query finds either; F_OFD_GETLK acquires
  // nothing.
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

int SetLock(int fd, short type, off_t start, off_t len) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = len;
  return fcntl(fd, F_OFD_SETLK, &fl);
}

Status CheckNotOpen(const std::string& p, const std::string& win) {
  // A fresh description, so this process's own opens count as others; O_NONBLOCK avoids waiting on
  // a FIFO.
  int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return Status::OK();  // nothing our opens could hold
  bool held = MarkerHeldByOthers(fd, kOpenByte);
  close(fd);
  if (held) return Status::Busy(win, "the file is open");
  return Status::OK();
}

Status CheckNoDenyWrite(const std::string& p, const std::string& win) {
  int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return Status::OK();
  bool held = MarkerHeldByOthers(fd, kDenyWriteByte);
  // Unlike classic POSIX locks, OFD markers of other descriptions survive this close.
  close(fd);
  if (held) return Status::Busy(win, "the file is open by another that denies writing");
  return Status::OK();
}

}  // namespace morv::platform::posix
