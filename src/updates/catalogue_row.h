// One structure update of the catalogue, as data: everything the update
// procedures need to apply it. The catalogue is a vector of these, ordered by
// number; tests build catalogues of their own.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "translations/translation.h"
#include "updates/memo_rule.h"

namespace morv {

enum class UpdateProcedure { SingleTable, ClaimArchive, NewTable };
enum class TestMode { PerDirectory, WholeList };

enum class NeededTestKind {
  None,           // new-table rows
  FieldMissing,   // needed when the field is missing
  FieldPresent,   // needed when the field exists (the update removes it)
  FieldShorter,   // needed when the field is shorter than n
  DecimalsBelow,  // needed when the field has fewer than n decimals
  NoDecimals,     // needed when the field exists with 0 decimals
  TagMissing,     // needed when the production index lacks the tag
};

struct UpdateNeededTest {
  NeededTestKind kind = NeededTestKind::None;
  std::string name;  // field or tag name
  int n = 0;         // FieldShorter, DecimalsBelow
  bool if_table_exists = false;
  // Marked (a): the length is read without first checking that the field
  // exists; see the catalogue for what such a test reports then.
  bool unchecked_length = false;
};

struct CatalogueRow {
  int number = 0;
  UpdateProcedure procedure = UpdateProcedure::SingleTable;
  TestMode test_mode = TestMode::PerDirectory;
  std::vector<std::string> tables;  // lower case, in processing order
  MemoRule memo_rule = MemoRule::NoMemo;
  std::string list_table;  // e.g. "bcclaim.dbf"; claim-archive and new-table rows
  std::string test_table;
  UpdateNeededTest test;
  bool locate = false;
  std::string clone_folder;  // "updt0036"
  TranslationForm translation_form = TranslationForm::None;
  std::string translation_table;  // NewAndTable: the table handed to the translation
  // The routine of the row's translation (TranslationFor); null when the row
  // has a call form but no routine is attached (test catalogues): the row
  // then fails with its "Unable to translate special field values." message.
  Translation translation;
  // What the translation adds at most (GrowthBoundFor), for the disk space
  // its update needs; null adds nothing.
  GrowthBound growth;
};

// The real catalogue, ordered by number.
const std::vector<CatalogueRow>& UpdateCatalogue();

}  // namespace morv
