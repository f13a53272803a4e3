// The submitter translation of update 0163: every live submitter gets the
// fixed electronic format values: ANSI X12 version "004010A1" in S_ANSIVER,
// S_ANSIV270 and S_ANSIV276, the same in S_ANSIVDN for submitters of type
// "1" only (blank for the others), and output setting "A" in S_OUTPUT.
#pragma once

#include "translations/translation.h"

namespace morv::translations {

// new_directory: the update directory with the new submit table.
[[nodiscard]] Status TranslateUpdate0163(const TranslationCall& call);

}  // namespace morv::translations
