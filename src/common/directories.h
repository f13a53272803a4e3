// The installation directories of one exported call and the path helpers
// every layer uses. All directory texts are absolute Windows paths that end in
// "\".
#pragma once

#include <string>

#include "platform/env.h"
#include "platform/status.h"

namespace morv {

inline constexpr const char* kRegistryKey = "Software\\Vestholm\\Tavik32";
inline constexpr const char* kRegistrySubkey = "General";

struct Directories {
  std::string ServerDirectory;
  std::string InstallDirectory;
  std::string DataDirectory;
  std::string PrivateDirectory;
  std::string UpdateDirectory;
  std::string BackupDirectory;
};

// Reads the registry settings, derives and creates the working directories;
// OK when all six exist, else why not (the setting or directory and the
// platform's error).
[[nodiscard]] Status LocateInstallDirectories(platform::Env& env, Directories* dirs);

// The six texts as LocateInstallDirectories forms them, changing nothing:
// no registry key and no directory is created. Not OK when a setting cannot
// be read or InstallDirectory or DataDirectory is empty (or missing); which
// directories exist is for the caller to test. For tools that only look.
[[nodiscard]] Status ReadInstallDirectories(platform::Env& env, Directories* dirs);

// Why LocateInstallDirectories fails on this installation, creating
// nothing: the setting (or what a directory derives from), the path it
// holds and the reason (missing, too long, a character the file system
// refuses, or the system's error); empty when all six directories exist.
// For tools that tell the cause of a failed call.
std::string InstallDirectoriesProblem(platform::Env& env);

// "\" appended to a non-empty path that does not end in one.
std::string AppendTrailingBackslash(const std::string& path);

// True when the path's attributes can be read and carry the directory bit.
bool DirectoryExists(platform::Env& env, const std::string& path);

// Creates the directory and every missing parent; OK when it exists after,
// else why the directory named could not be made.
[[nodiscard]] Status ForceDirectoryPath(platform::Env& env, const std::string& path);
// The same, each folder made flushed into its parent (SyncDirectory) before
// the next: for folders whose files must survive a power failure, which
// takes a folder made since its parent's last flush with all it holds.
[[nodiscard]] Status ForceDurableDirectoryPath(platform::Env& env, const std::string& path);

// The clone directory of a clone folder ("updt0073").
std::string CloneDirectory(const Directories& dirs, const std::string& clone_folder);

}  // namespace morv
