// Index key bytes of the three key types and their order.
//
//   C  the expression's text, padded with blanks (or cut) to the key length;
//      ordered byte by byte, unsigned.
//   N  12 bytes of decimal digits: byte 0 = 52 + E (E = digits before the
//      point), byte 1 = sign bit 7 | digit count << 2 | 1, bytes 2-11 the
//      digits two per byte, first in the high nibble. Ordered by value: the
//      digit count differs between writers and is not compared.
//   D  the Julian day number as a little-endian IEEE double (0 = empty
//      date); ordered as doubles.
//
// A descending tag stores the same bytes in the reverse order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace morv::xbase::mdx {

inline constexpr int kNumericKeyLength = 12;
inline constexpr int kDateKeyLength = 8;

// value as a 12-byte numeric key. digit_count, when > 0, is stored as the
// digit count instead of the number of significant digits (dBASE stores a
// bare N field's width there).
void EncodeNumeric(double value, int digit_count, uint8_t out[12]);
// The same from a decimal text such as a field's "  -12.25" (exact: no
// detour through a double). Blank or unreadable text encodes 0.
void EncodeNumericText(std::string_view text, int digit_count, uint8_t out[12]);
// The value of a numeric key (for display and tests; comparisons do not
// use it).
double DecodeNumeric(const uint8_t key[12]);
// "471", "-12.25": the key's digits as decimal text.
std::string NumericKeyText(const uint8_t key[12]);

void EncodeDate(double julian_day, uint8_t out[8]);
double DecodeDate(const uint8_t key[8]);

// Order of two stored keys of a tag's key type, ascending: < 0, 0, > 0.
int CompareKeys(char key_type, const uint8_t* a, const uint8_t* b, size_t length);

// A byte form of a key that sorts with memcmp in the key type's ascending
// order (same length as the key). Used by the external sort.
void SortableKey(char key_type, const uint8_t* key, size_t length, uint8_t* out);

}  // namespace morv::xbase::mdx
