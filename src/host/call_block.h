// THostCallBlock: the parameter block the host passes to every export, laid
// out by the host. The library reads it and writes only into the host's
// variable table, through SetHostVariable.
//
// Layout as the 32-bit host lays it out (little-endian, 32-bit pointers):
//
//   OFFSET SIZE FIELD
//        0   12 (host's, not read)
//       12    4 NameWidth      bytes per slot of the name array
//       16    4 ValueWidth     bytes per slot of the value array
//       20    4 VariableCount  slots 0 .. VariableCount-1 are in use
//       24    4 Names          slot i at Names + i*NameWidth, zero-terminated
//       28    4 Values         slot i at Values + i*ValueWidth, zero-terminated
//       32    8 (host's, not read)
//       40    4 ParameterText  zero-terminated; may be null
//
// The struct mirrors the host's memory, so it uses natural alignment, which
// gives exactly these offsets where pointers are 32 bits wide (the DLL); a
// native build keeps its own pointer width and so its own offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace morv {

struct THostCallBlock {
  uint8_t HostReserved0[12];
  int32_t NameWidth;
  int32_t ValueWidth;
  int32_t VariableCount;
  char* Names;
  char* Values;
  uint8_t HostReserved32[8];
  const char* ParameterText;
};

static_assert(sizeof(void*) != 4 || (offsetof(THostCallBlock, NameWidth) == 12 &&
                                     offsetof(THostCallBlock, ValueWidth) == 16 &&
                                     offsetof(THostCallBlock, VariableCount) == 20 &&
                                     offsetof(THostCallBlock, Names) == 24 &&
                                     offsetof(THostCallBlock, Values) == 28 &&
                                     offsetof(THostCallBlock, ParameterText) == 40),
              "THostCallBlock must match the 32-bit host's layout");

// Stores value as the host variable `name` (given without the percent signs
// the host stores around it): overwrites the value of the first slot in use
// whose name is exactly "%name%", else appends a slot at VariableCount and
// increments it. Appending assumes the host's arrays have room for one more
// slot; the block gives no capacity to check.
//
// Never writes outside a slot: a value longer than ValueWidth - 1 is cut to
// fit with its terminating zero; a key that does not fit NameWidth with its
// zero is not written at all (nor its value); a null block or array, a
// width <= 0 or a negative count leaves the block untouched.
void SetHostVariable(THostCallBlock* block, std::string_view name, std::string_view value);

}  // namespace morv
