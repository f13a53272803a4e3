// MemTable: a table held in memory that serves the index code as a
// RecordSource.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "xbase/record.h"

namespace morv::indextest {

// A table in memory: records as bytes (deletion flag first).
class MemTable : public xbase::RecordSource {
 public:
  xbase::Schema schema_;
  std::vector<std::string> rows;

  struct Field {
    std::string name;
    char type;  // the descriptor's letter
    uint8_t length;
    uint8_t decimals;
  };
  explicit MemTable(const std::vector<Field>& fields, std::string alias = "T") {
    schema_.alias = alias;
    uint32_t off = 1;
    for (const Field& given : fields) {
      xbase::FieldInfo f;
      f.name = given.name;
      f.type = xbase::FieldTypeOf(given.type);
      if (f.type == xbase::FieldType::kOther) f.other_letter = given.type;
      f.length = given.length;
      f.decimals = given.decimals;
      f.offset = off;
      off += f.length;
      schema_.fields.push_back(f);
    }
    schema_.record_length = off;
  }
  // Values in field order, each padded (C, D, L: left aligned; N: right).
  std::string Make(const std::vector<std::string>& values, bool deleted = false) const {
    std::string r(schema_.record_length, ' ');
    r[0] = deleted ? '*' : ' ';
    for (size_t i = 0; i < values.size() && i < schema_.fields.size(); ++i) {
      const auto& f = schema_.fields[i];
      std::string v = values[i].substr(0, f.length);
      if (xbase::IsNumberType(f.type)) v = std::string(f.length - v.size(), ' ') + v;
      r.replace(f.offset, v.size(), v);
    }
    return r;
  }
  uint32_t Append(const std::vector<std::string>& values, bool deleted = false) {
    rows.push_back(Make(values, deleted));
    return static_cast<uint32_t>(rows.size());
  }
  xbase::RecordView View(uint32_t recno) const {
    return xbase::RecordView{&schema_, reinterpret_cast<const uint8_t*>(rows[recno - 1].data()),
                             recno};
  }
  const xbase::Schema& schema() const override { return schema_; }
  uint32_t record_count() const override { return static_cast<uint32_t>(rows.size()); }
  Status ForEachRecord(const std::function<Status(const xbase::RecordView&)>& visit) override {
    for (uint32_t i = 1; i <= rows.size(); ++i) MORV_RETURN_IF_ERROR(visit(View(i)));
    return Status::OK();
  }
};

}  // namespace morv::indextest
