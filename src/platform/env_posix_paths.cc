#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
// The posix Env's path mapping (see env_posix.cc): "\" to "/", a drive
// letter as the root, each existing component found without regard to
// ASCII case.
#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/ascii.h"
#include "platform/env_posix_internal.h"

namespace morv::platform::posix {
namespace {

// An entry of `dir` whose name equals `name` apart from ASCII case; the
// smallest such name when there are several, so the choice is stable.
bool FindIgnoringCase(const std::string& dir, const std::string& name, std::string* found) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return false;
  bool any = false;
  while (struct dirent* e = readdir(d)) {
    const char* n = e->d_name;
    size_t len = strlen(n);
    if (len != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < len && same; ++i) same = AsciiLower(n[i]) == AsciiLower(name[i]);
    if (same && (!any || *found > n)) {
      *found = n;
      any = true;
    }
  }
  closedir(d);
  return any;
}

}  // namespace

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::string PosixPath(const std::string& win) {
  std::string s = win;
  std::replace(s.begin(), s.end(), '\\', '/');
  if (s.size() >= 2 && s[1] == ':' &&
      ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'))) {
    s.erase(0, 2);
    if (s.empty() || s[0] != '/') s.insert(0, "/");
  }
  if (s.empty()) return s;
  std::string out = s[0] == '/' ? "/" : "";
  bool resolving = true;
  size_t pos = 0;
  while (pos <= s.size()) {
    size_t slash = s.find('/', pos);
    if (slash == std::string::npos) slash = s.size();
    std::string part = s.substr(pos, slash - pos);
    pos = slash + 1;
    if (part.empty()) continue;
    if (resolving && part != "." && part != "..") {
      std::string exact = Join(out, part);
      struct stat st;
      if (lstat(exact.c_str(), &st) != 0) {
        std::string found;
        if (FindIgnoringCase(out, part, &found)) {
          part = found;
        } else {
          resolving = false;
        }
      }
    }
    out = Join(out, part);
  }
  return out;
}

void SplitLast(const std::string& p, std::string* dir, std::string* last) {
  size_t slash = p.rfind('/');
  if (slash == std::string::npos) {
    dir->clear();
    *last = p;
  } else {
    *dir = slash == 0 ? "/" : p.substr(0, slash);
    *last = p.substr(slash + 1);
  }
}

}  // namespace morv::platform::posix
