#include "root.h"

#include <vector>

#include "common/directories.h"
#include "platform/ascii.h"
#include "survey.h"

namespace morv::mkinstall {

bool IsTopFolder(const std::string& root) {
  std::string p = root;
  for (char& c : p) {
    if (c == '/') c = '\\';
  }
  size_t at = 0;
  if (p.size() >= 2 && p[1] == ':') {
    at = 2;  // the drive
  } else if (p.rfind("\\\\", 0) == 0) {
    // The server and the share name the top folder of a share.
    const size_t server_end = p.find('\\', 2);
    if (server_end == std::string::npos) return true;
    const size_t share_end = p.find('\\', server_end + 1);
    if (share_end == std::string::npos) return true;
    at = share_end;
  }
  int depth = 0;
  size_t start = at;
  while (start <= p.size()) {
    size_t end = p.find('\\', start);
    if (end == std::string::npos) end = p.size();
    const std::string part = p.substr(start, end - start);
    if (part == "..") {
      if (depth > 0) --depth;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return depth == 0;
}

Status PrepareRoot(platform::Env& env, const std::string& root, bool replace, RootState* state) {
  *state = RootState::kNew;
  if (IsTopFolder(root)) {
    return Status::InvalidArgument(
        root, "is the top folder of a drive; give a folder below it (e.g. Z:\\tmp\\inst)");
  }
  if (env.FileExists(root) && !env.DirectoryExists(root)) {
    return Status::InvalidArgument(root, "is a file; give a new or empty folder");
  }
  if (!env.DirectoryExists(root)) return Status::OK();
  const std::string dir = AppendTrailingBackslash(root);
  std::vector<platform::DirEntry> entries;
  MORV_RETURN_IF_ERROR(env.ListDirectory(dir, &entries));
  std::vector<platform::DirEntry> held;
  for (const auto& e : entries) {
    if (e.name != "." && e.name != "..") held.push_back(e);
  }
  *state = RootState::kEmpty;
  if (held.empty()) return Status::OK();
  if (!replace) {
    return Status::InvalidArgument(
        root, "already holds files (" + held.front().name + (held.size() > 1 ? " ..." : "") +
                  "); give a new or empty folder, or --force to replace an installation "
                  "mkinstall wrote there");
  }
  bool ours = false, parts = false;
  for (const auto& e : held) {
    if (!e.is_directory() && platform::EqualsIgnoreCase(e.name, kRegFileName)) ours = true;
    if (e.is_directory() && (platform::EqualsIgnoreCase(e.name, "server") ||
                             platform::EqualsIgnoreCase(e.name, "local")))
      parts = true;
  }
  if (!parts) return Status::OK();
  if (!ours) {
    return Status::InvalidArgument(
        root, std::string("holds server\\ or local\\ but no ") + kRegFileName +
                  ": not an installation mkinstall wrote, not replaced (also not with --force)");
  }
  for (const auto& e : held) {
    Status s;
    if (e.is_directory() && (platform::EqualsIgnoreCase(e.name, "server") ||
                             platform::EqualsIgnoreCase(e.name, "local"))) {
      s = RemoveTree(env, dir + e.name);
    } else if (!e.is_directory() && (platform::EqualsIgnoreCase(e.name, kRegFileName) ||
                                     platform::EqualsIgnoreCase(e.name, kWineRegFileName))) {
      s = env.RemoveFile(dir + e.name);
    }
    MORV_RETURN_IF_ERROR(s);
  }
  *state = RootState::kReplaced;
  return Status::OK();
}

}  // namespace morv::mkinstall
