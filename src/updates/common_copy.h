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

// Appends every live record of directory `source` + table + ".dbf" to the
// table of the same name in `target`, then rebuilds the target's production
// index. OK when every record was copied, the index rebuilt and the target
// closed cleanly; otherwise the step, the file and the engine's error.
// Everything opened is closed on every path and the engine's error code is 0
// afterwards; FieldMapFull propagates after that cleanup.
[[nodiscard]] Status CopyCommonFields(engine::CODE4* c4, const std::string& source,
                                      const std::string& target, const std::string& table);

}  // namespace morv
