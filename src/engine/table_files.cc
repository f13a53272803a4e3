#include "engine/table_files.h"

#include <utility>
#include <vector>

#include "common/call_error.h"
#include "common/directories.h"

namespace morv {
namespace {

constexpr const char* kOriginal = "original\\";

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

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

// Moves the plain backup set of D into D + "original\". Nothing to park when
// the plain ".dbf" is absent (the directory was cleared but not backed up by
// the earlier update). A failed move puts back what was moved: a half-parked
// set would either lose the pre-call state (the plain files are deleted next)
// or make a restore take an incomplete "original\" copy.
//
// A move back that fails too is added to the cause: the pre-call state is
// then split between D and "original\", and a later restore will not find it
// whole.
bool ParkInOriginal(platform::Env& env, const std::string& d, const std::string& table,
                    MemoRule rule) {
  PathState dbf = Look(env, d + table + ".dbf");
  if (dbf == PathState::kUnknown) return false;
  if (dbf != PathState::kFile) return true;
  if (!ForceDirectoryPath(env, d + "original")) return false;
  std::vector<std::string> moved;
  auto undo = [&] {
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
      const std::string from = d + kOriginal + table + *it;
      const std::string to = d + table + *it;
      Status s = env.Rename(from, to);
      if (!s.ok())
        CallErrorCause() += "; then moving " + from + " back to " + to + ": " + s.ToString();
    }
    return false;
  };
  for (const char* ext : FileSet(rule)) {
    const std::string from = d + table + ext;
    PathState st = Look(env, from);
    if (st == PathState::kUnknown) return undo();
    if (st == PathState::kMissing) continue;
    const std::string to = d + kOriginal + table + ext;
    Status s = env.Rename(from, to);
    if (!s.ok()) {
      (void)FailCause("moving " + from + " to " + to, s);
      return undo();
    }
    moved.push_back(ext);
  }
  return true;
}

bool CopyOne(platform::Env& env, const std::string& s, const std::string& t,
             const std::string& table, const char* ext) {
  const std::string from = s + table + ext;
  const std::string to = t + table + ext;
  Status st = env.CopyFileOver(from, to);
  return st.ok() || FailCause("copying " + from + " to " + to, st);
}

// The ".dbt" step of a copy from s to t; `remove_stale` makes a MemoIfPresent
// copy from a source without memo remove the target's memo file.
bool CopyMemo(platform::Env& env, const std::string& s, const std::string& t,
              const std::string& table, MemoRule rule, bool remove_stale) {
  if (rule == MemoRule::NoMemo) return true;
  if (rule == MemoRule::MemoRequired) return CopyOne(env, s, t, table, ".dbt");
  const std::string dbt = s + table + ".dbt";
  switch (const PathState st = Look(env, dbt)) {
    case PathState::kFile:
      return CopyOne(env, s, t, table, ".dbt");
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
  return Upper(AppendTrailingBackslash(directory) + table);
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
  step(CopyOne(env, s, t, table, ".dbf"));
  step(CopyMemo(env, s, t, table, rule, true));
  step(CopyOne(env, s, t, table, ".mdx"));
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
  return CopyOne(env, s, t, table, ".dbf") && CopyMemo(env, s, t, table, rule, true) &&
         CopyOne(env, s, t, table, ".mdx");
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
