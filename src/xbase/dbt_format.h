// The .dbt memo file layouts. Which one a table uses follows the .dbf
// version byte (0x83: dBASE III; 0x8B and kin: dBASE IV), never the .dbt
// header, whose dBASE III form carries no reliable marker.
//
// Block numbers count blocks from the start of the file; block 0 is the
// header, so a memo at block b starts at byte b * block size. The record's
// memo field holds b as right-aligned ASCII digits (leading blanks or zeros),
// all blanks (or 0) for no memo.
//
// dBASE III (.dbf 0x83), blocks of 512 bytes:
//
//   header, block 0
//   OFFSET SIZE DESCRIPTION
//        0    4 next free block at the end of the file
//        4   12 reserved
//       16    1 0x03
//       17  495 unused
//
//   A memo runs through consecutive blocks and ends with 0x1A 0x1A (some
//   writers put one 0x1A; readers stop at the first).
//
// dBASE IV (.dbf 0x8B), block size from the header (a multiple of 512):
//
//   header, block 0
//   OFFSET SIZE DESCRIPTION
//        0    4 head of the free-block chain; equals the end-of-file block
//               number when the chain is empty (a new file: 1)
//        4    4 reserved, zero
//        8    8 base name of the table, no extension
//       16    1 0x00
//       17    1 reserved
//       18    2 02 01 in files written by dBASE IV
//       20    2 block size in bytes
//       22    . unused, zero
//
//   first block of a memo run
//   OFFSET SIZE DESCRIPTION
//        0    4 FF FF 08 00
//        4    4 length of the memo including these 8 bytes
//        8    . the text, running on through the following blocks
//
// Writing policy (both layouts): a new text that fits the blocks of the old
// one is written over it; otherwise it goes to new blocks at the end of the
// file, and the header's next block is moved only when it pointed at the old
// end (a dBASE IV free chain is left as found, and stays valid).
#pragma once

#include <cstddef>
#include <cstdint>

namespace morv::xbase {

inline constexpr uint32_t kDbt3BlockSize = 512;
inline constexpr uint32_t kDbt4DefaultBlockSize = 512;
inline constexpr size_t kDbtOffNextBlock = 0;
inline constexpr size_t kDbtOffName = 8;
inline constexpr size_t kDbtOffVersion = 16;
inline constexpr size_t kDbt4OffMarker = 18;
inline constexpr size_t kDbt4OffBlockSize = 20;
inline constexpr uint8_t kDbt3Version = 0x03;
inline constexpr uint8_t kDbtTextEnd = 0x1A;
inline constexpr uint8_t kDbt4RunSignature[4] = {0xFF, 0xFF, 0x08, 0x00};
inline constexpr size_t kDbt4RunHeader = 8;
inline constexpr size_t kMemoPointerWidth = 10;

}  // namespace morv::xbase
