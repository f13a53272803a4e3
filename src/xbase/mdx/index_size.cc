#include "xbase/mdx/index_size.h"

#include <algorithm>
#include <memory>

#include "platform/coding.h"
#include "xbase/mdx/mdx_format.h"

namespace morv::xbase::mdx {

Status ReadTagItemLengths(platform::Env& env, const std::string& path,
                          std::vector<uint32_t>* item_lengths) {
  item_lengths->clear();
  std::unique_ptr<platform::File> file;
  MORV_RETURN_IF_ERROR(env.OpenFile(path, platform::OpenMode::kRead, platform::Share::kAll, &file));
  std::vector<uint8_t> header(kHeaderSize, 0);
  size_t got = 0;
  Status s = file->Read(0, header.data(), header.size(), &got);
  const uint8_t* h = header.data();
  const uint32_t count = DecodeFixed16(h + kHdrTagCount);
  const uint32_t block_size = DecodeFixed16(h + kHdrBlockSize);
  if (s.ok() && (got < kTagTableOffset || h[kHdrVersion] != 2 || count > kMaxTags ||
                 got < kTagTableOffset + count * kTagEntrySize || block_size < kTagItemLength + 2))
    s = Status::Corrupt(path, "not an index header that decodes");
  for (uint32_t i = 0; s.ok() && i < count; ++i) {
    const uint32_t page = DecodeFixed32(h + kTagTableOffset + i * kTagEntrySize + kEntHeaderPage);
    uint8_t tag[kTagItemLength + 2] = {};
    size_t n = 0;
    s = file->Read(static_cast<uint64_t>(page) * kPageSize, tag, sizeof tag, &n);
    const uint32_t item = DecodeFixed16(tag + kTagItemLength);
    if (s.ok() && (n != sizeof tag || item < 4 || item + 12 > block_size))
      s = Status::Corrupt(path, "tag " + std::to_string(i + 1) + ": header cut short or damaged");
    if (s.ok()) item_lengths->push_back(item);
  }
  Status c = file->Close();
  return s.ok() ? c : s;
}

uint64_t BuiltIndexBytes(const std::vector<uint32_t>& item_lengths, uint64_t keys) {
  // The file header, then a header block and the nodes of each tag.
  uint64_t blocks = 0;
  for (uint32_t item : item_lengths) {
    const uint64_t fit = std::max<uint32_t>(1, MaxKeys(item));
    uint64_t nodes = keys == 0 ? 1 : (keys + fit - 1) / fit;
    blocks += 1 + nodes;
    // Each branch level holds one more child per node than a leaf holds keys.
    while (nodes > 1) {
      nodes = (nodes + fit) / (fit + 1);
      blocks += nodes;
    }
  }
  return uint64_t{kHeaderSize} + blocks * kBlockSize;
}

uint64_t BuildRunBytes(const std::vector<uint32_t>& item_lengths, uint64_t keys,
                       const BuildOptions& options) {
  // An entry holds the key in its sort form, the record number and for
  // some keys the key as stored: at most twice the item. What is held in
  // memory with it (its reference) is 16 bytes more; a build spills once
  // that reaches its budget.
  uint64_t entry = 0, held = 0;
  for (uint32_t item : item_lengths) {
    entry += 2 * uint64_t{item};
    held += 2 * uint64_t{item} + 16;
  }
  if (keys * held < options.memory_budget / 2) return 0;
  return keys * entry;
}

}  // namespace morv::xbase::mdx
