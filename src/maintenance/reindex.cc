// ReindexAllDatabaseFiles' work: the live tables named by the "Database
// Tables" section of TAVIK32.INI, then every table of every claim archive
// folder (one level below archub92 and arch1500), each repaired and
// reindexed; the first table that is missing or fails ends the walk with its
// message.
//
// A table name comes from the INI as the key's text before its first "."
// (empty for a key without one). A name that is empty or could leave the
// data directory ("\", "/", ":", "..") is reported as a missing table, so
// nothing outside the data directory is touched.
//
// Archive tables are tested and opened through the short (8.3) form of their
// directory, as the application's engine needs; messages show the long one.
#include <string>
#include <vector>

#include "common/messages.h"
#include "engine/engine.h"
#include "engine/handles.h"
#include "maintenance/maintenance.h"
#include "platform/ascii.h"

namespace morv {
namespace {

constexpr const char* kIniName = "TAVIK32.INI";
constexpr const char* kIniSection = "Database Tables";

bool EndsWithDbfNoCase(const std::string& file_name) {
  return file_name.size() >= 4 &&
         platform::EqualsIgnoreCase(file_name.substr(file_name.size() - 4), ".DBF");
}

// The text before the first "."; empty when there is none, as the
// application takes it (a key without "." names no table).
std::string BeforeFirstDot(const std::string& text) {
  const size_t dot = text.find('.');
  return dot == std::string::npos ? std::string() : text.substr(0, dot);
}

bool IsSafeTableName(const std::string& name) {
  return !name.empty() && name.find_first_of("\\/:") == std::string::npos &&
         name.find("..") == std::string::npos;
}

// " [" + the engine's text + "]" when there is one.
std::string EngineSuffix(const std::string& engine_text) {
  return engine_text.empty() ? std::string() : " [" + engine_text + "]";
}

// The header repair, then the reindex; an index that cannot be opened
// because it is damaged is rebuilt from the tags the table is known to have.
// A header the repair could not mend does not stop the table: the reindex
// decides, and when it fails too, the repair's failure is part of the cause.
Status RepairAndReindex(platform::Env& env, engine::CODE4* c4, const Directories& dirs,
                        const std::string& directory, const std::string& name,
                        std::string* engine_text) {
  const std::string dbf = directory + name + ".DBF";
  const Status repaired = RepairDbfHeader(env, dbf);
  Status s = ReindexTable(c4, directory, name, engine_text);
  if (!s.ok() && *engine_text == msg::kIndexNotOpened.text) {
    std::string done;
    const Status rebuilt = RebuildDamagedIndex(env, &dirs, dbf, &done);
    if (rebuilt.ok() && !done.empty()) {
      engine_text->clear();
      return Status::OK();
    }
    if (!rebuilt.ok()) s = rebuilt;
  }
  if (s.ok() || repaired.ok()) return s;
  return Status(s.code(), s.message() + "; the header repair before it: " + repaired.ToString());
}

// An index that is missing while the header says the table has one: the
// header repaired, the index rebuilt (RebuildDamagedIndex). OK when it was;
// else why not.
Status RebuildMissingIndex(platform::Env& env, const Directories& dirs, const std::string& dbf) {
  const Status repaired = RepairDbfHeader(env, dbf);
  std::string done;
  Status s = RebuildDamagedIndex(env, &dirs, dbf, &done);
  if (s.ok() && !done.empty()) return s;
  if (s.ok()) s = Status::NotFound(dbf, "its index opens after all");
  if (repaired.ok()) return s;
  return Status(s.code(), s.message() + "; the header repair before it: " + repaired.ToString());
}

// Step for one live table; a failure stops the walk.
CallStatus ReindexLiveTable(platform::Env& env, engine::CODE4* c4, const Directories& dirs,
                            const std::string& name) {
  const std::string dbf = dirs.DataDirectory + name + ".DBF";
  const std::string mdx = dirs.DataDirectory + name + ".MDX";
  if (!IsSafeTableName(name) || !env.FileExists(dbf)) {
    return CallStatus::Failed(msg::Format(msg::kNoTable, {{"name", name}}),
                              Status::NotFound(dbf, "no such table"));
  }
  if (env.FileExists(mdx)) {
    std::string engine_text;
    if (Status s = RepairAndReindex(env, c4, dirs, dirs.DataDirectory, name, &engine_text);
        !s.ok()) {
      return CallStatus::Failed(
          msg::Format(msg::kReindexFailed, {{"name", name}, {"engine", EngineSuffix(engine_text)}}),
          s);
    }
    return CallStatus::OK();
  }
  if (platform::EqualsIgnoreCase(name, "UTILMAST")) return CallStatus::OK();
  if (Status s = RebuildMissingIndex(env, dirs, dbf); !s.ok())
    return CallStatus::Failed(msg::Format(msg::kNoIndex, {{"name", name}}), s);
  return CallStatus::OK();
}

CallStatus ReindexArchiveTable(platform::Env& env, engine::CODE4* c4, const Directories& dirs,
                               const std::string& path) {
  const size_t slash = path.rfind('\\');
  const std::string long_directory = path.substr(0, slash + 1);
  const std::string name = BeforeFirstDot(path.substr(slash + 1));
  std::string short_path;
  std::string short_directory;
  const Status have_short = env.ShortPathName(path, &short_path);
  if (have_short.ok()) {
    const size_t short_slash = short_path.find_last_of("\\/");
    short_directory =
        short_slash == std::string::npos ? std::string() : short_path.substr(0, short_slash + 1);
  }
  const std::string dbf = short_directory + name + ".DBF";
  const std::string mdx = short_directory + name + ".MDX";
  // Without a short form the file is gone: the directory is unknown, so it
  // counts as missing rather than being looked for relative to anything.
  if (!have_short.ok() || short_directory.empty() || !env.FileExists(dbf)) {
    return CallStatus::Failed(
        msg::Format(msg::kNoArchiveTable, {{"path", long_directory + name + ".DBF"}}),
        have_short.ok() ? Status::NotFound(dbf, "no such table")
                        : StepFailed("the short name of " + path, have_short));
  }
  if (!env.FileExists(mdx)) {
    if (Status s = RebuildMissingIndex(env, dirs, dbf); !s.ok())
      return CallStatus::Failed(
          msg::Format(msg::kNoArchiveIndex, {{"path", long_directory + name + ".MDX"}}), s);
    return CallStatus::OK();
  }
  std::string engine_text;
  if (Status s = RepairAndReindex(env, c4, dirs, short_directory, name, &engine_text); !s.ok()) {
    return CallStatus::Failed(
        msg::Format(msg::kArchiveReindexFailed, {{"path", long_directory + name + ".DBF"},
                                                 {"engine", EngineSuffix(engine_text)}}),
        s);
  }
  return CallStatus::OK();
}

}  // namespace

std::string FindConfigurationFile(platform::Env& env, const Directories& dirs) {
  for (const std::string* dir : {&dirs.InstallDirectory, &dirs.ServerDirectory}) {
    if (env.FileExists(*dir + kIniName)) return *dir + kIniName;
  }
  return std::string();
}

std::vector<std::string> ListedTableNames(platform::Env& env, const std::string& ini) {
  // An INI that cannot be read lists nothing, as the profile API reports it.
  std::vector<std::string> keys;
  if (!env.GetIniSectionKeys(ini, kIniSection, &keys).ok()) keys.clear();
  for (std::string& key : keys) key = BeforeFirstDot(key);
  return keys;
}

std::vector<std::string> ListArchiveTables(platform::Env& env, const Directories& dirs) {
  std::vector<std::string> folders;
  for (const char* archive : {"archub92", "arch1500"}) {
    const std::string root = dirs.DataDirectory + archive + "\\";
    std::vector<platform::DirEntry> entries;
    if (!env.ListDirectory(root, &entries).ok()) continue;
    for (const platform::DirEntry& entry : entries) {
      if (entry.is_directory() && entry.name != "." && entry.name != "..") {
        folders.push_back(root + entry.name + "\\");
      }
    }
  }
  std::vector<std::string> tables;
  for (const std::string& folder : folders) {
    std::vector<platform::DirEntry> entries;
    if (!env.ListDirectory(folder, &entries).ok()) continue;
    for (const platform::DirEntry& entry : entries) {
      if (!entry.is_directory() && entry.name.size() > 4 && EndsWithDbfNoCase(entry.name)) {
        tables.push_back(folder + entry.name);
      }
    }
  }
  return tables;
}

Status ReindexTable(engine::CODE4* c4, const std::string& directory, const std::string& name,
                    std::string* engine_error_text) {
  engine_error_text->clear();
  if (c4 == nullptr) {
    *engine_error_text = msg::kTableNotOpened.text;
    return Status::Internal(directory + name + ".DBF", "no engine context");
  }
  engine::OpenTable table(c4);
  if (Status s = table.Open(directory + name + ".DBF"); !s.ok()) {
    *engine_error_text = msg::kTableNotOpened.text;
    return s;
  }
  if (Status s = table.OpenIndex(directory + name + ".MDX"); !s.ok()) {
    *engine_error_text = msg::kIndexNotOpened.text;
    return s;
  }
  if (const int rc = engine::d4reindex(table.data()); rc != 0) {
    const char* text = engine::error4text(c4, rc);
    *engine_error_text = text != nullptr ? text : "";
    return table.Error("rebuilding its index (" + *engine_error_text + ")");
  }
  // The rebuilt index reaches the file as the table closes.
  if (Status s = table.Close(); !s.ok()) {
    *engine_error_text = engine::error4text(c4, engine::e4close);
    return s;
  }
  return Status::OK();
}

CallStatus ReindexAllDatabaseFilesWork(platform::Env& env, const Directories& dirs) {
  const std::string ini = FindConfigurationFile(env, dirs);
  if (ini.empty()) {
    return CallStatus::Failed(msg::kNoIni.text,
                              Status::NotFound(dirs.InstallDirectory + kIniName, "no such file"));
  }
  engine::EngineContext context(env);
  const std::vector<std::string> names = ListedTableNames(env, ini);
  if (names.empty()) return CallStatus::Failed(msg::kEmptyTableList.text);

  for (const std::string& name : names)
    MORV_RETURN_IF_FAILED(ReindexLiveTable(env, context.get(), dirs, name));
  for (const std::string& path : ListArchiveTables(env, dirs))
    MORV_RETURN_IF_FAILED(ReindexArchiveTable(env, context.get(), dirs, path));
  return CallStatus::OK();
}

}  // namespace morv
