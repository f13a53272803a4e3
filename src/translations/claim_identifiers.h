// The claim identifier translations of updates 0107, 0115, 0116 and 0117:
// provider identifiers leave fixed fields of a claim (bcclaim, bsclaim), a
// claim line (bslines) or a line supplement (bslinesa) and become rows of
// the claim identifier table (bcrecid for bcclaim, bsrecid for the others),
// one row per identifier. Update 0107 also moves the physician names of
// bcclaim up into free slots.
//
// Each runs once per claim directory with the backup of the old-structure
// tables (only read) and the filled new-structure tables. It first purges
// the identifier table of the rows of its own party codes (rows of other
// codes are never touched), so a claim never ends with two sets of them;
// purged rows are only marked deleted and go with one pack at the end.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "translations/side_tables.h"
#include "translations/translation.h"

namespace morv::translations {

[[nodiscard]] Status TranslateUpdate0107(const TranslationCall& call);
[[nodiscard]] Status TranslateUpdate0115(const TranslationCall& call);
[[nodiscard]] Status TranslateUpdate0116(const TranslationCall& call);
[[nodiscard]] Status TranslateUpdate0117(const TranslationCall& call);

// What each adds at most (translation.h): a row per identifier the live
// old table holds, which the identifier table's rebuild (and 0107's of
// bcclaim) then indexes.
[[nodiscard]] Status BoundUpdate0107(const GrowthCall& call, std::vector<TableGrowth>* growth);
[[nodiscard]] Status BoundUpdate0115(const GrowthCall& call, std::vector<TableGrowth>* growth);
[[nodiscard]] Status BoundUpdate0116(const GrowthCall& call, std::vector<TableGrowth>* growth);
[[nodiscard]] Status BoundUpdate0117(const GrowthCall& call, std::vector<TableGrowth>* growth);

// An opened claim identifier table with its seven fields located.
struct IdentifierTable {
  explicit IdentifierTable(TranslationTable& t) : table(t) {}
  // Requires the seven fields; not OK when one is missing.
  [[nodiscard]] Status Locate();
  // Appends one row. The claim number comes from the claim text (throws
  // ClaimTextNotANumber when it is not an integer).
  [[nodiscard]] Status Append(std::string_view claim_text, const char* party, long seq_b,
                              long seq_c, const std::string& id, const std::string& qualifier);

  TranslationTable& table;
  engine::FIELD4* claim = nullptr;    // ID_CLAIM
  engine::FIELD4* type = nullptr;     // ID_TYPE
  engine::FIELD4* seq_a = nullptr;    // ID_SEQA
  engine::FIELD4* seq_b = nullptr;    // ID_SEQB
  engine::FIELD4* seq_c = nullptr;    // ID_SEQC
  engine::FIELD4* id = nullptr;       // ID_ID
  engine::FIELD4* id_type = nullptr;  // ID_IDTP
};

// The claim-level rows of one party from the current old-structure record:
// the tax id (when it and its type are given; qualifier "34" for type "S",
// else "24") with sequence 1, then the provider number with its own
// qualifier and the next sequence. Tax id, tax id type and qualifier may be
// null (read as empty); the provider number field must be there.
[[nodiscard]] Status AppendClaimPartyIds(IdentifierTable& ids, std::string_view claim_text,
                                         const char* party, engine::FIELD4* tax_id,
                                         engine::FIELD4* tax_id_type,
                                         engine::FIELD4* provider_number,
                                         engine::FIELD4* number_qualifier);

// The line-level rows of one party: the first and the second identifier with
// their qualifiers (each field may be null, read as empty). When both are
// given and neither has a qualifier, one of UPIN shape gets "1G"; then "S"
// becomes "34" and any other one-character qualifier "24".
[[nodiscard]] Status AppendLinePartyIds(IdentifierTable& ids, std::string_view claim_text,
                                        long line, const char* party, engine::FIELD4* first_id,
                                        engine::FIELD4* first_qualifier, engine::FIELD4* second_id,
                                        engine::FIELD4* second_qualifier);

// Six characters: one to three capitals A-Z followed by digits 0-9.
bool IsUpinFormat(std::string_view text);

}  // namespace morv::translations
