// Field values as the record stores them (ASCII text of a fixed width), and
// the conversions between field types used by field assignment. Pure
// functions on byte ranges; number text never depends on the C locale.
//
// Conversions (target <- source), see also src/xbase/README.md:
//  - same type, width and decimals: the bytes are copied unchanged;
//  - C <- C: text cut or blank-padded; C <- N/F: the number without its
//    leading blanks, left-aligned, '*' when it does not fit; C <- D: the
//    8 characters YYYYMMDD; C <- L: the letter;
//  - N/F <- N/F or C: the value (blank stays blank; text that is not a
//    number gives blank) right-aligned with the target's decimals, '*' when
//    it does not fit; N/F <- D or L: blank;
//  - D <- D: the 8 characters; D <- C: the text when it is 8 digits, else
//    blank; D <- N/F/L: blank;
//  - L <- L: the letter; L <- C: 'T' for a first letter T t Y y, 'F' for
//    F f N n, else blank; L <- N/F/D: blank;
//  - other type letters behave as C. Memo fields are handled by the caller.
#pragma once

#include <cstdint>
#include <string_view>

#include "xbase/record.h"

namespace morv::xbase {

// Writes value right-aligned in width characters with decimals digits after
// the point; fills the width with '*' when it does not fit (or is not a
// finite number).
void FormatNumber(double value, int width, int decimals, char* out);
// Parses the number in text (blanks around it allowed). False, with 0, when
// the text is blank or does not begin with a number.
bool ParseNumber(std::string_view text, double* value);
// Copies text into the field, cut or blank-padded to its width.
void AssignText(const FieldInfo& field, uint8_t* record, std::string_view text);
// Stores a number in a field by its type (N/F: FormatNumber; C and others:
// the number text left-aligned; D and L: unchanged and false).
bool AssignNumber(const FieldInfo& field, uint8_t* record, double value);
// Copies the value of source (in from_record) into target (in to_record),
// converting by the field types as in the table above.
void ConvertField(const FieldInfo& target, uint8_t* to_record, const FieldInfo& source,
                  const uint8_t* from_record);
// Whether ConvertField keeps the value of source: false when the target
// would hold '*' in its place, a blank for a value that is not blank, part
// of a text, or less of a number text than the whole ("12A", "1E5"). A
// number rounded to the target's fewer decimals is kept: rounding is the
// conversion's rule. Memo targets are not judged here (they keep any text).
bool ConversionKeepsValue(const FieldInfo& target, const FieldInfo& source,
                          const uint8_t* from_record);
// ConvertField, telling whether it kept the value (as ConversionKeepsValue):
// the conversion is made once, then judged.
bool ConvertFieldKeeping(const FieldInfo& target, uint8_t* to_record, const FieldInfo& source,
                         const uint8_t* from_record);
// False when no value of source can fail ConversionKeepsValue (a field
// widened, a number given more room and as many decimals or more), so a
// bulk copy tests only the pairs that can lose a value.
bool ConversionCanLoseValue(const FieldInfo& target, const FieldInfo& source);
// Number texts: true when c is a blank of a field (space or NUL).
inline bool IsBlank(char c) { return c == ' ' || c == '\0'; }
std::string_view Trim(std::string_view s);

}  // namespace morv::xbase
