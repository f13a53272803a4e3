// Creating tables and production indexes. Not needed by the update code
// itself (it only fills tables shipped in clone folders), but by tests, the
// sample-installation generator and xbtool.
#pragma once

#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/status.h"

namespace morv::xbase {

struct FieldSpec {
  std::string name;  // up to 10 characters; stored upper-cased
  char type = 'C';   // the letter, C N F D L M in either case; others are refused
  int length = 0;    // D: 8, L: 1, M: 10 (given values are ignored for these)
  int decimals = 0;  // N and F only
};

struct TagSpec {
  std::string name;            // up to 10 characters; stored upper-cased
  std::string key_expression;  // e.g. "STR(C_CLAIM,10)+C_TYPE"
  std::string for_expression;  // empty: no filter
  bool unique = false;
  bool descending = false;
};

// The checks CreateTable makes of the fields, without writing anything.
Status CheckTableFields(const std::string& dbf_path, const std::vector<FieldSpec>& fields);

// Writes a new empty dBASE IV table at dbf_path (replacing a file there),
// with a dBASE IV .dbt beside it when a field has type M.
Status CreateTable(platform::Env& env, const std::string& dbf_path,
                   const std::vector<FieldSpec>& fields);

// Writes the production index (same base name, ".mdx") of the table at
// dbf_path with the given tags, indexing the records the table holds, and
// sets the table's production-index flag.
Status CreateProductionIndex(platform::Env& env, const std::string& dbf_path,
                             const std::vector<TagSpec>& tags);

}  // namespace morv::xbase
