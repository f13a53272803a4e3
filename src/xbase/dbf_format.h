// The .dbf data file layout (dBASE III and IV), and the decoding of its
// header into a Schema. Every check of the header is made here, so a table
// that passes DecodeDbfHeader can be read by record number without any read
// outside the file.
//
// File header, 32 bytes (integers little-endian):
//
//   OFFSET SIZE DESCRIPTION
//        0    1 version byte: 0x03 no memo; 0x83 dBASE III memo; 0x8B dBASE IV
//               memo (also read: 0x8E 0x7B 0xCB 0x84 with a dBASE IV memo,
//               0x43 0x63)
//        1    3 date of last update: year - 1900, month, day (binary)
//        4    4 number of records, deleted ones included
//        8    2 header length = offset of record 1 (authoritative: seek to it)
//       10    2 record length = 1 (deletion flag) + sum of the field lengths
//       12    2 reserved, zero
//       14    1 incomplete-transaction flag (carried through)
//       15    1 encryption flag: 1 = encrypted (refused)
//       16   12 reserved (multi-user), zero
//       28    1 production index flag: 1 = a .mdx of the base name belongs to it
//       29    1 language driver byte (carried through unchanged)
//       30    2 reserved, zero
//
// Field descriptors, 32 bytes each from offset 32, ended by 0x0D:
//
//   OFFSET SIZE DESCRIPTION
//        0   11 name, ASCII, NUL-padded (10 significant characters)
//       11    1 type: C N F D L M (other letters are read as text)
//       12    4 reserved (garbage in some files; ignored)
//       16    1 length in bytes
//       17    1 decimals (N and F)
//       18   13 reserved
//       31    1 production index flag of the field (a tag on exactly it)
//
// Records follow at the header length, record length bytes each: byte 0 is
// ' ' (live) or '*' (deleted), then the fields as ASCII text. One 0x1A ends
// the file; readers trust the record count, not the marker.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/coding.h"
#include "platform/status.h"
#include "xbase/record.h"

namespace morv::xbase {

inline constexpr size_t kDbfHeaderSize = 32;
inline constexpr size_t kDbfDescriptorSize = 32;
inline constexpr uint8_t kDbfHeaderEnd = 0x0D;
inline constexpr uint8_t kDbfFileEnd = 0x1A;
inline constexpr uint8_t kDbfLive = ' ';
inline constexpr uint8_t kDbfDeleted = '*';
inline constexpr size_t kMaxFields = 255;
inline constexpr uint32_t kMaxCreateRecordLength = 4000;

inline constexpr uint8_t kDbfVersionNoMemo = 0x03;
inline constexpr uint8_t kDbfVersionMemo3 = 0x83;
inline constexpr uint8_t kDbfVersionMemo4 = 0x8B;

// Header offsets.
inline constexpr size_t kDbfOffVersion = 0;
inline constexpr size_t kDbfOffDate = 1;
inline constexpr size_t kDbfOffRecordCount = 4;
inline constexpr size_t kDbfOffHeaderLength = 8;
inline constexpr size_t kDbfOffRecordLength = 10;
inline constexpr size_t kDbfOffEncrypted = 15;
inline constexpr size_t kDbfOffProductionIndex = 28;
inline constexpr size_t kDbfOffLanguage = 29;
// Descriptor offsets.
inline constexpr size_t kFieldOffType = 11;
inline constexpr size_t kFieldOffLength = 16;
inline constexpr size_t kFieldOffDecimals = 17;
inline constexpr size_t kFieldOffIndexFlag = 31;

enum class MemoKind { kNone, kDbase3, kDbase4 };

struct DbfHeader {
  uint8_t version = kDbfVersionNoMemo;
  int year = 0, month = 0, day = 0;  // last update, year in full
  uint32_t record_count = 0;
  // The count as the header states it; differs from record_count only when
  // a damaged header was accepted with accept_short.
  uint32_t declared_record_count = 0;
  uint16_t header_length = 0;
  uint16_t record_length = 0;
  bool production_index = false;
  uint8_t language = 0;
  MemoKind memo = MemoKind::kNone;         // which .dbt layout goes with the table
  std::vector<uint8_t> field_index_flags;  // byte 31 of each descriptor
};

// Decodes and checks the 32-byte header and the descriptor area (the first
// header_length bytes of the file, passed whole). file_size is the file's
// length; path names the file in messages. With accept_short a record
// count past the end of the file is taken down to the whole records the
// file holds instead of being refused.
Status DecodeDbfHeader(const std::string& path, const uint8_t* bytes, size_t n, uint64_t file_size,
                       DbfHeader* header, Schema* schema, bool accept_short = false);

// The memo layout the version byte announces; Unsupported for a version
// byte this engine does not read.
Status MemoKindOfVersion(const std::string& path, uint8_t version, MemoKind* kind);

// Encodes a header and descriptors (header_length bytes, ending in 0x0D).
std::vector<uint8_t> EncodeDbfHeader(const DbfHeader& header, const Schema& schema);

// The counts at the start of a header, read and written without any check:
// for callers that must look at a header the full decoder would refuse (the
// header repair, record counts shown while an update runs). The record
// count needs the first 8 bytes of the file, the two lengths the first 12.
inline uint32_t DbfRecordCount(const uint8_t* header) {
  return DecodeFixed32(header + kDbfOffRecordCount);
}
inline uint16_t DbfHeaderLength(const uint8_t* header) {
  return DecodeFixed16(header + kDbfOffHeaderLength);
}
inline uint16_t DbfRecordLength(const uint8_t* header) {
  return DecodeFixed16(header + kDbfOffRecordLength);
}
inline void PutDbfRecordCount(uint8_t* header, uint32_t record_count) {
  EncodeFixed32(header + kDbfOffRecordCount, record_count);
}

// Rewrites the record count and update date of an encoded 32-byte header.
void PutDbfCountAndDate(uint8_t* header32, uint32_t record_count, int year, int month, int day);

}  // namespace morv::xbase
