// The text form of a revenue charge in the charge dump, independent of the
// machine's locale: "." as decimal separator, no thousands separator, at most
// 15 significant digits, no trailing zeros, no point for whole values
// (125.5, 1000, -12.25); scientific notation ("1E20", "1E-6", "-2.5E-7")
// when more than 15 digits stand before the point or the magnitude is below
// 0.00001.
#pragma once

#include <string>
#include <string_view>

namespace morv {

std::string FormatCharge(double value);

// The number in text (surrounding blanks allowed, optional sign, digits with
// an optional "." fraction, optional exponent); 0 when the text is not such a
// number or is out of the double range.
double ParseCharge(std::string_view text);

// text without the characters of code 32 or less at both ends.
std::string_view TrimControls(std::string_view text);

}  // namespace morv
