// Filling an empty new-structure table from an old-structure one: fields are
// paired by name once, every record not marked deleted is appended in
// physical order, and the target's production index is rebuilt once at the
// end instead of being maintained record by record. Fields only in the
// target stay blank; fields only in the source are dropped.
#pragma once

#include <array>
#include <stdexcept>
#include <string>

#include "engine/engine.h"
#include "platform/status.h"
#include "xbase/field_type.h"

namespace morv {

inline constexpr int kFieldMapSize = 512;

struct FieldPair {
  engine::FIELD4* source = nullptr;  // null ends the map
  engine::FIELD4* target = nullptr;
  xbase::FieldType type = xbase::FieldType::kCharacter;  // the source field's
  // The conversion into the target's type, width or decimals can lose a
  // value (f4fieldCanLose): each record's value is tested before it is
  // assigned.
  bool checked = false;
};
using FieldMap = std::array<FieldPair, kFieldMapSize>;

// Raised when a source table has more common fields than the map holds; the
// update procedure reports it as its unexpected exception.
class FieldMapFull : public std::length_error {
 public:
  FieldMapFull() : std::length_error("field map full") {}
};

// Pairs each source field with the target field of the same name, in the
// source's field order. Throws FieldMapFull when a field remains after
// kFieldMapSize pairs.
void BuildFieldMap(engine::DATA4* source, engine::DATA4* target, FieldMap* map);

// "N(5,1)", "C(30)", "D": a field's type with its width (and decimals).
std::string FieldLayout(engine::FIELD4* field);

// Appends every live record of directory `source` + table + ".dbf" to the
// table of the same name in `target`, then rebuilds the target's production
// index. OK when every record was copied, the index rebuilt and the target
// closed cleanly; otherwise the step, the file and the engine's error. A
// value the target's field cannot hold (it would be written as "*", cut, or
// blanked) stops the copy before it is assigned; the cause names the record,
// the field, the value and the target's layout. Everything opened is closed
// on every path and the engine's error code is 0 afterwards; FieldMapFull
// propagates after that cleanup.
[[nodiscard]] Status CopyCommonFields(engine::CODE4* c4, const std::string& source,
                                      const std::string& target, const std::string& table);

// The test CopyCommonFields makes of every value, without copying: the first
// live record of source + table + ".dbf" with a value the field of the same
// name in target + table + ".dbf" cannot hold gives InvalidArgument whose
// message is the cause the copy would give ("record 17, field A_HGBRSLT
// holds 9999, which does not fit N(5,1)"). Tables whose field pairs cannot
// lose a value are not read past their headers. Opens no index; closes both
// tables and leaves the engine's error code at 0. A table that cannot be
// opened or read gives its error.
[[nodiscard]] Status CheckCommonFieldValues(engine::CODE4* c4, const std::string& source,
                                            const std::string& target, const std::string& table);

}  // namespace morv
