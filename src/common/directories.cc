// Installation directories: read from the current user's registry settings,
// the working directories derived below InstallDirectory and created when
// missing. The path helpers follow Windows conventions whatever the host
// system: "\" separates, "X:" names a drive.
#include "common/directories.h"

#include <exception>
#include <string_view>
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

// Why a path the system refused may have been refused, judged as Windows
// judges paths (the library's paths are Windows paths on every build):
// empty when nothing about the text itself explains it.
std::string PathTextProblem(const std::string& path) {
  // CreateDirectory leaves room for an 8.3 file name below the directory.
  constexpr size_t kMaxDirectory = 247;
  if (path.size() > kMaxDirectory)
    return "it is too long (" + std::to_string(path.size()) + " characters; Windows allows " +
           std::to_string(kMaxDirectory) + " for a directory)";
  for (size_t i = 0; i < path.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    const bool drive_colon = c == ':' && i == 1;
    if (c < 32 || (!drive_colon && std::string_view("<>:\"|?*").find(static_cast<char>(c)) !=
                                       std::string_view::npos)) {
      std::string why = "it holds a character the file system refuses";
      if (c == '?')
        why += " ('?': a letter the system's code page cannot hold is read as '?')";
      else if (c >= 32)
        why += std::string(" ('") + static_cast<char>(c) + "')";
      return why;
    }
  }
  return std::string();
}

// Where a directory text comes from, for causes: the registry value that
// holds it, or what it is derived from.
std::string Origin(const char* name) {
  const std::string n = name;
  if (n == "ServerDirectory" || n == "InstallDirectory" || n == "DataDirectory")
    return "registry value " + std::string(kGeneralKey) + "\\" + n;
  if (n == "ServerDirectory (derived)") return "the folder above DataDirectory";
  return "InstallDirectory";
}

// OK when `dir` is a directory; else why not, naming the setting, the path
// it holds and the reason. `made` is why it could not be created, when that
// was tried.
Status DirectoryProblem(platform::Env& env, const char* name, const std::string& dir,
                        const Status& made) {
  uint32_t attributes = 0;
  Status s = dir.empty() ? Status::NotFound("(empty)") : env.GetAttributes(dir, &attributes);
  if (s.ok() && (attributes & platform::kAttrDirectory) != 0) return Status::OK();
  std::string label = name;
  if (label == "ServerDirectory (derived)") label = "ServerDirectory";
  std::string why = label + " " + dir + " (from " + Origin(name) + "): ";
  const std::string text = PathTextProblem(dir);
  if (!made.ok())
    return Status(made.code(), why + "cannot be created" + (text.empty() ? "" : ": " + text) +
                                   ": " + made.message());
  if (s.ok()) return Status::AlreadyExists(why + "it is a file, not a directory");
  if (!text.empty()) return Status(s.code(), why + text + " (" + s.ToString() + ")");
  if (s.IsNotFound()) return Status::NotFound(why + "it does not exist");
  return Status(s.code(), why + s.ToString());
}

// The settings and the texts derived from them. *server_derived tells
// whether ServerDirectory came from DataDirectory.
Status FormTexts(platform::Env& env, Directories* dirs, bool* server_derived_out = nullptr) {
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
  bool server_derived = false;
  if (dirs->ServerDirectory.empty()) {
    dirs->ServerDirectory = ParentDirectory(dirs->DataDirectory);
    server_derived = true;
  }

  dirs->PrivateDirectory = dirs->InstallDirectory + "private\\";
  dirs->UpdateDirectory = dirs->InstallDirectory + "update\\";
  dirs->BackupDirectory = dirs->InstallDirectory + "update\\backup\\";
  if (server_derived_out != nullptr) *server_derived_out = server_derived;
  return Status::OK();
}

// The six directories tested in the order the location tests them; `made`
// holds why each working directory could not be created (OK when it was
// not tried or succeeded).
Status FirstDirectoryProblem(platform::Env& env, const Directories& dirs, bool server_derived,
                             const Status made[3]) {
  const std::pair<const char*, const std::string*> all[] = {
      {server_derived ? "ServerDirectory (derived)" : "ServerDirectory", &dirs.ServerDirectory},
      {"InstallDirectory", &dirs.InstallDirectory},
      {"DataDirectory", &dirs.DataDirectory},
      {"PrivateDirectory", &dirs.PrivateDirectory},
      {"UpdateDirectory", &dirs.UpdateDirectory},
      {"BackupDirectory", &dirs.BackupDirectory}};
  for (size_t i = 0; i < 6; ++i)
    MORV_RETURN_IF_ERROR(
        DirectoryProblem(env, all[i].first, *all[i].second, i >= 3 ? made[i - 3] : Status()));
  return Status::OK();
}

Status Locate(platform::Env& env, Directories* dirs) {
  Status s = env.RegistryCreateKey(kRegistryKey);
  if (!s.ok()) return StepFailed(std::string("opening registry key ") + kRegistryKey, s);
  bool server_derived = false;
  MORV_RETURN_IF_ERROR(FormTexts(env, dirs, &server_derived));
  // A directory that cannot be made is caught by the existence test below,
  // which reports why it could not be made. The backups and the journal
  // below UpdateDirectory must survive a power failure: their folders are
  // made durable before anything in them is relied on.
  Status made[3];
  const std::string* work[3] = {&dirs->PrivateDirectory, &dirs->UpdateDirectory,
                                &dirs->BackupDirectory};
  for (int i = 0; i < 3; ++i) {
    if (!DirectoryExists(env, *work[i]))
      made[i] =
          i == 0 ? ForceDirectoryPath(env, *work[i]) : ForceDurableDirectoryPath(env, *work[i]);
  }
  return FirstDirectoryProblem(env, *dirs, server_derived, made);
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

std::string InstallDirectoriesProblem(platform::Env& env) {
  try {
    Directories dirs;
    bool server_derived = false;
    Status s = FormTexts(env, &dirs, &server_derived);
    if (s.ok()) {
      const Status made[3];
      s = FirstDirectoryProblem(env, dirs, server_derived, made);
    }
    return s.ok() ? std::string() : s.message();
  } catch (const std::exception&) {
    return "out of memory while forming the directory texts";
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

namespace {

Status Force(platform::Env& env, const std::string& path, bool durable) {
  std::string dir = path;
  if (!dir.empty() && dir.back() == '\\') dir.pop_back();
  if (dir.size() < 3 || DirectoryExists(env, dir)) return Status::OK();
  size_t cut = dir.find_last_of("\\:");
  std::string parent = cut == std::string::npos ? std::string() : dir.substr(0, cut + 1);
  if (parent == dir) return Status::OK();
  MORV_RETURN_IF_ERROR(Force(env, parent, durable));
  Status s = env.MakeDirectory(dir);
  if (!s.ok()) return StepFailed("creating directory " + dir, s);
  if (!durable) return Status::OK();
  s = env.SyncDirectory(parent);
  if (!s.ok()) return StepFailed("flushing directory " + parent + " to disk", s);
  return Status::OK();
}

}  // namespace

Status ForceDirectoryPath(platform::Env& env, const std::string& path) {
  return Force(env, path, false);
}

Status ForceDurableDirectoryPath(platform::Env& env, const std::string& path) {
  return Force(env, path, true);
}

std::string CloneDirectory(const Directories& dirs, const std::string& clone_folder) {
  return dirs.ServerDirectory + "update\\clone\\" + clone_folder + "\\";
}

}  // namespace morv
