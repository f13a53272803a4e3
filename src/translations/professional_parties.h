// Update 0167: claim-level values that the old professional claim table
// `bsclaim` kept in fields of its own become rows of the side tables: the
// referring provider's name a "REFC" row of `bsrecnm`, the paperwork
// indicator, type and control number a "PWC" row of `bsrecrn` (codes
// translated), the provider number "C_CPPROV" a "FACC" row (claims with a
// facility) or a payer-level "MSCP" row of `bsrecid`. Rows a claim already
// has are not made again.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "translations/translation.h"

namespace morv::translations {

// The paperwork report type ("RE_PWRTC") of an attachment type
// ("C_DOCTYPE", trimmed); empty for a type without one (K, X, empty ...).
std::string PaperworkReportType(std::string_view doc_type);
// The paperwork transmission code ("RE_PWATC") of an attachment indicator
// ("C_DOCIND", trimmed); "AA" unless the indicator has a code of its own.
std::string PaperworkTransmission(std::string_view doc_indicator);
// The payer number of a payer sequence ("C_PAYER_S", trimmed): "01" to "03"
// give 1 to 3, anything else none.
std::optional<int> PayerNumber(std::string_view payer_sequence);

// The translation of one claim directory: old = BackupDirectory + entry,
// new = UpdateDirectory + entry.
[[nodiscard]] Status TranslateUpdate0167(const TranslationCall& call);

// What it adds at most (translation.h): of each live old claim, a name row
// when it has a referring provider's name, a paperwork row when its
// attachment type has a report type, an identifier row when it has a
// provider number and a facility or a payer number.
[[nodiscard]] Status BoundUpdate0167(const GrowthCall& call, std::vector<TableGrowth>* growth);

}  // namespace morv::translations
