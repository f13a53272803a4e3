// The application's table structures at every version: every table the
// structure updates touch, plus the reference tables an installation holds,
// each defined once as a base structure (the oldest installation the
// version table knows) and an ordered list of changes keyed by the
// structure update that brings them. From that one definition follow the
// structure of any installed version and the empty tables shipped in every
// clone folder; the sample installations are written from it, and the
// reindex rebuilds from it an index it cannot open.
//
// A change keyed by update N reaches a table through the clone folder of
// row N: the clone folder F ships a table with every change of every row
// whose folder is F or older. Installed versions start at the first row of
// a clone folder, so "every change below the first needed update" is also
// the structure that the rows before it left behind (checked by
// CheckStructures).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/create.h"

namespace morv::structures {

// Where a table lives.
enum class Home {
  kData,      // the data directory only
  kBcClaims,  // the data directory and every folder below "archub92"
  kBsClaims,  // the data directory and every folder below "arch1500"
};

struct Structure {
  std::vector<xbase::FieldSpec> fields;
  std::vector<xbase::TagSpec> tags;  // empty: the table has no production index

  // Letter case is ignored, as the engine does.
  const xbase::FieldSpec* Find(std::string_view field) const;
  bool HasTag(std::string_view tag) const;
  bool HasMemo() const;
  friend bool operator==(const Structure& a, const Structure& b);
};

enum class ChangeKind { kAddField, kRemoveField, kResizeField, kAddTag };

struct Change {
  int update = 0;
  ChangeKind kind = ChangeKind::kAddField;
  xbase::FieldSpec field;  // kAddField, kResizeField (new length and decimals), kRemoveField (name)
  xbase::TagSpec tag;      // kAddTag
};

struct TableDef {
  std::string name;  // lower case
  Home home = Home::kData;
  int created_by = 0;  // 0: in every installation; else the new-table update that adds it
  // Tables whose updates run only when the data directory holds them: the
  // generator leaves some of them out (see Installation).
  bool optional = false;
  Structure base;
  std::vector<Change> changes;  // ascending update number
};

const std::vector<TableDef>& TableDefs();
const TableDef* FindTable(std::string_view name);

// The number past every update: StructureBefore(def, kFinal) is the
// structure every table has once all updates are applied.
inline constexpr int kFinal = 10000;

// The table as an installation whose first needed update is `first` holds
// it; nullopt when the table does not exist yet at that version.
std::optional<Structure> StructureBefore(const TableDef& def, int first);

// The empty table shipped in clone folder `folder` ("updt0061").
Structure StructureInClone(const TableDef& def, const std::string& folder);

// The clone folders of the catalogue, ascending, and the tables each ships:
// every table of every row that names the folder.
std::vector<std::string> CloneFolders();
std::vector<const TableDef*> TablesInClone(const std::string& folder);

// The tags of the table `name` (letter case ignored) at the latest stage of
// its definition whose fields are exactly `fields` (names without regard to
// case, types, widths, decimals, in order); nullopt when no stage has them.
std::optional<std::vector<xbase::TagSpec>> TagsForFields(
    std::string_view name, const std::vector<xbase::FieldSpec>& fields);

// The key every claim-ordered tag starts with: the 10-character claim key.
std::string ClaimKey(const std::string& claim_field);

}  // namespace morv::structures
