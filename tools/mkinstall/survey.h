// Looking at an installation after the fact, for the main job's summary and
// the end-to-end tests: which tables a data directory and its claim archives
// hold, each table's fields, tags, records and index check, its live records
// as texts, and a fingerprint of every file below a folder (to tell whether
// a call changed anything).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/status.h"
#include "xbase/create.h"

namespace morv::mkinstall {

struct TableRef {
  std::string entry;  // "" or "archub92\2019Q1\"
  std::string table;  // lower case base name
};

// Every table (".dbf") of the data directory and of every folder below
// "archub92" and "arch1500", data directory first, then archives by name.
Status ListInstallationTables(platform::Env& env, const std::string& data_directory,
                              std::vector<TableRef>* tables);

struct TableInfo {
  std::vector<xbase::FieldSpec> fields;
  std::vector<std::string> tags;  // empty when there is no .mdx
  long records = 0;
  long live = 0;
  bool has_memo_file = false;
  // Problems the index checker found; empty when the index is consistent
  // (or there is none).
  std::vector<std::string> index_problems;
};

Status ReadTableInfo(platform::Env& env, const std::string& directory, const std::string& table,
                     TableInfo* info);

// Calls visit with the values of every live record in record order: C, D
// and L fields without trailing blanks, N and F fields as their number
// re-formatted with 6 decimals (so that a change of width or decimals alone
// does not count as a different value), memos as their text.
Status ForEachLiveRecord(
    platform::Env& env, const std::string& directory, const std::string& table,
    const std::function<void(const std::map<std::string, std::string>&)>& visit);

// Size and 64-bit fingerprint of every file below root, by path relative to
// it (directories end in "\" and have no fingerprint).
struct FileStamp {
  uint64_t size = 0;
  uint64_t hash = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
using TreeStamp = std::map<std::string, FileStamp>;
Status StampFile(platform::Env& env, const std::string& path, FileStamp* stamp);
Status StampTree(platform::Env& env, const std::string& root, TreeStamp* stamp);

// The paths whose stamps differ (added, removed or changed).
std::vector<std::string> TreeDifferences(const TreeStamp& a, const TreeStamp& b);

// Copies a folder tree; removes one.
Status CopyTree(platform::Env& env, const std::string& from, const std::string& to);
Status RemoveTree(platform::Env& env, const std::string& root);

}  // namespace morv::mkinstall
