// Writes a complete, consistent sample installation of a chosen application
// version: the data directory with every table the structure updates touch
// and the reference tables, claim archives below "archub92" and "arch1500"
// (some already further updated than the data directory), the server side
// (TAVIK32.INI with its "Database Tables" section and every clone folder
// with its empty new-structure tables and production indexes), and the
// registry settings that point the library at it.
//
// Layout below the root (all paths in Windows form, ending in "\"):
//   server\              ServerDirectory: TAVIK32.INI, update\clone\updtNNNN\ folders
//   server\data\         DataDirectory, with archub92\ and arch1500\ folders
//   local\               InstallDirectory (the library creates its work
//                        folders private\, update\, update\backup\ there)
//
// Memory stays bounded whatever the size: records are streamed into each
// table as they are made, per claim from a random source seeded by the
// claim number, so the tables of one claim agree without being held.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/status.h"

namespace morv::mkinstall {

struct InstallOptions {
  std::string root;  // absolute, Windows form ("Z:\tmp\inst" or "C:\inst\")
  std::string version = "1.65.0.100";
  // The version's first needed update; taken from the version when 0.
  int first_update = 0;
  int claims = 2000;  // in the data directory, institutional and professional together
  uint64_t seed = 1;
  int archives = 3;
  // Optional tables (those whose updates run only when the table exists)
  // are all written when set; otherwise "taxonomy" and "bsrspns" are left
  // out, so that both outcomes of those updates are exercised.
  bool all_optional_tables = false;
  // Some archives (the second and third of every three) hold tables of a
  // later version than the data directory, as when an archive made by a
  // newer installation is copied in. Off: every archive at the version.
  bool archives_ahead = true;
};

struct InstallLayout {
  std::string root, server, data, install, clone_root;
  static InstallLayout For(const std::string& root);
};

struct WrittenTable {
  std::string entry;  // "" (data directory) or "archub92\2019Q1\"
  std::string table;
  long records = 0;  // deleted ones included
  long deleted = 0;
};

struct ArchiveInfo {
  std::string entry;     // "archub92\2019Q1\"
  int first_update = 0;  // the structure level of its tables
};

struct InstallSummary {
  InstallLayout layout;
  int first_update = 0;
  std::vector<WrittenTable> tables;  // data directory and archives
  std::vector<ArchiveInfo> archives;
  int clone_tables = 0;
};

// The first update the version table gives `version` ("1.65.0.100");
// kFinal (structures.h) when it needs none. InvalidArgument for a text that
// is no version and for a version without an entry.
Status FirstUpdateOf(const std::string& version, int* first);

Status WriteInstallation(platform::Env& env, const InstallOptions& options,
                         InstallSummary* summary);

// Registry settings: written through the Env (the posix store natively, the
// registry under Wine), and as texts for a .reg file and for `wine reg add`.
Status WriteRegistrySettings(platform::Env& env, const InstallLayout& layout);
// The same into the posix text store at `store` (platform/registry_store.h).
Status WriteRegistryStore(const std::string& store, const InstallLayout& layout);
std::string RegFileText(const InstallLayout& layout);
std::string WineRegCommands(const InstallLayout& layout);

// Writes a whole text file (replacing it).
Status WriteTextFile(platform::Env& env, const std::string& path, const std::string& text);

}  // namespace morv::mkinstall
