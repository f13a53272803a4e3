// The patient and provider translations of updates 0121 and 0147, on single
// reference tables in the update directory.
//
// 0121: the new patient structure has PT_CBSA in place of PT_MSA; a patient
// whose PT_CBSA is blank after the common field copy gets the PT_MSA of the
// live table (still in the old structure), found through its "BY_PCN" tag
// by the PT_PCN value as stored.
// 0147: the new provider flag P_POAREQD is set to "Y" for the providers of
// line of business "MCA" whose number has the provider number shape, in
// P_ID (with an empty or "1C" qualifier) or in P_ANSIID1 / P_ANSIID2 (with
// qualifier "1C"). It is never cleared.
#pragma once

#include <string_view>

#include "translations/translation.h"

namespace morv::translations {

// old_directory: the live data directory; new_directory: the update directory.
[[nodiscard]] Status TranslateUpdate0121(const TranslationCall& call);
// new_directory and table ("bcprov").
[[nodiscard]] Status TranslateUpdate0147(const TranslationCall& call);

// Six characters, the third the digit 0 and the last three digits.
bool HasProviderNumberShape(std::string_view text);

}  // namespace morv::translations
