// A small installation on disk for update tests: server, install, data,
// update and backup directories below a fresh scratch folder, tables made
// with the engine's own create call and filled through the engine, byte
// snapshots of directory trees, and a reader that returns a table's fields
// and live records as text.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "common/directories.h"
#include "platform/env.h"
#include "scratch.h"
#include "xbase/create.h"

namespace morv::testing {

struct Schema {
  std::vector<xbase::FieldSpec> fields;
  std::vector<xbase::TagSpec> tags;
};

// One record: values by field name (missing fields stay blank), and whether
// it is marked deleted.
struct Row {
  std::map<std::string, std::string> values;
  bool deleted = false;
};

// The six directories below `root`, all created.
Directories MakeInstallation(platform::Env& env, const std::string& root);

// directory + name + ".dbf" (and ".dbt" for memo fields, ".mdx" when the
// schema has tags), holding `rows`.
void WriteTable(platform::Env& env, const std::string& directory, const std::string& name,
                const Schema& schema, const std::vector<Row>& rows);

struct TableContents {
  std::vector<std::string> fields;                          // "NAME:C:10:0"
  std::vector<std::map<std::string, std::string>> records;  // live records, trimmed values
  std::vector<std::string> tags;                            // tags found in the .mdx, by name asked
  bool ok = false;
};
// Reads through the engine; `tags` are looked up in the production index.
TableContents ReadTable(platform::Env& env, const std::string& directory, const std::string& name,
                        const std::vector<std::string>& tags = {});

// The field list ("NAME:C:10:0") of a schema, for comparing with ReadTable.
std::vector<std::string> FieldList(const Schema& schema);

}  // namespace morv::testing
