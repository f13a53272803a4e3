// Fixed-width little-endian integers in on-disk bytes. Every file format we
// read or write (.dbf, .dbt, .mdx, the version resource of an executable) is
// decoded by hand through these, never through packed structs, so the
// 32-bit DLL and the 64-bit tests read the same bytes the same way on any
// host byte order.
#pragma once

#include <cstdint>

namespace morv {

inline void EncodeFixed16(uint8_t* dst, uint16_t value) {
  dst[0] = static_cast<uint8_t>(value);
  dst[1] = static_cast<uint8_t>(value >> 8);
}

inline void EncodeFixed32(uint8_t* dst, uint32_t value) {
  dst[0] = static_cast<uint8_t>(value);
  dst[1] = static_cast<uint8_t>(value >> 8);
  dst[2] = static_cast<uint8_t>(value >> 16);
  dst[3] = static_cast<uint8_t>(value >> 24);
}

inline uint16_t DecodeFixed16(const uint8_t* ptr) {
  return static_cast<uint16_t>(static_cast<uint16_t>(ptr[0]) |
                               (static_cast<uint16_t>(ptr[1]) << 8));
}

inline uint32_t DecodeFixed32(const uint8_t* ptr) {
  return static_cast<uint32_t>(ptr[0]) | (static_cast<uint32_t>(ptr[1]) << 8) |
         (static_cast<uint32_t>(ptr[2]) << 16) | (static_cast<uint32_t>(ptr[3]) << 24);
}

}  // namespace morv
