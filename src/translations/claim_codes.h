// The claim code translation of update 0153: the four day counts of an
// institutional claim (C_COVDAYS, C_NCOVDAY, C_CODAYS, C_LTRDAYS of the old
// bcclaim) become value-code rows "80" to "83" (type "V") of the new
// bcccodes. Rows of those codes that exist get the claim's count; missing
// ones are appended, for non-zero counts, after the claim's highest value
// code sequence. A claim whose four counts are 0 keeps its rows as they are.
// An old bcclaim without one of the day fields leaves bcccodes as the common
// field copy filled it.
#pragma once

#include <string>
#include <vector>

#include "engine/engine.h"
#include "translations/side_tables.h"
#include "translations/translation.h"

namespace morv::translations {

// old_directory holds the old bcclaim, new_directory the new bcccodes.
[[nodiscard]] Status TranslateUpdate0153(const TranslationCall& call);
// What it adds at most (translation.h): a value-code row per day count
// other than 0 of each live old claim. Rows of claims met out of order are
// put into the index before its rebuild.
[[nodiscard]] Status BoundUpdate0153(const GrowthCall& call, std::vector<TableGrowth>* growth);

// The opened bcccodes (tag "BY_TYPESEQ" selected) with its fields.
//
// Appending a row while the tags are kept current costs several index
// writes. The rows go to the end of the table in any case, and no later
// claim's seek needs them unless the claim comes again, so the translation
// leaves its appends out of the tags (d4deferIndexMaintenance mode 2, which
// keeps seeks answering for the rows the table had) and the pack rebuilds
// the index once. A claim whose number is not above the highest one with
// rows appended since (it may have some: the claim came before, or the old
// table's order is not the numbers') first has those rows taken into the
// tags, one insert each, so that its seek sees them; the table ends as if
// each row had been appended with the index kept current.
struct ClaimCodesTable {
  explicit ClaimCodesTable(TranslationTable& t) : table(t) {}
  [[nodiscard]] Status Locate();  // requires the five fields
  // From here on appends are left out of the tags as above.
  [[nodiscard]] Status LeaveAppendsOut();

  TranslationTable& table;
  engine::FIELD4* claim = nullptr;   // CD_CLAIM
  engine::FIELD4* type = nullptr;    // CD_TYPE
  engine::FIELD4* seq = nullptr;     // CD_SEQ
  engine::FIELD4* code = nullptr;    // CD_CODE
  engine::FIELD4* amount = nullptr;  // CD_AMOUNT
  bool appends_left_out = false;
  bool appended = false;        // rows appended that the tags do not hold
  long appended_max_claim = 0;  // the highest claim number among them
};

// The value-code rows of one claim from its four day counts: existing rows
// get their count, missing ones are appended.
[[nodiscard]] Status MergeDayValueCodes(ClaimCodesTable& codes, long claim, long covered,
                                        long non_covered, long coinsurance, long lifetime_reserve);

// Appends one "V" row; its sequence is written with at least two digits.
[[nodiscard]] Status AppendValueCode(ClaimCodesTable& codes, long claim, long sequence,
                                     const std::string& code, double amount);

}  // namespace morv::translations
