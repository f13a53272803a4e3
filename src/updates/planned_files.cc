/*
 * Reads go through one lookup table, shown_, which ShowTable fills and RealPath consults; the
 * wrapped environment then does the work on the path found. Calls that would write end in Refused
 * and never reach the wrapped environment. ShowTable has to run before the reads that should see
 * its table, since each read looks the path up afresh.
 */
#include "updates/planned_files.h"

#include "common/directories.h"
#include "platform/ascii.h"

namespace morv {
namespace {

Status Refused(const std::string& path) {
  return Status::AccessDenied(path, "a plan changes nothing");
}

}  // namespace

// Only case and slashes are evened out, so "c:/data/a.dbf" becomes "C:\DATA\A.DBF". A doubled
// separator or a ".." stays and makes a different key, so callers must spell the directory as
// ShowTable was given it.
std::string PlannedFilesEnv::Key(const std::string& path) {
  std::string k = path;
  for (char& c : k) c = c == '/' ? '\\' : platform::AsciiUpper(c);
  return k;
}

void PlannedFilesEnv::ShowTable(const std::string& directory, const std::string& table,
                                const std::string& source, bool with_memo) {
  const std::string dir = AppendTrailingBackslash(directory);
  const std::string from = AppendTrailingBackslash(source);
  std::vector<const char*> extensions = {".dbf", ".mdx"};
  if (with_memo) extensions.push_back(".dbt");
  // Assignment lets a later row's source replace an earlier one. Without with_memo, a ".dbt" entry
  // made earlier for the table stays.
  for (const char* ext : extensions) shown_[Key(dir + table + ext)] = from + table + ext;
}

std::string PlannedFilesEnv::RealPath(const std::string& path) const {
  auto it = shown_.find(Key(path));
  // One lookup only: the path found is not looked up again, so a source directory that is itself
  // shown elsewhere still reads as its real files.
  return it == shown_.end() ? path : it->second;
}

Status PlannedFilesEnv::OpenFile(const std::string& path, platform::OpenMode mode,
                                 platform::Share share, std::unique_ptr<platform::File>* file) {
  if (mode != platform::OpenMode::kRead) return Refused(path);
  // The caller's share mode is dropped for kAll, so a plan's open does not itself deny others
  // access to the file.
  return target().OpenFile(RealPath(path), mode, platform::Share::kAll, file);
}

Status PlannedFilesEnv::OpenRegularFile(const std::string& path, platform::OpenMode mode,
                                        platform::Share share,
                                        std::unique_ptr<platform::File>* file) {
  if (mode != platform::OpenMode::kRead) return Refused(path);
  return target().OpenRegularFile(RealPath(path), mode, platform::Share::kAll, file);
}

Status PlannedFilesEnv::GetAttributes(const std::string& path, uint32_t* attributes) {
  return target().GetAttributes(RealPath(path), attributes);
}
bool PlannedFilesEnv::FileExists(const std::string& path) {
  return target().FileExists(RealPath(path));
}
bool PlannedFilesEnv::DirectoryExists(const std::string& path) {
  return target().DirectoryExists(RealPath(path));
}
Status PlannedFilesEnv::ShortPathName(const std::string& path, std::string* short_path) {
  // For a shown file this is the short name of the source's file, not of the live one.
  return target().ShortPathName(RealPath(path), short_path);
}
Status PlannedFilesEnv::ReadFileVersion(const std::string& path,
                                        platform::FixedFileVersion* version) {
  return target().ReadFileVersion(RealPath(path), version);
}

Status PlannedFilesEnv::SetAttributes(const std::string& path, uint32_t) { return Refused(path); }
Status PlannedFilesEnv::MakeDirectory(const std::string& path) { return Refused(path); }
Status PlannedFilesEnv::RemoveEmptyDirectory(const std::string& path) { return Refused(path); }
// The target is named in the refusal, as the file that would change; the renames below name the
// path that would be moved.
Status PlannedFilesEnv::CopyFileOver(const std::string&, const std::string& to) {
  return Refused(to);
}
Status PlannedFilesEnv::Rename(const std::string& from, const std::string&) {
  return Refused(from);
}
Status PlannedFilesEnv::RemoveFile(const std::string& path) { return Refused(path); }
Status PlannedFilesEnv::ReplaceFile(const std::string& from, const std::string&) {
  return Refused(from);
}
Status PlannedFilesEnv::RenameOver(const std::string& from, const std::string&) {
  return Refused(from);
}
Status PlannedFilesEnv::SyncFile(const std::string& path) { return Refused(path); }
Status PlannedFilesEnv::SyncDirectory(const std::string& path) { return Refused(path); }
Status PlannedFilesEnv::RegistryCreateKey(const std::string& key) { return Refused(key); }
Status PlannedFilesEnv::RegistryWriteString(const std::string& key, const std::string&,
                                            const std::string&) {
  return Refused(key);
}

}  // namespace morv
