// The claim code translation of update 0153: the four day counts of an
// institutional claim (C_COVDAYS, C_NCOVDAY, C_CODAYS, C_LTRDAYS of the old
// bcclaim) become value-code rows "80" to "83" (type "V") of the new
// bcccodes. Rows of those codes that exist get the claim's count; missing
// ones are appended, for non-zero counts, after the claim's highest value
// code sequence. A claim whose four counts are 0 keeps its rows as they are.
// An old bcclaim without one of the day fields leaves bcccodes as the common
// field copy filled it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "translations/side_tables.h"
#include "translations/translation.h"

namespace morv::translations {

// old_directory holds the old bcclaim, new_directory the new bcccodes.
bool TranslateUpdate0153(const TranslationCall& call);

// A value-code row a claim's merge decided to append (16 bytes in the DLL).
struct PendingValueCode {
  int32_t claim;  // claim numbers fit 32 bits (ClaimNumber)
  long sequence;
  long amount;   // the day count
  uint8_t code;  // index of "80" to "83"
};

// The opened bcccodes (tag "BY_TYPESEQ" selected) with its fields, and the
// rows to append that are not appended yet.
//
// Appending a row while the tag is kept current costs several index writes;
// the rows are appended at the end of the table in any case, and no later
// claim's seek needs them unless the claim comes again. So they wait here
// and are appended after the walk, with the index left to the pack's
// rebuild: the table ends the same. They are appended at once (the index
// kept current) before a claim that may have some of them (a claim number
// not above the highest waiting) and when `max_pending` rows wait, which
// bounds the memory whatever the table's size.
struct ClaimCodesTable {
  explicit ClaimCodesTable(TranslationTable& t) : table(t) {}
  bool Locate();  // requires the five fields
  // Appends the waiting rows in the order they were decided.
  bool AppendPending();

  TranslationTable& table;
  engine::FIELD4* claim = nullptr;   // CD_CLAIM
  engine::FIELD4* type = nullptr;    // CD_TYPE
  engine::FIELD4* seq = nullptr;     // CD_SEQ
  engine::FIELD4* code = nullptr;    // CD_CODE
  engine::FIELD4* amount = nullptr;  // CD_AMOUNT
  std::vector<PendingValueCode> pending;
  long pending_max_claim = 0;   // the highest claim number among `pending`
  size_t max_pending = 262144;  // 4 MiB in the DLL
};

// The value-code rows of one claim from its four day counts: existing rows
// get their count at once; missing ones join `codes.pending`.
bool MergeDayValueCodes(ClaimCodesTable& codes, long claim, long covered, long non_covered,
                        long coinsurance, long lifetime_reserve);

// Appends one "V" row; its sequence is written with at least two digits.
bool AppendValueCode(ClaimCodesTable& codes, long claim, long sequence, const std::string& code,
                     double amount);

}  // namespace morv::translations
