// The library's own number and date conventions. They are fixed when the
// library is loaded and do not follow the machine's regional settings or the
// C locale: code that writes or reads numbers as text uses these values with
// std::to_chars / std::from_chars or hand-written conversions, never
// printf-family or iostream formatting, which follow the locale.
#pragma once

#include <string>

namespace morv {

struct FormatSettings {
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
  char DateSeparator = '/';
  std::string ShortDateFormat = "MM/dd/yyyy";
  std::string CurrencyString = "$";
  int CurrencyFormat = 0;  // "$1"
  int NegCurrFormat = 0;   // "($1)"
  int CurrencyDecimals = 2;
};

// The conventions in force (the fixed ones, also before the load hook ran).
const FormatSettings& LibraryFormatSettings();

// Called when the library is loaded: puts the fixed conventions in force.
void FixLibraryFormatSettings();

}  // namespace morv
