#include "platform/stored_name.h"

#include "platform/text_stores.h"

namespace morv::platform {

std::string StoredName(Env& env, const std::string& path) {
  const size_t slash = path.find_last_of("\\/:");
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::vector<DirEntry> entries;
  if (name.empty() || !env.ListDirectory(folder, &entries).ok()) return path;
  const std::string prefix = slash == std::string::npos ? "" : folder;
  for (const DirEntry& e : entries) {
    if (e.name == name) return path;
  }
  for (const DirEntry& e : entries) {
    if (!e.is_directory() && EqualsIgnoreCase(e.name, name)) return prefix + e.name;
  }
  return path;
}

}  // namespace morv::platform
