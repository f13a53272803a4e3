// CopyShort: memcpy for the short copies the engine makes per record (keys,
// index entries, record bytes to and from a file's window, field values),
// done inline; FillShort the same for memset (the blanks that pad a field).
// In the 32-bit DLL a memcpy or memset whose size is not known when
// compiling is a call into the C runtime, which costs more than copying a
// key; copies longer than 256 bytes still go to memcpy. Copied ranges must
// not overlap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace morv::xbase {

inline void CopyShort(void* to, const void* from, size_t n) {
  auto* d = static_cast<uint8_t*>(to);
  const auto* s = static_cast<const uint8_t*>(from);
  if (n > 256) {
    std::memcpy(d, s, n);
  } else if (n >= 8) {
    // 8-byte steps, the last one ending at n (it may go over bytes the
    // one before it copied). The empty asm keeps the compiler from turning
    // the loop back into a memcpy call.
    uint64_t w;
    for (size_t i = 0; i + 8 < n; i += 8) {
      std::memcpy(&w, s + i, 8);
      std::memcpy(d + i, &w, 8);
      __asm__("" : "+r"(i));
    }
    std::memcpy(&w, s + n - 8, 8);
    std::memcpy(d + n - 8, &w, 8);
  } else if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, s, 4);
    std::memcpy(&b, s + n - 4, 4);
    std::memcpy(d, &a, 4);
    std::memcpy(d + n - 4, &b, 4);
  } else if (n >= 2) {
    uint16_t a, b;
    std::memcpy(&a, s, 2);
    std::memcpy(&b, s + n - 2, 2);
    std::memcpy(d, &a, 2);
    std::memcpy(d + n - 2, &b, 2);
  } else if (n == 1) {
    *d = *s;
  }
}

inline void FillShort(void* to, uint8_t byte, size_t n) {
  auto* d = static_cast<uint8_t*>(to);
  if (n >= 8) {
    const uint64_t w = 0x0101010101010101ull * byte;
    for (size_t i = 0; i + 8 < n; i += 8) {
      std::memcpy(d + i, &w, 8);
      __asm__("" : "+r"(i));
    }
    std::memcpy(d + n - 8, &w, 8);
  } else {
    for (size_t i = 0; i < n; ++i) {
      d[i] = byte;
      __asm__("" : "+r"(i));
    }
  }
}

}  // namespace morv::xbase
