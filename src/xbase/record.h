// What the parts of the engine share about a table's records: the field
// layout (Schema), a read-only view of one record's bytes (RecordView), and
// the observer through which a table tells its open indexes of every record
// change (RecordObserver). The .dbf code produces these; the expression
// evaluator and the .mdx code consume them, and never see the table itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"
#include "xbase/field_type.h"

namespace morv::xbase {

struct FieldInfo {
  std::string name;  // upper case, at most 10 characters
  FieldType type = FieldType::kCharacter;
  uint8_t length = 0;     // bytes in the record
  uint8_t decimals = 0;   // N and F
  uint32_t offset = 0;    // from the start of the record; byte 0 is the deletion flag
  char other_letter = 0;  // kOther: the descriptor's letter (upper case), kept as read

  // The descriptor's type letter.
  char letter() const { return type == FieldType::kOther ? other_letter : Traits(type).letter; }
};

struct Schema {
  std::string alias;  // the table's base name, upper case (for "ALIAS->FIELD")
  std::vector<FieldInfo> fields;
  uint32_t record_length = 0;  // 1 + the sum of the field lengths

  // The field of that name (letter case ignored), or null.
  const FieldInfo* Find(std::string_view name) const;
  int IndexOf(std::string_view name) const;  // -1 when missing
};

// One record as stored: record_length bytes, byte 0 ' ' (live) or '*'
// (deleted). Valid only as long as the call that hands it out.
struct RecordView {
  const Schema* schema = nullptr;
  const uint8_t* bytes = nullptr;
  uint32_t recno = 0;  // 1-based
  bool deleted() const { return bytes[0] == '*'; }
  std::string_view field(const FieldInfo& f) const {
    return std::string_view(reinterpret_cast<const char*>(bytes) + f.offset, f.length);
  }
};

// Told of every change a table makes to its records, before the change is
// reported as done to the caller. A failed Status makes the table operation
// fail (the record bytes may already be written; the index is then to be
// rebuilt); the other observers are told all the same.
class RecordObserver {
 public:
  virtual ~RecordObserver() = default;
  // A record was appended (record number = old count + 1).
  virtual Status OnAppend(const RecordView& record) = 0;
  // A record's bytes changed (field values or the deletion flag).
  virtual Status OnChange(const RecordView& before, const RecordView& after) = 0;
  // Records were removed and renumbered (pack), or the table was rewritten:
  // everything the observer holds about record numbers is void.
  virtual Status OnRenumbered() = 0;
};

// Streams every record of a table in record-number order (deleted ones
// included), for index rebuilds and checks. The callback's failure stops the
// scan and is returned.
class RecordSource {
 public:
  virtual ~RecordSource() = default;
  virtual const Schema& schema() const = 0;
  virtual uint32_t record_count() const = 0;
  virtual Status ForEachRecord(const std::function<Status(const RecordView&)>& visit) = 0;
};

}  // namespace morv::xbase
