// PlannedFilesEnv: the installation as it would stand part-way through an
// update run, for a plan that asks the library's own questions (update
// needed? which claim directories? are the table files there?) row after
// row, and changes nothing.
//
// Over the real file system it shows, for each table an earlier row of the
// plan replaces or adds, the clone folder's files in place of the live ones
// (a replaced table has the clone's structure; the records do not matter to
// any question the plan asks). Every other path reads as it is. Opens are
// for reading only and share everything; every call that would change a
// file, a directory or the registry fails with AccessDenied, so nothing the
// plan runs can change the installation.
//
// Paths match as Windows compares them: without regard to letter case, "/"
// and "\" alike. Directory listings are the real ones (rows add tables only
// to folders that exist).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"

namespace morv {

class PlannedFilesEnv : public platform::EnvWrapper {
 public:
  explicit PlannedFilesEnv(platform::Env& real) : EnvWrapper(real) {}

  // From now on directory + table + ".dbf" and ".mdx" (and ".dbt" when
  // with_memo) read as the files of that name in `source`; one that source
  // lacks reads as missing.
  void ShowTable(const std::string& directory, const std::string& table, const std::string& source,
                 bool with_memo);
  // Where a path is read from.
  std::string RealPath(const std::string& path) const;

  Status OpenFile(const std::string& path, platform::OpenMode mode, platform::Share share,
                  std::unique_ptr<platform::File>* file) override;
  Status OpenRegularFile(const std::string& path, platform::OpenMode mode, platform::Share share,
                         std::unique_ptr<platform::File>* file) override;
  Status GetAttributes(const std::string& path, uint32_t* attributes) override;
  bool FileExists(const std::string& path) override;
  bool DirectoryExists(const std::string& path) override;
  Status ShortPathName(const std::string& path, std::string* short_path) override;
  Status ReadFileVersion(const std::string& path, platform::FixedFileVersion* version) override;

  Status SetAttributes(const std::string& path, uint32_t attributes) override;
  Status MakeDirectory(const std::string& path) override;
  Status RemoveEmptyDirectory(const std::string& path) override;
  Status CopyFileOver(const std::string& from, const std::string& to) override;
  Status Rename(const std::string& from, const std::string& to) override;
  Status RemoveFile(const std::string& path) override;
  Status ReplaceFile(const std::string& from, const std::string& to) override;
  Status RenameOver(const std::string& from, const std::string& to) override;
  Status SyncFile(const std::string& path) override;
  Status SyncDirectory(const std::string& path) override;
  Status RegistryCreateKey(const std::string& key) override;
  Status RegistryWriteString(const std::string& key, const std::string& name,
                             const std::string& value) override;

 private:
  static std::string Key(const std::string& path);
  std::map<std::string, std::string> shown_;  // Key(virtual path) -> real path
};

}  // namespace morv
