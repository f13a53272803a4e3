#include "updates/table_files.h"

#include <utility>
#include <vector>

#include "common/call_error.h"
#include "common/directories.h"
#include "updates/durable_files.h"
#include "platform/ascii.h"

namespace morv {
namespace {

constexpr const char* kOriginal = "original\\";

// A delete of something that is not there has nothing to do.
bool RemoveIfPresent(platform::Env& env, const std::string& path) {
  Status s = env.RemoveFile(path);
  return s.ok() || s.IsNotFound() || FailCause("deleting " + path, s);
}

// What is at `path`; a look that fails keeps its cause.
PathState Look(platform::Env& env, const std::string& path) {
  Status why;
  const PathState st = StatPath(env, path, &why);
  if (st == PathState::kUnknown) (void)FailCause("looking for " + path, why);
  return st;
}

// False for a look that failed or found a directory where a table file
// belongs; the cause names the path.
bool NotAFile(const std::string& path, PathState st) {
  if (st == PathState::kDirectory) return FailCause(path + " is a directory");
  return false;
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
bool ParkInOriginal(platform::Env& env, const std::string& d, const std::string& table,
                    MemoRule rule) {
  PathState dbf = Look(env, d + table + ".dbf");
  if (dbf == PathState::kUnknown) return false;
  if (dbf != PathState::kFile) return true;
  if (!ForceDirectoryPath(env, d + "original")) return false;
  std::vector<std::string> copied;
  auto undo = [&] {
    for (const std::string& path : copied) {
      Status s = env.RemoveFile(path);
      if (!s.ok() && !s.IsNotFound())
        CallErrorCause() += "; then deleting " + path + ": " + s.ToString();
    }
    return false;
  };
  std::vector<const char*> order;
  for (const char* ext : FileSet(rule))
    if (std::string(ext) != ".dbf") order.push_back(ext);
  order.push_back(".dbf");
  for (const char* ext : order) {
    const std::string from = d + table + ext;
    PathState st = Look(env, from);
    if (st == PathState::kUnknown) return undo();
    if (st == PathState::kMissing) continue;
    const std::string to = d + kOriginal + table + ext;
    Status s = CopyFileWhole(env, from, to);
    if (!s.ok()) {
      (void)FailCause("copying " + from + " to " + to, s);
      return undo();
    }
    copied.push_back(to);
  }
  return true;
}

// Copies one file of the set; `whole` through a temporary file renamed over
// the target, for targets that are live tables.
bool CopyOne(platform::Env& env, const std::string& s, const std::string& t,
             const std::string& table, const char* ext, bool whole = false) {
  const std::string from = s + table + ext;
  const std::string to = t + table + ext;
  Status st = whole ? CopyFileWhole(env, from, to) : env.CopyFileOver(from, to);
  // A live file that cannot be replaced (read-only, say) but already holds
  // the source's bytes is in place: the update never got to change it.
  if (!st.ok() && whole && SameFileContent(env, from, to)) return true;
  return st.ok() || FailCause("copying " + from + " to " + to, st);
}

// The ".dbt" step of a copy from s to t; `remove_stale` makes a MemoIfPresent
// copy from a source without memo remove the target's memo file.
bool CopyMemo(platform::Env& env, const std::string& s, const std::string& t,
              const std::string& table, MemoRule rule, bool remove_stale, bool whole = false) {
  if (rule == MemoRule::NoMemo) return true;
  if (rule == MemoRule::MemoRequired) return CopyOne(env, s, t, table, ".dbt", whole);
  const std::string dbt = s + table + ".dbt";
  switch (const PathState st = Look(env, dbt)) {
    case PathState::kFile:
      return CopyOne(env, s, t, table, ".dbt", whole);
    case PathState::kMissing:
      return !remove_stale || RemoveIfPresent(env, t + table + ".dbt");
    default:
      return NotAFile(dbt, st);
  }
}

// B + "original\" when it holds the table's ".dbf", else B. False (with the
// cause) when that cannot be told; *source is B then.
bool RestoreSource(platform::Env& env, const std::string& b, const std::string& table,
                   std::string* source) {
  *source = b;
  switch (Look(env, b + kOriginal + table + ".dbf")) {
    case PathState::kFile:
      *source = b + kOriginal;
      return true;
    case PathState::kUnknown:
      return false;
    default:
      return true;
  }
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

bool ClearTableFiles(platform::Env& env, const std::string& directory, const std::string& table,
                     MemoRule rule, BackedUpTableRegister* register_) {
  const std::string d = AppendTrailingBackslash(directory);
  if (register_ != nullptr) {
    if (!register_->Contains(d, table)) {
      // A leftover "original\" copy that stayed would later be restored as if
      // it were this call's pre-call state.
      for (const char* ext : FileSet(rule))
        if (!RemoveIfPresent(env, d + kOriginal + table + ext)) return false;
      register_->Add(d, table);
    } else {
      const std::string parked = d + kOriginal + table + ".dbf";
      switch (const PathState st = Look(env, parked)) {
        case PathState::kFile:
          break;
        case PathState::kMissing:
          if (!ParkInOriginal(env, d, table, rule)) return false;
          break;
        default:
          return NotAFile(parked, st);
      }
    }
  }
  for (const char* ext : FileSet(rule))
    if (!RemoveIfPresent(env, d + table + ext)) return false;
  return true;
}

bool CopyTableFiles(platform::Env& env, const std::string& source, const std::string& target,
                    const std::string& table, MemoRule rule) {
  const std::string s = AppendTrailingBackslash(source);
  const std::string t = AppendTrailingBackslash(target);
  return CopyOne(env, s, t, table, ".dbf") && CopyMemo(env, s, t, table, rule, false) &&
         CopyOne(env, s, t, table, ".mdx");
}

bool CopyTableFilesWhole(platform::Env& env, const std::string& source, const std::string& target,
                         const std::string& table, MemoRule rule) {
  const std::string s = AppendTrailingBackslash(source);
  const std::string t = AppendTrailingBackslash(target);
  return CopyOne(env, s, t, table, ".dbf", true) && CopyMemo(env, s, t, table, rule, false, true) &&
         CopyOne(env, s, t, table, ".mdx", true);
}

bool SyncRestoreSource(platform::Env& env, const std::string& backup, const std::string& table,
                       MemoRule rule) {
  std::string s;
  if (!RestoreSource(env, AppendTrailingBackslash(backup), table, &s)) return false;
  for (const char* ext : FileSet(rule)) {
    const std::string path = s + table + ext;
    Status st = env.SyncFile(path);
    // A part the set does not have (no backup in this directory, no memo)
    // has nothing to flush.
    if (!st.ok() && !st.IsNotFound()) return FailCause("flushing " + path + " to disk", st);
  }
  return true;
}

std::vector<std::string> RestoreTableFiles(platform::Env& env, const std::string& backup,
                                           const std::string& live, const std::string& table,
                                           MemoRule rule) {
  std::vector<std::string> failed;
  auto step = [&](bool ok) {
    if (!ok) failed.push_back(CallErrorCause());
  };
  std::string s;
  step(RestoreSource(env, AppendTrailingBackslash(backup), table, &s));
  const std::string t = AppendTrailingBackslash(live);
  step(CopyOne(env, s, t, table, ".dbf", true));
  step(CopyMemo(env, s, t, table, rule, true, true));
  step(CopyOne(env, s, t, table, ".mdx", true));
  return failed;
}

bool RestoreClaimTableFiles(platform::Env& env, const std::string& backup, const std::string& live,
                            const std::string& table, MemoRule rule) {
  std::string s;
  if (!RestoreSource(env, AppendTrailingBackslash(backup), table, &s)) return false;
  const std::string t = AppendTrailingBackslash(live);
  const std::string dbf = s + table + ".dbf";
  switch (const PathState st = Look(env, dbf)) {
    case PathState::kFile:
      break;
    case PathState::kMissing:
      return true;
    default:
      return NotAFile(dbf, st);
  }
  return CopyOne(env, s, t, table, ".dbf", true) && CopyMemo(env, s, t, table, rule, true, true) &&
         CopyOne(env, s, t, table, ".mdx", true);
}

bool TableFilesPresent(platform::Env& env, const std::string& directory, const std::string& table) {
  const std::string d = AppendTrailingBackslash(directory);
  for (const char* ext : {".dbf", ".mdx"}) {
    const std::string path = d + table + ext;
    switch (Look(env, path)) {
      case PathState::kFile:
        break;
      case PathState::kUnknown:
        return false;
      case PathState::kMissing:
        return FailCause(path + " does not exist");
      case PathState::kDirectory:
        return FailCause(path + " is a directory");
    }
  }
  return true;
}

}  // namespace morv
