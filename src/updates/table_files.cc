#include "updates/table_files.h"

#include <utility>
#include <vector>

#include "common/directories.h"
#include "common/failure.h"
#include "platform/ascii.h"
#include "updates/durable_files.h"

namespace morv {
namespace {

constexpr const char* kOriginal = "original\\";

// A delete of something that is not there has nothing to do.
Status RemoveIfPresent(platform::Env& env, const std::string& path) {
  Status s = env.RemoveFile(path);
  if (s.ok() || s.IsNotFound()) return Status::OK();
  return StepFailed("deleting " + path, s);
}

// What is at `path`; *why says why when the look failed.
PathState Look(platform::Env& env, const std::string& path, Status* why) {
  Status s;
  const PathState st = StatPath(env, path, &s);
  if (st == PathState::kUnknown) *why = StepFailed("looking for " + path, s);
  return st;
}

// Why a look that failed or found a directory where a table file belongs
// is no file.
Status NotAFile(const std::string& path, PathState st, Status why) {
  if (st == PathState::kDirectory) return Status::AlreadyExists(path + " is a directory");
  return why;
}

// The extensions an operation on a directory deals with under a memo rule;
// for MemoIfPresent the ".dbt" is included and each step checks for it.
std::vector<const char*> FileSet(MemoRule rule) {
  if (rule == MemoRule::NoMemo) return {".dbf", ".mdx"};
  return {".dbf", ".dbt", ".mdx"};
}

// Copies the plain backup set of D into D + "original\" (the plain files are
// deleted after it by the clear). Nothing to keep when the plain ".dbf" is
// absent (the directory was cleared but not backed up by the earlier
// update). Copies rather than moves, ".dbf" last, each file whole: the
// ".dbf" in "original\" marks the copy as the one to restore, so until it is
// there the plain set, untouched, is still what a restore takes, and a kill
// at any moment leaves one whole pre-call copy. A failed copy removes what
// it copied.
Status ParkInOriginal(platform::Env& env, const std::string& d, const std::string& table,
                      MemoRule rule) {
  Status why;
  PathState dbf = Look(env, d + table + ".dbf", &why);
  if (dbf == PathState::kUnknown) return why;
  if (dbf != PathState::kFile) return Status::OK();
  MORV_RETURN_IF_ERROR(ForceDurableDirectoryPath(env, d + "original"));
  std::vector<std::string> copied;
  auto undo = [&](Status failed) {
    std::string text = failed.message();
    for (const std::string& path : copied) {
      Status s = env.RemoveFile(path);
      if (!s.ok() && !s.IsNotFound()) text += "; then deleting " + path + ": " + s.ToString();
    }
    return Status(failed.code(), text);
  };
  std::vector<const char*> order;
  for (const char* ext : FileSet(rule))
    if (std::string(ext) != ".dbf") order.push_back(ext);
  order.push_back(".dbf");
  for (const char* ext : order) {
    const std::string from = d + table + ext;
    PathState st = Look(env, from, &why);
    if (st == PathState::kUnknown) return undo(why);
    if (st == PathState::kMissing) continue;
    const std::string to = d + kOriginal + table + ext;
    Status s = CopyFileWhole(env, from, to);
    if (!s.ok()) return undo(StepFailed("copying " + from + " to " + to, s));
    copied.push_back(to);
  }
  return Status::OK();
}

// Copies one file of the set; `whole` through a temporary file renamed over
// the target, for targets that are live tables.
Status CopyOne(platform::Env& env, const std::string& s, const std::string& t,
               const std::string& table, const char* ext, bool whole = false) {
  const std::string from = s + table + ext;
  const std::string to = t + table + ext;
  Status st = whole ? CopyFileWhole(env, from, to) : env.CopyFileOver(from, to);
  // A live file that cannot be replaced (read-only, say) but already holds
  // the source's bytes is in place: the update never got to change it.
  if (!st.ok() && whole && SameFileContent(env, from, to)) return Status::OK();
  if (st.ok()) return st;
  return StepFailed("copying " + from + " to " + to, st);
}

// The ".dbt" step of a copy from s to t; `remove_stale` makes a MemoIfPresent
// copy from a source without memo remove the target's memo file.
Status CopyMemo(platform::Env& env, const std::string& s, const std::string& t,
                const std::string& table, MemoRule rule, bool remove_stale, bool whole = false) {
  if (rule == MemoRule::NoMemo) return Status::OK();
  if (rule == MemoRule::MemoRequired) return CopyOne(env, s, t, table, ".dbt", whole);
  const std::string dbt = s + table + ".dbt";
  Status why;
  switch (const PathState st = Look(env, dbt, &why)) {
    case PathState::kFile:
      return CopyOne(env, s, t, table, ".dbt", whole);
    case PathState::kMissing:
      if (!remove_stale) return Status::OK();
      return RemoveIfPresent(env, t + table + ".dbt");
    case PathState::kDirectory:
    case PathState::kUnknown:
      return NotAFile(dbt, st, why);
  }
  return why;
}

// Copies the set from s to t: ".dbf", the memo step, ".mdx".
Status CopySet(platform::Env& env, const std::string& s, const std::string& t,
               const std::string& table, MemoRule rule, bool remove_stale, bool whole) {
  MORV_RETURN_IF_ERROR(CopyOne(env, s, t, table, ".dbf", whole));
  MORV_RETURN_IF_ERROR(CopyMemo(env, s, t, table, rule, remove_stale, whole));
  return CopyOne(env, s, t, table, ".mdx", whole);
}

// B + "original\" when it holds the table's ".dbf", else B. Not OK when
// that cannot be told; *source is B then.
Status RestoreSource(platform::Env& env, const std::string& b, const std::string& table,
                     std::string* source) {
  *source = b;
  Status why;
  switch (Look(env, b + kOriginal + table + ".dbf", &why)) {
    case PathState::kFile:
      *source = b + kOriginal;
      return Status::OK();
    case PathState::kUnknown:
      return why;
    case PathState::kDirectory:
    case PathState::kMissing:
      return Status::OK();
  }
  return why;
}

}  // namespace

PathState StatPath(platform::Env& env, const std::string& path, Status* why) {
  uint32_t attributes = 0;
  Status s = env.GetAttributes(path, &attributes);
  if (s.ok())
    return (attributes & platform::kAttrDirectory) ? PathState::kDirectory : PathState::kFile;
  if (s.IsNotFound()) return PathState::kMissing;
  if (why != nullptr) *why = std::move(s);
  return PathState::kUnknown;
}

std::string BackedUpTableRegister::Key(const std::string& directory, const std::string& table) {
  return platform::AsciiUppercase(AppendTrailingBackslash(directory) + table);
}
bool BackedUpTableRegister::Contains(const std::string& directory, const std::string& table) const {
  return keys_.count(Key(directory, table)) != 0;
}
void BackedUpTableRegister::Add(const std::string& directory, const std::string& table) {
  keys_.insert(Key(directory, table));
}

Status ClearTableFiles(platform::Env& env, const std::string& directory, const std::string& table,
                       MemoRule rule, BackedUpTableRegister* register_) {
  const std::string d = AppendTrailingBackslash(directory);
  if (register_ != nullptr) {
    if (!register_->Contains(d, table)) {
      // A leftover "original\" copy that stayed would later be restored as if
      // it were this call's pre-call state.
      for (const char* ext : FileSet(rule))
        MORV_RETURN_IF_ERROR(RemoveIfPresent(env, d + kOriginal + table + ext));
      register_->Add(d, table);
    } else {
      const std::string parked = d + kOriginal + table + ".dbf";
      Status why;
      switch (const PathState st = Look(env, parked, &why)) {
        case PathState::kFile:
          break;
        case PathState::kMissing:
          MORV_RETURN_IF_ERROR(ParkInOriginal(env, d, table, rule));
          break;
        case PathState::kDirectory:
        case PathState::kUnknown:
          return NotAFile(parked, st, why);
      }
    }
  }
  for (const char* ext : FileSet(rule)) MORV_RETURN_IF_ERROR(RemoveIfPresent(env, d + table + ext));
  return Status::OK();
}

Status CopyTableFiles(platform::Env& env, const std::string& source, const std::string& target,
                      const std::string& table, MemoRule rule) {
  return CopySet(env, AppendTrailingBackslash(source), AppendTrailingBackslash(target), table, rule,
                 false, false);
}

Status CopyTableFilesWhole(platform::Env& env, const std::string& source, const std::string& target,
                           const std::string& table, MemoRule rule) {
  return CopySet(env, AppendTrailingBackslash(source), AppendTrailingBackslash(target), table, rule,
                 false, true);
}

Status SyncRestoreSource(platform::Env& env, const std::string& backup, const std::string& table,
                         MemoRule rule) {
  std::string s;
  MORV_RETURN_IF_ERROR(RestoreSource(env, AppendTrailingBackslash(backup), table, &s));
  for (const char* ext : FileSet(rule)) {
    const std::string path = s + table + ext;
    Status st = env.SyncFile(path);
    // A part the set does not have (no backup in this directory, no memo)
    // has nothing to flush.
    if (!st.ok() && !st.IsNotFound()) return StepFailed("flushing " + path + " to disk", st);
  }
  return Status::OK();
}

std::vector<Status> RestoreTableFiles(platform::Env& env, const std::string& backup,
                                      const std::string& live, const std::string& table,
                                      MemoRule rule) {
  std::vector<Status> failed;
  auto step = [&](Status s) {
    if (!s.ok()) failed.push_back(std::move(s));
  };
  std::string s;
  step(RestoreSource(env, AppendTrailingBackslash(backup), table, &s));
  const std::string t = AppendTrailingBackslash(live);
  step(CopyOne(env, s, t, table, ".dbf", true));
  step(CopyMemo(env, s, t, table, rule, true, true));
  step(CopyOne(env, s, t, table, ".mdx", true));
  return failed;
}

Status RestoreClaimTableFiles(platform::Env& env, const std::string& backup,
                              const std::string& live, const std::string& table, MemoRule rule) {
  std::string s;
  MORV_RETURN_IF_ERROR(RestoreSource(env, AppendTrailingBackslash(backup), table, &s));
  const std::string dbf = s + table + ".dbf";
  Status why;
  switch (const PathState st = Look(env, dbf, &why)) {
    case PathState::kFile:
      break;
    case PathState::kMissing:
      return Status::NotFound("the backup " + dbf + " of table " + table + " is missing");
    case PathState::kDirectory:
    case PathState::kUnknown:
      return NotAFile(dbf, st, why);
  }
  return CopySet(env, s, AppendTrailingBackslash(live), table, rule, true, true);
}

Status TableFilesPresent(platform::Env& env, const std::string& directory,
                         const std::string& table) {
  const std::string d = AppendTrailingBackslash(directory);
  for (const char* ext : {".dbf", ".mdx"}) {
    const std::string path = d + table + ext;
    Status why;
    switch (Look(env, path, &why)) {
      case PathState::kFile:
        break;
      case PathState::kUnknown:
        return why;
      case PathState::kMissing:
        return Status::NotFound(path + " does not exist");
      case PathState::kDirectory:
        return Status::AlreadyExists(path + " is a directory");
    }
  }
  return Status::OK();
}

}  // namespace morv
