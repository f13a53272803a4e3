// The field types of a .dbf field descriptor (its type letter, byte 11) and
// the one table of what the rest of the engine needs to know of each. Code
// that treats the types differently switches over FieldType without a
// default, so a type it misses is named by the compiler.
//
// A letter this engine does not know (dBASE 7 and FoxPro types, damaged
// descriptors) reads as kOther: its values are handled as text, and the
// letter itself is kept so the descriptor is written back as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace morv::xbase {

enum class FieldType : uint8_t { kCharacter, kNumber, kFloat, kDate, kLogical, kMemo, kOther };

struct FieldTypeTraits {
  FieldType type;
  char letter;  // the descriptor's letter; '\0' for kOther (the field keeps its own)
  // N and F: a right-aligned decimal text with the field's decimals.
  bool number;
  // C and unknown letters: values are stored, compared and converted as text.
  bool text;
  // The widths CreateTable accepts: D, L and M have one fixed width (min ==
  // max), which it sets whatever is asked; kOther is never created (max 0).
  uint8_t min_length;
  uint8_t max_length;
};

inline constexpr FieldTypeTraits kFieldTypeTraits[] = {
    {FieldType::kCharacter, 'C', false, true, 1, 254},
    {FieldType::kNumber, 'N', true, false, 1, 20},
    {FieldType::kFloat, 'F', true, false, 1, 20},
    {FieldType::kDate, 'D', false, false, 8, 8},
    {FieldType::kLogical, 'L', false, false, 1, 1},
    {FieldType::kMemo, 'M', false, false, 10, 10},
    {FieldType::kOther, '\0', false, true, 0, 0},
};

constexpr const FieldTypeTraits& Traits(FieldType type) {
  return kFieldTypeTraits[static_cast<size_t>(type)];
}

namespace field_type_internal {
constexpr bool TableInEnumOrder() {
  for (size_t i = 0; i < std::size(kFieldTypeTraits); ++i)
    if (static_cast<size_t>(kFieldTypeTraits[i].type) != i) return false;
  return std::size(kFieldTypeTraits) == static_cast<size_t>(FieldType::kOther) + 1;
}
static_assert(TableInEnumOrder(), "one row per FieldType, in the enum's order");
}  // namespace field_type_internal

// The type of a descriptor letter, either case; kOther for any other byte.
constexpr FieldType FieldTypeOf(char letter) {
  const char upper =
      letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
  for (const FieldTypeTraits& t : kFieldTypeTraits)
    if (t.letter != '\0' && t.letter == upper) return t.type;
  return FieldType::kOther;
}

constexpr bool IsNumberType(FieldType type) { return Traits(type).number; }
constexpr bool IsTextType(FieldType type) { return Traits(type).text; }

}  // namespace morv::xbase
