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

// Empty when `dir` is a directory; else why not, naming the setting, the
// path it holds and the reason. `made` is why it could not be created,
// when that was tried.
std::string DirectoryProblem(platform::Env& env, const char* name, const std::string& dir,
                             const std::string& made) {
  uint32_t attributes = 0;
  Status s = dir.empty() ? Status::NotFound("(empty)") : env.GetAttributes(dir, &attributes);
  if (s.ok() && (attributes & platform::kAttrDirectory) != 0) return std::string();
  std::string label = name;
  if (label == "ServerDirectory (derived)") label = "ServerDirectory";
  std::string why = label + " " + dir + " (from " + Origin(name) + "): ";
  const std::string text = PathTextProblem(dir);
  if (!made.empty())
    return why + "cannot be created" + (text.empty() ? "" : ": " + text) + ": " + made;
  if (s.ok()) return why + "it is a file, not a directory";
  if (!text.empty()) return why + text + " (" + s.ToString() + ")";
  if (s.IsNotFound()) return why + "it does not exist";
  return why + s.ToString();
}

// The settings and the texts derived from them. *server_derived tells
// whether ServerDirectory came from DataDirectory.
bool FormTexts(platform::Env& env, Directories* dirs, bool* server_derived_out = nullptr) {
  bool server_derived = false;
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
  if (dirs->ServerDirectory.empty()) {
    dirs->ServerDirectory = ParentDirectory(dirs->DataDirectory);
    server_derived = true;
  }

  dirs->PrivateDirectory = dirs->InstallDirectory + "private\\";
  dirs->UpdateDirectory = dirs->InstallDirectory + "update\\";
  dirs->BackupDirectory = dirs->InstallDirectory + "update\\backup\\";
  if (server_derived_out != nullptr) *server_derived_out = server_derived;
  return true;
}

// The six directories tested in the order the location tests them; `made`
// holds why each working directory could not be created (empty when it was
// not tried or succeeded).
std::string FirstDirectoryProblem(platform::Env& env, const Directories& dirs, bool server_derived,
                                  const std::string made[3]) {
  const std::pair<const char*, const std::string*> all[] = {
      {server_derived ? "ServerDirectory (derived)" : "ServerDirectory", &dirs.ServerDirectory},
      {"InstallDirectory", &dirs.InstallDirectory},
      {"DataDirectory", &dirs.DataDirectory},
      {"PrivateDirectory", &dirs.PrivateDirectory},
      {"UpdateDirectory", &dirs.UpdateDirectory},
      {"BackupDirectory", &dirs.BackupDirectory}};
  for (size_t i = 0; i < 6; ++i) {
    const std::string problem =
        DirectoryProblem(env, all[i].first, *all[i].second, i >= 3 ? made[i - 3] : std::string());
    if (!problem.empty()) return problem;
  }
  return std::string();
}

bool Locate(platform::Env& env, Directories* dirs) {
  Status s = env.RegistryCreateKey(kRegistryKey);
  if (!s.ok()) return FailCause(std::string("opening registry key ") + kRegistryKey, s);
  bool server_derived = false;
  if (!FormTexts(env, dirs, &server_derived)) return false;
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

  const std::string problem = FirstDirectoryProblem(env, *dirs, server_derived, made);
  return problem.empty() || FailCause(problem);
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

std::string InstallDirectoriesProblem(platform::Env& env) {
  const std::string cause = CallErrorCause();
  Directories dirs;
  bool server_derived = false;
  std::string problem;
  try {
    if (!FormTexts(env, &dirs, &server_derived)) {
      problem = CallErrorCause();
    } else {
      const std::string made[3];
      problem = FirstDirectoryProblem(env, dirs, server_derived, made);
    }
  } catch (const std::exception&) {
    problem = "out of memory while forming the directory texts";
  }
  CallErrorCause() = cause;
  return problem;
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
