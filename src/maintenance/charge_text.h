// The text form of a revenue charge in the charge dump, independent of the
// machine's locale: "." as decimal separator, no thousands separator, at most
// 15 significant digits, no trailing zeros, no point for whole values
// (125.5, 1000, -12.25); scientific notation ("1E20", "1E-6", "-2.5E-7")
// when more than 15 digits stand before the point or the magnitude is below
// 0.00001.
#pragma once

#include <string>
#include <string_view>

#include "platform/status.h"

namespace morv {

std::string FormatCharge(double value);

// text without the characters of code 32 or less at both ends.
std::string_view TrimControls(std::string_view text);

// The charge fields of revcode as a dump line must fit them.
struct ChargeFields {
  size_t code_width = 4;       // REV_CODE
  unsigned charge_width = 10;  // REV_CHGS
  int charge_decimals = 2;
};

// One line of the dump as the restore reads it.
struct ChargeLine {
  std::string code;  // code_width characters, as the field holds them
  bool negative = false;
  std::string whole;     // digits before the point, without leading zeros
  std::string fraction;  // digits after it, without trailing zeros
  bool zero() const { return whole.empty() && fraction.empty(); }
};

// Reads a dump line strictly: exactly code_width characters of code 32 or
// more, "|", and a charge of an optional sign, digits and at most one "."
// (nothing else: no blank, thousands separator, currency sign, exponent or
// other notation). Corrupt saying what is wrong with the line. `first`
// marks the dump's first line, where a byte-order mark is named as such.
[[nodiscard]] Status ParseChargeLine(std::string_view line, const ChargeFields& fields, bool first,
                                     ChargeLine* out);

// The charge as REV_CHGS stores it (right-aligned, with the field's
// decimals): exact, or InvalidArgument saying why when it has more decimals
// than the field (it would be rounded) or does not fit its width.
[[nodiscard]] Status StoredCharge(const ChargeLine& line, const ChargeFields& fields,
                                  std::string* stored);

// The charge text the backup writes for a stored REV_CHGS text: the number
// without blanks, trailing zeros of the fraction or a point for a whole
// value ("  125.50" -> "125.5", "1000.00" -> "1000"); empty when the text
// is not a plain number.
std::string ChargeTextOfField(std::string_view field_text);

}  // namespace morv
