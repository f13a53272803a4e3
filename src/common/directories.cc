// Installation directories: read from the current user's registry settings,
// the working directories derived below InstallDirectory and created when
// missing. The path helpers follow Windows conventions whatever the host
// system: "\" separates, "X:" names a drive.
#include "common/directories.h"

#include <exception>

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
  if (!s.ok()) return false;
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

// The settings and the texts derived from them.
bool FormTexts(platform::Env& env, Directories* dirs) {
  if (!ReadSetting(env, "ServerDirectory", &dirs->ServerDirectory) ||
      !ReadSetting(env, "InstallDirectory", &dirs->InstallDirectory) ||
      !ReadSetting(env, "DataDirectory", &dirs->DataDirectory)) {
    return false;
  }
  if (dirs->InstallDirectory.empty() || dirs->DataDirectory.empty()) return false;
  if (dirs->ServerDirectory.empty()) dirs->ServerDirectory = ParentDirectory(dirs->DataDirectory);

  dirs->PrivateDirectory = dirs->InstallDirectory + "private\\";
  dirs->UpdateDirectory = dirs->InstallDirectory + "update\\";
  dirs->BackupDirectory = dirs->InstallDirectory + "update\\backup\\";
  return true;
}

bool Locate(platform::Env& env, Directories* dirs) {
  if (!env.RegistryCreateKey(kRegistryKey).ok()) return false;
  if (!FormTexts(env, dirs)) return false;
  // A directory that cannot be made is caught by the existence test below.
  for (const std::string* work :
       {&dirs->PrivateDirectory, &dirs->UpdateDirectory, &dirs->BackupDirectory}) {
    if (!DirectoryExists(env, *work)) ForceDirectoryPath(env, *work);
  }

  for (const std::string* dir :
       {&dirs->ServerDirectory, &dirs->InstallDirectory, &dirs->DataDirectory,
        &dirs->PrivateDirectory, &dirs->UpdateDirectory, &dirs->BackupDirectory}) {
    if (!DirectoryExists(env, *dir)) return false;
  }
  return true;
}

}  // namespace

bool LocateInstallDirectories(platform::Env& env, Directories* dirs) {
  *dirs = Directories();
  try {
    return Locate(env, dirs);
  } catch (const std::exception&) {
    return false;  // out of memory while forming the texts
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

bool ForceDirectoryPath(platform::Env& env, const std::string& path) {
  std::string dir = path;
  if (!dir.empty() && dir.back() == '\\') dir.pop_back();
  if (dir.size() < 3 || DirectoryExists(env, dir)) return true;
  size_t cut = dir.find_last_of("\\:");
  std::string parent = cut == std::string::npos ? std::string() : dir.substr(0, cut + 1);
  if (parent == dir) return true;
  return ForceDirectoryPath(env, parent) && env.MakeDirectory(dir).ok();
}

std::string CloneDirectory(const Directories& dirs, const std::string& clone_folder) {
  return dirs.ServerDirectory + "update\\clone\\" + clone_folder + "\\";
}

}  // namespace morv
