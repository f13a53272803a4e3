// The .mdx production index file: layout constants (integers little-endian,
// through platform/coding.h).
//
// Units: a page is 512 bytes and every pointer in the file is a page number;
// a block (one B-tree node, or one tag header) is block-factor pages, 1024
// bytes in every file we write (2 pages).
//
// File header (page 0; pages 0-3 hold the header and the tag table)
//   OFFSET SIZE DESCRIPTION
//   0      1    version, 0x02
//   1      3    creation date: year-1900, month, day
//   4      16   table base name, upper case, NUL padded
//   20     2    block factor (pages per block), 2
//   22     2    block size in bytes, 1024
//   24     1    production index flag, 1
//   25     1    tag table slots, 48
//   26     1    tag table entry length, 32
//   28     2    tags in use
//   30     1    0
//   31     1    0x1B
//   32     4    pages in the file (next page to allocate at the end)
//   36     4    first free block (its bytes 4-7 link the next), 0 = none
//   40     4    0
//   44     3    date of last update
//   529    1    root slot (1-based) of the tag-name search tree
//
// Tag table entry i (0-based) at 544 + 32 i
//   0      4    page of the tag header block
//   4      11   tag name, upper case, NUL padded
//   15     1    0x10
//   16     1    name tree: left child slot (1-based, 0 none; lower names)
//   17     1    name tree: right child slot (higher or equal names)
//   18     1    name tree: parent slot
//   19     1    0x02
//   20     1    key type 'C' 'N' 'D'
//
// Tag header block
//   0      4    root node page
//   4      4    2 (dBASE writes the block factor)
//   8      1    flags: 0x10 always, 0x08 descending, 0x40 unique
//   9      1    key type
//   11     1    0x1B
//   12     2    key length (C: expression width <= 100; N 12; D 8)
//   14     2    keys per node = (block size - 12) / item length
//   16     2    1 for date keys, else 0
//   18     2    item length = 4 + key length rounded up to a multiple of 4
//   20     1    change counter, bumped on every key added or removed
//   23     1    0x40 when unique
//   24     221  key expression, NUL terminated
//   245    1    1 when the tag has a FOR expression
//   246    1    1 when the tag holds at least one key
//   248    4    first leaf page
//   252    4    last leaf page
//   257    3    creation date
//   476    4    key length        } only for a key that is one bare field
//   480    1    1                 }
//   482    11   field name        }
//   509    1    'A'               }
//   762    221  FOR expression, NUL terminated
//
// B-tree node (one block)
//   0      4    number of items n
//   4      4    0 in a live node; next free block in a freed one
//   8      n*L  items: 4-byte pointer, key bytes, zero padding to L
//   8+n*L  4    trailing pointer: 0 in a leaf; in a branch the child for
//                keys above the last item's key
// In a leaf an item's pointer is a record number (1-based); in a branch it
// is the page of the child whose highest key is the item's key. Nodes have
// no sibling links: ordered walks keep a stack of parents. Bytes past the
// trailing pointer are not read (real files leave stale bytes there).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace morv::xbase::mdx {

inline constexpr uint32_t kPageSize = 512;
inline constexpr uint32_t kBlockFactor = 2;
inline constexpr uint32_t kBlockSize = kPageSize * kBlockFactor;
inline constexpr uint32_t kHeaderPages = 4;
inline constexpr uint32_t kHeaderSize = kHeaderPages * kPageSize;
inline constexpr uint32_t kTagTableOffset = 544;
inline constexpr uint32_t kTagEntrySize = 32;
inline constexpr uint32_t kTagSlots = 48;
inline constexpr int kMaxTags = 47;
inline constexpr int kMaxCharKey = 100;
inline constexpr int kMaxExpression = 220;
inline constexpr uint32_t kNameTreeRootOffset = 529;

// File header
inline constexpr int kHdrVersion = 0;
inline constexpr int kHdrCreated = 1;
inline constexpr int kHdrTableName = 4;
inline constexpr int kHdrBlockFactor = 20;
inline constexpr int kHdrBlockSize = 22;
inline constexpr int kHdrProduction = 24;
inline constexpr int kHdrSlots = 25;
inline constexpr int kHdrEntryLength = 26;
inline constexpr int kHdrTagCount = 28;
inline constexpr int kHdrByte31 = 31;
inline constexpr int kHdrPageCount = 32;
inline constexpr int kHdrFreeList = 36;
inline constexpr int kHdrUpdated = 44;

// Tag table entry
inline constexpr int kEntHeaderPage = 0;
inline constexpr int kEntName = 4;
inline constexpr int kEntFormat = 15;
inline constexpr int kEntLeft = 16;
inline constexpr int kEntRight = 17;
inline constexpr int kEntParent = 18;
inline constexpr int kEntByte19 = 19;
inline constexpr int kEntKeyType = 20;

// Tag header
inline constexpr int kTagRoot = 0;
inline constexpr int kTagSizeField = 4;
inline constexpr int kTagFlags = 8;
inline constexpr int kTagKeyType = 9;
inline constexpr int kTagByte11 = 11;
inline constexpr int kTagKeyLength = 12;
inline constexpr int kTagMaxKeys = 14;
inline constexpr int kTagDateFlag = 16;
inline constexpr int kTagItemLength = 18;
inline constexpr int kTagSerial = 20;
inline constexpr int kTagUnique = 23;
inline constexpr int kTagExpression = 24;
inline constexpr int kTagHasFor = 245;
inline constexpr int kTagHasKeys = 246;
inline constexpr int kTagFirstLeaf = 248;
inline constexpr int kTagLastLeaf = 252;
inline constexpr int kTagCreated = 257;
inline constexpr int kTagFieldKeyLength = 476;
inline constexpr int kTagFieldFlag = 480;
inline constexpr int kTagFieldName = 482;
inline constexpr int kTagFieldA = 509;
inline constexpr int kTagForExpression = 762;

inline constexpr uint8_t kFlagAlways = 0x10;
inline constexpr uint8_t kFlagDescending = 0x08;
inline constexpr uint8_t kFlagUnique = 0x40;

// Node
inline constexpr int kNodeCount = 0;
inline constexpr int kNodeLink = 4;
inline constexpr int kNodeItems = 8;

inline uint32_t ItemLength(uint32_t key_length) { return (4 + key_length + 3) & ~3u; }
inline uint32_t MaxKeys(uint32_t item_length) { return (kBlockSize - 12) / item_length; }

// A NUL-terminated text of at most max bytes (names and expressions).
inline std::string CString(const uint8_t* p, size_t max) {
  size_t n = 0;
  while (n < max && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

}  // namespace morv::xbase::mdx
