/*
 * Converts the header of a .dbf file between its bytes and the DbfHeader and Schema pair. Decoding
 * checks the version first, then the lengths, then walks the descriptors to build the field
 * offsets, and last compares the record count with the file size. Encoding makes no such checks
 * and relies on a schema that was decoded or checked before. Both directions keep the per-field
 * index flags in step with the fields by position.
 */
#include "xbase/dbf_format.h"

#include <cstdio>
#include <cstring>

#include "platform/ascii.h"
#include "platform/coding.h"

namespace morv::xbase {
namespace {

std::string Hex(uint8_t b) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", b);
  return buf;
}

}  // namespace

Status MemoKindOfVersion(const std::string& path, uint8_t version, MemoKind* kind) {
  switch (version) {
    case 0x03:
    case 0x43:
    case 0x63:
      *kind = MemoKind::kNone;
      return Status::OK();
    case 0x83:
      *kind = MemoKind::kDbase3;
      return Status::OK();
    case 0x8B:
    case 0x8E:
    // Perl's XBase writes 0x84 for a dBASE IV table with memo (the format
    // level 4 with the memo bit), with a .dbt in the dBASE IV layout.
    case 0x84:
    case 0x7B:
    case 0xCB:
      *kind = MemoKind::kDbase4;
      return Status::OK();
    default:
      return Status::Unsupported(
          path, "version byte " + Hex(version) +
                    " is not a dBASE III or dBASE IV table (e.g. dBASE 7 or FoxPro)");
  }
}

// Header and schema are assigned only at the very end, so a failed decode leaves the caller's
// objects unchanged. A caller has to learn the header length from the first 12 bytes before it can
// pass the whole header.
Status DecodeDbfHeader(const std::string& path, const uint8_t* bytes, size_t n, uint64_t file_size,
                       DbfHeader* header, Schema* schema, bool accept_short) {
  if (file_size == 0) return Status::Corrupt(path, "empty file (0 bytes), no table header");
  if (n < kDbfHeaderSize || file_size < kDbfHeaderSize) {
    return Status::Corrupt(path, "file of " + std::to_string(file_size) +
                                     " bytes is shorter than a table header (32 bytes)");
  }
  DbfHeader h;
  h.version = bytes[kDbfOffVersion];
  MORV_RETURN_IF_ERROR(MemoKindOfVersion(path, h.version, &h.memo));
  if (bytes[kDbfOffEncrypted] == 1) {
    return Status::Unsupported(path, "table is encrypted (header byte 15 = 1)");
  }
  // The year is one byte counted from 1900, so 124 means 2024. The date is not checked for range.
  h.year = 1900 + bytes[kDbfOffDate];
  h.month = bytes[kDbfOffDate + 1];
  h.day = bytes[kDbfOffDate + 2];
  h.record_count = DbfRecordCount(bytes);
  h.header_length = DbfHeaderLength(bytes);
  h.record_length = DbfRecordLength(bytes);
  h.production_index = bytes[kDbfOffProductionIndex] == 1;
  h.language = bytes[kDbfOffLanguage];

  // 33 bytes is the least that holds the fixed part and the 0x0D; a header with no descriptors
  // gets past this and is refused after the loop.
  if (h.header_length < kDbfHeaderSize + 1) {
    return Status::Corrupt(
        path, "header length " + std::to_string(h.header_length) + " is too small for any field");
  }
  // This comes before the test against n because a length beyond the file is damage in the file,
  // while a short buffer is a mistake of the caller. It also keeps file_size - header_length below
  // from wrapping around.
  if (h.header_length > file_size) {
    return Status::Corrupt(path, "header length " + std::to_string(h.header_length) +
                                     " is beyond the end of the file (" +
                                     std::to_string(file_size) + " bytes)");
  }
  if (n < h.header_length) {
    return Status::Internal(path, "header bytes not passed whole");
  }

  Schema s;
  uint32_t offset = 1;
  size_t pos = kDbfHeaderSize;
  bool ended = false;
  while (pos < h.header_length) {
    // The end mark is looked for before the room for a descriptor. With two fields it sits at byte
    // 96 of a 97-byte header, where a further 32 bytes would not fit. Bytes between the mark and
    // the header length are ignored.
    if (bytes[pos] == kDbfHeaderEnd) {
      ended = true;
      break;
    }
    if (pos + kDbfDescriptorSize > h.header_length) {
      return Status::Corrupt(path, "field descriptor " + std::to_string(s.fields.size() + 1) +
                                       " runs past the header length " +
                                       std::to_string(h.header_length));
    }
    if (s.fields.size() == kMaxFields) {
      return Status::Corrupt(path, "more than 255 field descriptors");
    }
    const uint8_t* d = bytes + pos;
    FieldInfo f;
    // Stops at the first NUL or after all 11 bytes, so an unterminated name does not run into the
    // type byte.
    for (size_t i = 0; i < 11 && d[i] != 0; ++i) {
      f.name.push_back(platform::AsciiUpper(static_cast<char>(d[i])));
    }
    while (!f.name.empty() && f.name.back() == ' ') f.name.pop_back();
    const char letter = platform::AsciiUpper(static_cast<char>(d[kFieldOffType]));
    f.type = FieldTypeOf(letter);
    if (f.type == FieldType::kOther) f.other_letter = letter;
    f.length = d[kFieldOffLength];
    f.decimals = d[kFieldOffDecimals];
    if (f.name.empty()) {
      return Status::Corrupt(path, "field " + std::to_string(s.fields.size() + 1) + " has no name");
    }
    if (f.length == 0) {
      return Status::Corrupt(path, "field " + f.name + " has length 0");
    }
    f.offset = offset;
    offset += f.length;
    // One flag is pushed for each field, so index i here belongs to fields[i]; EncodeDbfHeader
    // relies on that.
    h.field_index_flags.push_back(d[kFieldOffIndexFlag]);
    s.fields.push_back(std::move(f));
    pos += kDbfDescriptorSize;
  }
  if (!ended) {
    return Status::Corrupt(path, "no 0x0D end of the field descriptors within the header length " +
                                     std::to_string(h.header_length));
  }
  if (s.fields.empty()) return Status::Corrupt(path, "table has no fields");
  // Offsets come from summing the field lengths while records are stepped by the stated record
  // length, so the two must agree or fields would be read from the wrong bytes.
  if (offset != h.record_length) {
    return Status::Corrupt(path, "record length " + std::to_string(h.record_length) +
                                     " disagrees with the fields (1 + their lengths = " +
                                     std::to_string(offset) + ")");
  }
  s.record_length = offset;
  // Computed in 64 bits, as a 32-bit count times the record length can exceed 32 bits. The 0x1A
  // end marker is not counted, so a file without it still passes.
  uint64_t need = static_cast<uint64_t>(h.header_length) +
                  static_cast<uint64_t>(h.record_count) * h.record_length;
  h.declared_record_count = h.record_count;
  if (need > file_size && accept_short) {
    // Rounds down to whole records: a 97-byte header, 19-byte records and a 1000-byte file give
    // 903 / 19 = 47, whatever the header states. The divisor is at least 2, since one field of
    // nonzero length is certain by now.
    h.record_count = static_cast<uint32_t>((file_size - h.header_length) / h.record_length);
  } else if (need > file_size) {
    return Status::Corrupt(
        path,
        "header says " + std::to_string(h.record_count) + " records but the file holds only " +
            std::to_string((file_size - h.header_length) / h.record_length) + " whole records");
  }
  *header = std::move(h);
  // The alias is not part of the header, so the caller's own is carried over the replacement of
  // the schema.
  std::string alias = schema->alias;
  *schema = std::move(s);
  schema->alias = alias;
  return Status::OK();
}

std::vector<uint8_t> EncodeDbfHeader(const DbfHeader& header, const Schema& schema) {
  size_t hlen = kDbfHeaderSize + kDbfDescriptorSize * schema.fields.size() + 1;
  // A longer header length from a decoded table is kept, so its records stay at the same offset;
  // the extra bytes after the end mark are zero.
  if (header.header_length > hlen) hlen = header.header_length;
  std::vector<uint8_t> out(hlen, 0);
  out[kDbfOffVersion] = header.version;
  PutDbfCountAndDate(out.data(), header.record_count, header.year, header.month, header.day);
  EncodeFixed16(out.data() + kDbfOffHeaderLength, static_cast<uint16_t>(hlen));
  EncodeFixed16(out.data() + kDbfOffRecordLength, static_cast<uint16_t>(schema.record_length));
  out[kDbfOffProductionIndex] = header.production_index ? 1 : 0;
  out[kDbfOffLanguage] = header.language;
  size_t pos = kDbfHeaderSize;
  for (size_t i = 0; i < schema.fields.size(); ++i) {
    const FieldInfo& f = schema.fields[i];
    uint8_t* d = out.data() + pos;
    // At most 10 bytes are copied into the zeroed buffer, so the eleventh stays NUL and ends the
    // name.
    std::memcpy(d, f.name.data(), f.name.size() < 10 ? f.name.size() : 10);
    d[kFieldOffType] = static_cast<uint8_t>(f.letter());
    d[kFieldOffLength] = f.length;
    d[kFieldOffDecimals] = f.decimals;
    // The flags may be fewer than the fields, as for a new table, which has none; the byte then
    // stays 0.
    if (i < header.field_index_flags.size()) d[kFieldOffIndexFlag] = header.field_index_flags[i];
    pos += kDbfDescriptorSize;
  }
  out[pos] = kDbfHeaderEnd;
  return out;
}

// Changes only bytes 1 to 7, so it can update a header in place. Years outside 1900 to 2155 are
// clamped to what one byte holds.
void PutDbfCountAndDate(uint8_t* h, uint32_t record_count, int year, int month, int day) {
  int y = year - 1900;
  if (y < 0) y = 0;
  if (y > 255) y = 255;
  h[kDbfOffDate] = static_cast<uint8_t>(y);
  h[kDbfOffDate + 1] = static_cast<uint8_t>(month);
  h[kDbfOffDate + 2] = static_cast<uint8_t>(day);
  PutDbfRecordCount(h, record_count);
}

}  // namespace morv::xbase
