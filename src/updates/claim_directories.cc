// The claim directory list: the data directory's archive folders that hold a
// given claim table.
#include <algorithm>

#include "platform/ascii.h"
#include "updates/procedures.h"
#include "updates/table_files.h"

namespace morv {
Status ListClaimArchiveDirectories(UpdateRun& run, const std::string& list_table,
                                   ClaimDirectoryList* list) {
  list->clear();
  const std::string data = AppendTrailingBackslash(run.dirs.DataDirectory);
  for (const char* root : {"archub92", "arch1500"}) {
    std::vector<platform::DirEntry> entries;
    Status s = run.env.ListDirectory(data + root, &entries);
    if (s.IsNotFound()) continue;
    if (!s.ok()) return StepFailed("listing " + data + root, s);
    // The file system's own order differs between systems; name order keeps
    // runs repeatable.
    std::sort(entries.begin(), entries.end(),
              [](const platform::DirEntry& a, const platform::DirEntry& b) {
                return platform::AsciiLowercase(a.name) < platform::AsciiLowercase(b.name);
              });
    for (const platform::DirEntry& e : entries) {
      if (!e.is_directory() || e.name == "." || e.name == "..") continue;
      list->push_back(ClaimDirectory{std::string(root) + "\\" + e.name + "\\", false});
    }
  }
  for (size_t i = list->size(); i-- > 0;) {
    const std::string path = data + (*list)[i].entry + list_table;
    Status why;
    switch (StatPath(run.env, path, &why)) {
      case PathState::kFile:
        break;
      case PathState::kUnknown:
        return StepFailed("looking for " + path, why);
      default:
        list->erase(list->begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  return Status::OK();
}

}  // namespace morv
