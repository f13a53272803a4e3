// Installation directories: read from the current user's registry settings,
// the working directories derived below InstallDirectory and created when
// missing. The path helpers follow Windows conventions whatever the host
// system: "\" separates, "X:" names a drive.
#include "common/directories.h"

#include <exception>
#include <utility>

#include "common/failure.h"

namespace morv {

namespace {

constexpr const char* kGeneralKey = "Software\\Vestholm\\Tavik32\\General";

// A missing value reads as the empty text; any other failure is a failure.
Status ReadSetting(platform::Env& env, const char* name, std::string* value) {
  std::string text;
  Status s = env.RegistryReadString(kGeneralKey, name, &text);
  if (s.IsNotFound()) {
    value->clear();
    return Status::OK();
  }
  if (!s.ok())
    return StepFailed(std::string("reading registry value ") + kGeneralKey + "\\" + name, s);
  *value = AppendTrailingBackslash(text);
  return Status::OK();
}

// "C:\APP\DATA\" -> "C:\APP\"; a text without a backslash before its last
// character has no parent and gives "".
std::string ParentDirectory(const std::string& dir) {
  std::string parent = dir;
  if (!parent.empty()) parent.pop_back();
  while (!parent.empty() && parent.back() != '\\') parent.pop_back();
  return parent;
}

// Why `dir` is not a directory (OK when it is); `made` is why it could not
// be created, when that was tried.
Status IsDirectory(platform::Env& env, const char* name, const std::string& dir,
                   const Status& made) {
  uint32_t attributes = 0;
  Status s = dir.empty() ? Status::NotFound("(empty)") : env.GetAttributes(dir, &attributes);
  if (s.ok() && (attributes & platform::kAttrDirectory) != 0) return Status::OK();
  std::string why = std::string(name) + " " + dir;
  if (!made.ok()) return Status(made.code(), why + ": " + made.message());
  if (s.ok()) return Status::AlreadyExists(why + " is not a directory");
  return StepFailed(why, s);
}

// The settings and the texts derived from them.
Status FormTexts(platform::Env& env, Directories* dirs) {
  MORV_RETURN_IF_ERROR(ReadSetting(env, "ServerDirectory", &dirs->ServerDirectory));
  MORV_RETURN_IF_ERROR(ReadSetting(env, "InstallDirectory", &dirs->InstallDirectory));
  MORV_RETURN_IF_ERROR(ReadSetting(env, "DataDirectory", &dirs->DataDirectory));
  const std::pair<const char*, const std::string*> needed[] = {
      {"InstallDirectory", &dirs->InstallDirectory}, {"DataDirectory", &dirs->DataDirectory}};
  for (const auto& [name, value] : needed) {
    if (value->empty())
      return Status::NotFound(std::string("registry value ") + kGeneralKey + "\\" + name +
                              " is missing or empty");
  }
  if (dirs->ServerDirectory.empty()) dirs->ServerDirectory = ParentDirectory(dirs->DataDirectory);

  dirs->PrivateDirectory = dirs->InstallDirectory + "private\\";
  dirs->UpdateDirectory = dirs->InstallDirectory + "update\\";
  dirs->BackupDirectory = dirs->InstallDirectory + "update\\backup\\";
  return Status::OK();
}

Status Locate(platform::Env& env, Directories* dirs) {
  Status s = env.RegistryCreateKey(kRegistryKey);
  if (!s.ok()) return StepFailed(std::string("opening registry key ") + kRegistryKey, s);
  MORV_RETURN_IF_ERROR(FormTexts(env, dirs));
  // A directory that cannot be made is caught by the existence test below,
  // which reports why it could not be made.
  Status made[3];
  const std::string* work[3] = {&dirs->PrivateDirectory, &dirs->UpdateDirectory,
                                &dirs->BackupDirectory};
  for (int i = 0; i < 3; ++i) {
    if (!DirectoryExists(env, *work[i])) made[i] = ForceDirectoryPath(env, *work[i]);
  }
  MORV_RETURN_IF_ERROR(IsDirectory(env, "ServerDirectory", dirs->ServerDirectory, Status()));
  MORV_RETURN_IF_ERROR(IsDirectory(env, "InstallDirectory", dirs->InstallDirectory, Status()));
  MORV_RETURN_IF_ERROR(IsDirectory(env, "DataDirectory", dirs->DataDirectory, Status()));
  MORV_RETURN_IF_ERROR(IsDirectory(env, "PrivateDirectory", dirs->PrivateDirectory, made[0]));
  MORV_RETURN_IF_ERROR(IsDirectory(env, "UpdateDirectory", dirs->UpdateDirectory, made[1]));
  return IsDirectory(env, "BackupDirectory", dirs->BackupDirectory, made[2]);
}

}  // namespace

Status LocateInstallDirectories(platform::Env& env, Directories* dirs) {
  *dirs = Directories();
  try {
    return Locate(env, dirs);
  } catch (const std::exception&) {
    return Status::Internal("out of memory while forming the directory texts");
  }
}

Status ReadInstallDirectories(platform::Env& env, Directories* dirs) {
  *dirs = Directories();
  try {
    return FormTexts(env, dirs);
  } catch (const std::exception&) {
    return Status::Internal("out of memory while forming the directory texts");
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

Status ForceDirectoryPath(platform::Env& env, const std::string& path) {
  std::string dir = path;
  if (!dir.empty() && dir.back() == '\\') dir.pop_back();
  if (dir.size() < 3 || DirectoryExists(env, dir)) return Status::OK();
  size_t cut = dir.find_last_of("\\:");
  std::string parent = cut == std::string::npos ? std::string() : dir.substr(0, cut + 1);
  if (parent == dir) return Status::OK();
  MORV_RETURN_IF_ERROR(ForceDirectoryPath(env, parent));
  Status s = env.MakeDirectory(dir);
  if (s.ok()) return s;
  return StepFailed("creating directory " + dir, s);
}

std::string CloneDirectory(const Directories& dirs, const std::string& clone_folder) {
  return dirs.ServerDirectory + "update\\clone\\" + clone_folder + "\\";
}

}  // namespace morv
