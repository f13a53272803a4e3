#include "engine/table_files.h"

#include <vector>

#include "common/directories.h"
#include "platform/ascii.h"

namespace morv {
namespace {

constexpr const char* kOriginal = "original\\";

// A delete of something that is not there has nothing to do.
bool RemoveIfPresent(platform::Env& env, const std::string& path) {
  Status s = env.RemoveFile(path);
  return s.ok() || s.IsNotFound();
}

// The extensions an operation on a directory deals with under a memo rule;
// for MemoIfPresent the ".dbt" is included and each step checks for it.
std::vector<const char*> FileSet(MemoRule rule) {
  if (rule == MemoRule::NoMemo) return {".dbf", ".mdx"};
  return {".dbf", ".dbt", ".mdx"};
}

// Moves the plain backup set of D into D + "original\". Nothing to park when
// the plain ".dbf" is absent (the directory was cleared but not backed up by
// the earlier update). A failed move puts back what was moved: a half-parked
// set would either lose the pre-call state (the plain files are deleted next)
// or make a restore take an incomplete "original\" copy.
bool ParkInOriginal(platform::Env& env, const std::string& d, const std::string& table,
                    MemoRule rule) {
  PathState dbf = StatPath(env, d + table + ".dbf");
  if (dbf == PathState::kUnknown) return false;
  if (dbf != PathState::kFile) return true;
  if (!ForceDirectoryPath(env, d + "original")) return false;
  std::vector<std::string> moved;
  auto undo = [&] {
    for (auto it = moved.rbegin(); it != moved.rend(); ++it)
      (void)env.Rename(d + kOriginal + table + *it, d + table + *it);
    return false;
  };
  for (const char* ext : FileSet(rule)) {
    const std::string from = d + table + ext;
    PathState st = StatPath(env, from);
    if (st == PathState::kUnknown) return undo();
    if (st == PathState::kMissing) continue;
    if (!env.Rename(from, d + kOriginal + table + ext).ok()) return undo();
    moved.push_back(ext);
  }
  return true;
}

bool CopyOne(platform::Env& env, const std::string& s, const std::string& t,
             const std::string& table, const char* ext) {
  return env.CopyFileOver(s + table + ext, t + table + ext).ok();
}

// The ".dbt" step of a copy from s to t; `remove_stale` makes a MemoIfPresent
// copy from a source without memo remove the target's memo file.
bool CopyMemo(platform::Env& env, const std::string& s, const std::string& t,
              const std::string& table, MemoRule rule, bool remove_stale) {
  if (rule == MemoRule::NoMemo) return true;
  if (rule == MemoRule::MemoRequired) return CopyOne(env, s, t, table, ".dbt");
  switch (StatPath(env, s + table + ".dbt")) {
    case PathState::kFile:
      return CopyOne(env, s, t, table, ".dbt");
    case PathState::kMissing:
      return !remove_stale || RemoveIfPresent(env, t + table + ".dbt");
    default:
      return false;
  }
}

std::string RestoreSource(platform::Env& env, const std::string& b, const std::string& table) {
  return StatPath(env, b + kOriginal + table + ".dbf") == PathState::kFile ? b + kOriginal : b;
}

}  // namespace

PathState StatPath(platform::Env& env, const std::string& path) {
  uint32_t attributes = 0;
  Status s = env.GetAttributes(path, &attributes);
  if (s.ok())
    return (attributes & platform::kAttrDirectory) ? PathState::kDirectory : PathState::kFile;
  return s.IsNotFound() ? PathState::kMissing : PathState::kUnknown;
}

std::string BackedUpTableRegister::Key(const std::string& directory, const std::string& table) {
  return AsciiUppercase(AppendTrailingBackslash(directory) + table);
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
      switch (StatPath(env, d + kOriginal + table + ".dbf")) {
        case PathState::kFile:
          break;
        case PathState::kMissing:
          if (!ParkInOriginal(env, d, table, rule)) return false;
          break;
        default:
          return false;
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

void RestoreTableFiles(platform::Env& env, const std::string& backup, const std::string& live,
                       const std::string& table, MemoRule rule) {
  const std::string s = RestoreSource(env, AppendTrailingBackslash(backup), table);
  const std::string t = AppendTrailingBackslash(live);
  (void)CopyOne(env, s, t, table, ".dbf");
  (void)CopyMemo(env, s, t, table, rule, true);
  (void)CopyOne(env, s, t, table, ".mdx");
}

bool RestoreClaimTableFiles(platform::Env& env, const std::string& backup, const std::string& live,
                            const std::string& table, MemoRule rule) {
  const std::string s = RestoreSource(env, AppendTrailingBackslash(backup), table);
  const std::string t = AppendTrailingBackslash(live);
  switch (StatPath(env, s + table + ".dbf")) {
    case PathState::kFile:
      break;
    case PathState::kMissing:
      return true;
    default:
      return false;
  }
  return CopyOne(env, s, t, table, ".dbf") && CopyMemo(env, s, t, table, rule, true) &&
         CopyOne(env, s, t, table, ".mdx");
}

bool TableFilesPresent(platform::Env& env, const std::string& directory, const std::string& table) {
  const std::string d = AppendTrailingBackslash(directory);
  return StatPath(env, d + table + ".dbf") == PathState::kFile &&
         StatPath(env, d + table + ".mdx") == PathState::kFile;
}

}  // namespace morv
