// CreateTable: a new empty dBASE IV table (version 0x03, or 0x8B with a
// dBASE IV .dbt of 512-byte blocks when a field is a memo).
#include "xbase/create.h"

#include <set>

#include "platform/ascii.h"
#include "xbase/dbf_format.h"
#include "xbase/memo_file.h"
#include "xbase/table.h"

namespace morv::xbase {
namespace {

// Turns one requested field into the FieldInfo that EncodeDbfHeader later writes. The output is
// filled only after every check has passed, so a refused field leaves it untouched; its offset is
// left to SchemaOf, which knows the fields before it.
Status CheckField(const std::string& path, FieldSpec field_spec, FieldInfo* out) {
  const std::string name = platform::AsciiUppercase(field_spec.name);
  // The emptiness test comes first so that name[0] is only looked at when there is one. The limit
  // of 10 matches what EncodeDbfHeader copies; a longer name would be cut there, after the
  // duplicate check had seen it whole.
  bool name_ok = !name.empty() && name.size() <= 10 && ((name[0] >= 'A' && name[0] <= 'Z'));
  for (char c : name) {
    name_ok &= (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }
  if (!name_ok) {
    return Status::InvalidArgument(path, "field name '" + field_spec.name +
                                             "' is not 1 to 10 letters, digits or '_' "
                                             "beginning with a letter");
  }
  const FieldType type = FieldTypeOf(field_spec.type);
  const FieldTypeTraits& traits = Traits(type);
  int len = field_spec.length, dec = 0;
  switch (type) {
    case FieldType::kCharacter:
      if (len < traits.min_length || len > traits.max_length) {
        return Status::InvalidArgument(path, "field " + name + ": C length must be 1 to 254");
      }
      break;
    case FieldType::kNumber:
    case FieldType::kFloat:
      dec = field_spec.decimals;
      if (len < traits.min_length || len > traits.max_length) {
        return Status::InvalidArgument(path, "field " + name + ": N/F length must be 1 to 20");
      }
      // Decimals also need room for the point and one digit before it: width 5 takes at most 3, as
      // in 9.999, and widths 1 and 2 take none.
      if (dec < 0 || (dec > 0 && dec > len - 2)) {
        return Status::InvalidArgument(path, "field " + name + ": " + std::to_string(dec) +
                                                 " decimals do not fit in width " +
                                                 std::to_string(len));
      }
      break;
    case FieldType::kDate:
    case FieldType::kLogical:
    case FieldType::kMemo:
      // The caller's length is overwritten rather than checked, and dec stays 0.
      len = traits.max_length;
      break;
    case FieldType::kOther:
      return Status::InvalidArgument(path, "field " + name + ": type '" +
                                               std::string(1, field_spec.type) +
                                               "' is not one of C N F D L M");
  }
  out->name = name;
  out->type = type;
  out->length = static_cast<uint8_t>(len);
  out->decimals = static_cast<uint8_t>(dec);
  return Status::OK();
}

// The schema of a new table with these fields, every field checked.
Status SchemaOf(const std::string& dbf_path, const std::vector<FieldSpec>& fields, Schema* schema) {
  // The schema must come in empty, since fields are appended to it; after an error it may hold the
  // fields accepted so far.
  if (fields.empty()) return Status::InvalidArgument(dbf_path, "a table needs at least one field");
  if (fields.size() > kMaxFields) {
    return Status::InvalidArgument(dbf_path, "more than 255 fields");
  }
  std::set<std::string> names;
  // Byte 0 of a record is the deletion flag, so the first field starts at 1. Fields of 10 and 8
  // bytes get offsets 1 and 11, and the record length is 19.
  uint32_t offset = 1;
  for (const FieldSpec& field_spec : fields) {
    FieldInfo f;
    MORV_RETURN_IF_ERROR(CheckField(dbf_path, field_spec, &f));
    // CheckField has already upper-cased the names, so two that differ only in case count as the
    // same.
    if (!names.insert(f.name).second) {
      return Status::InvalidArgument(dbf_path, "field " + f.name + " given twice");
    }
    f.offset = offset;
    offset += f.length;
    schema->fields.push_back(f);
  }
  // By now offset is the whole record length, deletion flag included, which leaves 3999 bytes for
  // the fields themselves.
  if (offset > kMaxCreateRecordLength) {
    return Status::InvalidArgument(
        dbf_path, "record length " + std::to_string(offset) + " exceeds 4000 bytes");
  }
  schema->record_length = offset;
  return Status::OK();
}

}  // namespace

Status CheckTableFields(const std::string& dbf_path, const std::vector<FieldSpec>& fields) {
  Schema schema;
  return SchemaOf(dbf_path, fields, &schema);
}

Status CreateTable(platform::Env& env, const std::string& dbf_path,
                   const std::vector<FieldSpec>& fields) {
  Schema schema;
  // Fields are checked before any file is touched, so a refused list leaves an existing table as
  // it was.
  MORV_RETURN_IF_ERROR(SchemaOf(dbf_path, fields, &schema));
  bool memo = false;
  for (const FieldInfo& f : schema.fields) memo |= f.type == FieldType::kMemo;

  DbfHeader h;
  h.version = memo ? kDbfVersionMemo4 : kDbfVersionNoMemo;
  platform::LocalTime now = env.Now();
  h.year = now.year;
  h.month = now.month;
  h.day = now.day;
  // The record count and header length in h are still 0, so the encoder works out the length
  // itself: 65 bytes for one field, 66 with the end marker.
  std::vector<uint8_t> bytes = EncodeDbfHeader(h, schema);
  bytes.push_back(kDbfFileEnd);

  // The memo file comes first; if it can't be made, the table file is never opened.
  if (memo) {
    MORV_RETURN_IF_ERROR(
        MemoFile::Create(env, MemoPathFor(dbf_path), MemoKind::kDbase4, AliasFor(dbf_path)));
  }
  std::unique_ptr<platform::File> f;
  MORV_RETURN_IF_ERROR(
      env.OpenFile(dbf_path, platform::OpenMode::kCreate, platform::Share::kAll, &f));
  // Close runs even when the write failed, and the write's error is the one reported.
  Status s = f->Write(0, bytes.data(), bytes.size());
  Status c = f->Close();
  return s.ok() ? c : s;
}

}  // namespace morv::xbase
