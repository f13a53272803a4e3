// The new-table update: adds empty tables from the clone folder next to a
// claim table, in the data directory and in every archive holding that
// table. An existing ".dbf" is never touched. What this run added is
// recorded, so a roll-back of the run removes exactly those files.
#include "common/call_error.h"
#include "engine/table_files.h"
#include "updates/procedures.h"

namespace morv {
namespace {

bool Steps(UpdateRun& run, const CatalogueRow& row, uint8_t& applied) {
  platform::Env& env = run.env;
  const std::string data = AppendTrailingBackslash(run.dirs.DataDirectory);
  const std::string clone = CloneDirectory(run.dirs, row.clone_folder);
  std::vector<std::string>& added = run.added_files[row.number];

  ClaimDirectoryList list;
  if (!ListClaimArchiveDirectories(run, row.list_table, &list)) return false;
  list.insert(list.begin(), ClaimDirectory{"", false});
  auto copy = [&](const std::string& from, const std::string& to) {
    Status s = env.CopyFileOver(from, to);
    return s.ok() || FailCause("copying " + from + " to " + to, s);
  };
  for (const ClaimDirectory& e : list) {
    const std::string dir = data + e.entry;
    if (!ForceDirectoryPath(env, dir)) return false;
    for (const std::string& t : row.tables) {
      Status why;
      const PathState dbf = StatPath(env, dir + t + ".dbf", &why);
      if (dbf == PathState::kFile) continue;
      if (dbf == PathState::kDirectory) return FailCause(dir + t + ".dbf is a directory");
      if (dbf != PathState::kMissing) return FailCause("looking for " + dir + t + ".dbf", why);
      const PathState mdx = StatPath(env, dir + t + ".mdx", &why);
      if (mdx == PathState::kUnknown) return FailCause("looking for " + dir + t + ".mdx", why);
      // Recorded and flagged before the copy: a copy that fails part-way
      // leaves a file the roll-back must remove.
      added.push_back(dir + t + ".dbf");
      if (mdx == PathState::kMissing) added.push_back(dir + t + ".mdx");
      applied = 1;
      if (!copy(clone + t + ".dbf", dir + t + ".dbf")) return false;
      if (!copy(clone + t + ".mdx", dir + t + ".mdx")) return false;
      ReportTable(run, UpdateProgress::Step::kTableAdded, row.number, t, e.entry, dir + t + ".dbf");
    }
  }
  return true;
}

}  // namespace

bool RunNewTableUpdate(UpdateRun& run, const CatalogueRow& row, uint8_t& applied) {
  applied = 0;
  try {
    if (Steps(run, row, applied)) return true;
    return FailWith(UpdateMessage(row.number, msg::kCopyBack));
  } catch (...) {
    NoteException();
    return FailWith(UpdateMessage(row.number, msg::kException));
  }
}

void RestoreNewTableUpdate(UpdateRun& run, const CatalogueRow& row) {
  auto it = run.added_files.find(row.number);
  if (it == run.added_files.end()) return;
  for (auto p = it->second.rbegin(); p != it->second.rend(); ++p) {
    // A copy that failed before making its file left nothing to remove.
    Status s = run.env.RemoveFile(*p);
    if (!s.ok() && !s.IsNotFound())
      ReportRestoreFailure(run, row.number, "deleting " + *p + ": " + s.ToString());
  }
  it->second.clear();
}

}  // namespace morv
