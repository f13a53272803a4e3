// Installation directories: read from the current user's registry settings,
// the working directories derived below InstallDirectory and created when
// missing. The path helpers follow Windows conventions whatever the host
// system: "\" separates, "X:" names a drive.
#include "common/directories.h"

#include <exception>
#include <utility>

#include "common/call_error.h"

namespace morv {

namespace {

constexpr const char* kGeneralKey = "Software\\Vestholm\\Tavik32\\General";

// A missing value reads as the empty text; any other failure is a failure.
bool ReadSetting(platform::Env& env, const char* name, std::string* value) {
  std::string text;
  Status s = env.RegistryReadString(kGeneralKey, name, &text);
  if (s.IsNotFound()) {
    value->clear();
    return true;
  }
  if (!s.ok())
    return FailCause(std::string("reading registry value ") + kGeneralKey + "\\" + name, s);
  *value = AppendTrailingBackslash(text);
  return true;
}

// "C:\APP\DATA\" -> "C:\APP\"; a text without a backslash before its last
// character has no parent and gives "".
std::string ParentDirectory(const std::string& dir) {
  std::string parent = dir;
  if (!parent.empty()) parent.pop_back();
  while (!parent.empty() && parent.back() != '\\') parent.pop_back();
  return parent;
}

// False, with the cause, when `dir` is not a directory; `made` is why it
// could not be created, when that was tried.
bool IsDirectory(platform::Env& env, const char* name, const std::string& dir,
                 const std::string& made) {
  uint32_t attributes = 0;
  Status s = dir.empty() ? Status::NotFound("(empty)") : env.GetAttributes(dir, &attributes);
  if (s.ok() && (attributes & platform::kAttrDirectory) != 0) return true;
  std::string why = std::string(name) + " " + dir;
  if (!made.empty()) return FailCause(why + ": " + made);
  if (s.ok()) return FailCause(why + " is not a directory");
  return FailCause(why, s);
}

// The settings and the texts derived from them.
bool FormTexts(platform::Env& env, Directories* dirs) {
  if (!ReadSetting(env, "ServerDirectory", &dirs->ServerDirectory) ||
      !ReadSetting(env, "InstallDirectory", &dirs->InstallDirectory) ||
      !ReadSetting(env, "DataDirectory", &dirs->DataDirectory)) {
    return false;
  }
  const std::pair<const char*, const std::string*> needed[] = {
      {"InstallDirectory", &dirs->InstallDirectory}, {"DataDirectory", &dirs->DataDirectory}};
  for (const auto& [name, value] : needed) {
    if (value->empty())
      return FailCause(std::string("registry value ") + kGeneralKey + "\\" + name +
                       " is missing or empty");
  }
  if (dirs->ServerDirectory.empty()) dirs->ServerDirectory = ParentDirectory(dirs->DataDirectory);

  dirs->PrivateDirectory = dirs->InstallDirectory + "private\\";
  dirs->UpdateDirectory = dirs->InstallDirectory + "update\\";
  dirs->BackupDirectory = dirs->InstallDirectory + "update\\backup\\";
  return true;
}

bool Locate(platform::Env& env, Directories* dirs) {
  Status s = env.RegistryCreateKey(kRegistryKey);
  if (!s.ok()) return FailCause(std::string("opening registry key ") + kRegistryKey, s);
  if (!FormTexts(env, dirs)) return false;
  // A directory that cannot be made is caught by the existence test below,
  // which reports why it could not be made. The backups and the journal
  // below UpdateDirectory must survive a power failure: their folders are
  // made durable before anything in them is relied on.
  std::string made[3];
  const std::string* work[3] = {&dirs->PrivateDirectory, &dirs->UpdateDirectory,
                                &dirs->BackupDirectory};
  for (int i = 0; i < 3; ++i) {
    if (!DirectoryExists(env, *work[i]) &&
        !(i == 0 ? ForceDirectoryPath(env, *work[i]) : ForceDurableDirectoryPath(env, *work[i])))
      made[i] = CallErrorCause();
  }

  return IsDirectory(env, "ServerDirectory", dirs->ServerDirectory, "") &&
         IsDirectory(env, "InstallDirectory", dirs->InstallDirectory, "") &&
         IsDirectory(env, "DataDirectory", dirs->DataDirectory, "") &&
         IsDirectory(env, "PrivateDirectory", dirs->PrivateDirectory, made[0]) &&
         IsDirectory(env, "UpdateDirectory", dirs->UpdateDirectory, made[1]) &&
         IsDirectory(env, "BackupDirectory", dirs->BackupDirectory, made[2]);
}

}  // namespace

bool LocateInstallDirectories(platform::Env& env, Directories* dirs) {
  *dirs = Directories();
  try {
    return Locate(env, dirs);
  } catch (const std::exception&) {
    CallErrorCause() = "out of memory while forming the directory texts";
    return false;
  }
}

bool ReadInstallDirectories(platform::Env& env, Directories* dirs) {
  *dirs = Directories();
  try {
    return FormTexts(env, dirs);
  } catch (const std::exception&) {
    return false;
  }
}

std::string AppendTrailingBackslash(const std::string& path) {
  if (path.empty() || path.back() == '\\') return path;
  return path + "\\";
}

bool DirectoryExists(platform::Env& env, const std::string& path) {
  if (path.empty()) return false;
  uint32_t attributes = 0;
  return env.GetAttributes(path, &attributes).ok() && (attributes & platform::kAttrDirectory) != 0;
}

namespace {

bool Force(platform::Env& env, const std::string& path, bool durable) {
  std::string dir = path;
  if (!dir.empty() && dir.back() == '\\') dir.pop_back();
  if (dir.size() < 3 || DirectoryExists(env, dir)) return true;
  size_t cut = dir.find_last_of("\\:");
  std::string parent = cut == std::string::npos ? std::string() : dir.substr(0, cut + 1);
  if (parent == dir) return true;
  if (!Force(env, parent, durable)) return false;
  Status s = env.MakeDirectory(dir);
  if (!s.ok()) return FailCause("creating directory " + dir, s);
  if (!durable) return true;
  s = env.SyncDirectory(parent);
  return s.ok() || FailCause("flushing directory " + parent + " to disk", s);
}

}  // namespace

bool ForceDirectoryPath(platform::Env& env, const std::string& path) {
  return Force(env, path, false);
}

bool ForceDurableDirectoryPath(platform::Env& env, const std::string& path) {
  return Force(env, path, true);
}

std::string CloneDirectory(const Directories& dirs, const std::string& clone_folder) {
  return dirs.ServerDirectory + "update\\clone\\" + clone_folder + "\\";
}

}  // namespace morv
