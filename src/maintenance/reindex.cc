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

#include "common/call_error.h"
#include "engine/engine.h"
#include "maintenance/engine_context.h"
#include "maintenance/maintenance.h"
#include "platform/ascii.h"

namespace morv {
namespace {

constexpr const char* kIniName = "TAVIK32.INI";
constexpr const char* kIniSection = "Database Tables";
constexpr const char* kCrLf = "\r\n";
constexpr const char* kArchiveCorrupt =
    "The claim archive is corrupt and will require manual repair or removal.";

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

std::string WithEngineText(std::string message, const std::string& engine_text) {
  if (!engine_text.empty()) message += " [" + engine_text + "]";
  return message;
}

constexpr const char* kNoIndexFile = "Unable to open index file.";

// An index that is missing while the header says the table has one is
// rebuilt (RebuildDamagedIndex); true when it was. Otherwise the cause says
// why not.
bool RebuiltMissingIndex(platform::Env& env, const Directories& dirs, const std::string& dbf) {
  std::string done;
  Status s = RebuildDamagedIndex(env, &dirs, dbf, &done);
  if (s.ok() && !done.empty()) return true;
  CallErrorCause() = s.ok() ? dbf + ": its index opens after all" : s.ToString();
  return false;
}

// ReindexTable, and when the index cannot be opened because it is damaged,
// its rebuild from the tags the table is known to have. False with
// *engine_text (and the cause) set.
bool ReindexOrRebuild(platform::Env& env, engine::CODE4* c4, const Directories& dirs,
                      const std::string& directory, const std::string& name,
                      std::string* engine_text) {
  if (ReindexTable(c4, directory, name, engine_text)) return true;
  if (*engine_text != kNoIndexFile) return false;
  std::string done;
  Status s = RebuildDamagedIndex(env, &dirs, directory + name + ".DBF", &done);
  if (s.ok() && !done.empty()) return true;
  if (!s.ok()) CallErrorCause() = s.ToString();
  return false;
}

// Step for one live table; false (with CallErrorText set) stops the walk.
bool ReindexLiveTable(platform::Env& env, engine::CODE4* c4, const Directories& dirs,
                      const std::string& name) {
  const std::string dbf = dirs.DataDirectory + name + ".DBF";
  const std::string mdx = dirs.DataDirectory + name + ".MDX";
  if (!IsSafeTableName(name) || !env.FileExists(dbf)) {
    return FailWith("Unable to locate database file: " + name + ".DBF");
  }
  if (env.FileExists(mdx)) {
    RepairDbfHeader(env, dbf);
    std::string engine_text;
    if (!ReindexOrRebuild(env, c4, dirs, dirs.DataDirectory, name, &engine_text)) {
      return FailWith(
          WithEngineText("Unable to reindex database file: " + name + ".DBF", engine_text));
    }
    return true;
  }
  if (platform::EqualsIgnoreCase(name, "UTILMAST")) return true;
  RepairDbfHeader(env, dbf);
  if (RebuiltMissingIndex(env, dirs, dbf)) return true;
  return FailWith("Unable to locate index file: " + name + ".MDX" + kCrLf +
                  "Perform a reindex of all database files in the File Maintenance module before "
                  "attempting this update again.");
}

bool ReindexArchiveTable(platform::Env& env, engine::CODE4* c4, const Directories& dirs,
                         const std::string& path) {
  const size_t slash = path.rfind('\\');
  const std::string long_directory = path.substr(0, slash + 1);
  const std::string name = BeforeFirstDot(path.substr(slash + 1));
  std::string short_path;
  std::string short_directory;
  const bool have_short = env.ShortPathName(path, &short_path).ok();
  if (have_short) {
    const size_t short_slash = short_path.find_last_of("\\/");
    short_directory =
        short_slash == std::string::npos ? std::string() : short_path.substr(0, short_slash + 1);
  }
  const std::string dbf = short_directory + name + ".DBF";
  const std::string mdx = short_directory + name + ".MDX";
  // Without a short form the file is gone: the directory is unknown, so it
  // counts as missing rather than being looked for relative to anything.
  if (!have_short || short_directory.empty() || !env.FileExists(dbf)) {
    return FailWith("Unable to locate claim archive database file: " + long_directory + name +
                    ".DBF" + kCrLf + kArchiveCorrupt);
  }
  if (!env.FileExists(mdx)) {
    RepairDbfHeader(env, dbf);
    if (RebuiltMissingIndex(env, dirs, dbf)) return true;
    return FailWith("Unable to locate claim archive index file: " + long_directory + name + ".MDX" +
                    kCrLf + kArchiveCorrupt);
  }
  RepairDbfHeader(env, dbf);
  std::string engine_text;
  if (!ReindexOrRebuild(env, c4, dirs, short_directory, name, &engine_text)) {
    return FailWith(WithEngineText(
        "Unable to reindex claim archive database file: " + long_directory + name + ".DBF",
        engine_text));
  }
  return true;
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

bool ReindexTable(engine::CODE4* c4, const std::string& directory, const std::string& name,
                  std::string* engine_error_text) {
  bool ok = false;
  engine::DATA4* table =
      c4 != nullptr ? engine::d4open(c4, (directory + name + ".DBF").c_str()) : nullptr;
  engine::INDEX4* index = nullptr;
  if (table == nullptr) {
    *engine_error_text = "Unable to open database file.";
  } else {
    index = engine::i4open(table, (directory + name + ".MDX").c_str());
    if (index == nullptr) {
      *engine_error_text = kNoIndexFile;
    } else {
      const int rc = engine::d4reindex(table);
      if (rc == 0) {
        ok = true;
      } else {
        const char* text = engine::error4text(c4, rc);
        *engine_error_text = text != nullptr ? text : "";
      }
    }
  }
  if (index != nullptr) engine::i4close(index);
  if (table != nullptr) engine::d4close(table);
  if (c4 != nullptr) engine::code4errorCode(c4, 0);
  return ok;
}

bool ReindexAllDatabaseFilesWork(platform::Env& env, const Directories& dirs) {
  const std::string ini = FindConfigurationFile(env, dirs);
  if (ini.empty()) return FailWith("Unable to locate system configuration file (TAVIK32.INI).");

  MaintenanceContext context(env);
  const std::vector<std::string> names = ListedTableNames(env, ini);
  if (names.empty()) return FailWith("Database files list is empty.");

  for (const std::string& name : names) {
    if (!ReindexLiveTable(env, context.get(), dirs, name)) return false;
  }
  for (const std::string& path : ListArchiveTables(env, dirs)) {
    if (!ReindexArchiveTable(env, context.get(), dirs, path)) return false;
  }
  return true;
}

}  // namespace morv
