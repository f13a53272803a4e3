#include "platform/stored_name.h"

#include "platform/ascii.h"

namespace morv::platform {

Status StoredName(Env& env, const std::string& path, std::string* stored) {
  *stored = path;
  const size_t slash = path.find_last_of("\\/:");
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return Status::OK();
  std::vector<DirEntry> entries;
  Status s = env.ListDirectory(folder, &entries);
  // An Env that cannot list at all (a store in memory) has no other
  // spelling of the name to find.
  if (s.code() == Status::Code::kUnsupported) return Status::OK();
  MORV_RETURN_IF_ERROR(s);
  const std::string prefix = slash == std::string::npos ? "" : folder;
  for (const DirEntry& e : entries) {
    if (e.name == name) return Status::OK();
  }
  for (const DirEntry& e : entries) {
    if (!e.is_directory() && EqualsIgnoreCase(e.name, name)) {
      *stored = prefix + e.name;
      break;
    }
  }
  return Status::OK();
}

}  // namespace morv::platform
