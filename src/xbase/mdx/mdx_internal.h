// Pieces of MdxFile shared by its source files: the block cache and the
// view of one node. Not for use outside src/xbase/mdx.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/coding.h"
#include "xbase/mdx/mdx_file.h"
#include "xbase/mdx/mdx_format.h"

namespace morv::xbase::mdx {

// ---------------------------------------------------------------- cache
// A fixed number of blocks, clock replacement; writes go to the file at
// once and update the cached copy.
class MdxFile::BlockCache {
 public:
  // Blocks are allocated as they are first needed, up to `blocks`, so a
  // small index costs little memory.
  BlockCache(platform::File* file, uint32_t block_size, size_t blocks)
      : file_(file), block_size_(block_size), capacity_(blocks) {}

  Status Read(const std::string& path, uint32_t page, const uint8_t** data) {
    if (page < slot_of_page_.size() && slot_of_page_[page] != 0) {
      uint32_t at = slot_of_page_[page] - 1;
      ref_[at] = 1;
      *data = mem_[at].get();
      return Status::OK();
    }
    size_t s = Victim();
    uint8_t* buf = mem_[s].get();
    size_t got = 0;
    MORV_RETURN_IF_ERROR(
        file_->Read(static_cast<uint64_t>(page) * kPageSize, buf, block_size_, &got));
    if (got != block_size_)
      return Status::Corrupt(
          path, "block at page " + std::to_string(page) + " runs past the end of the file");
    page_[s] = page;
    used_[s] = 1;
    ref_[s] = 1;
    if (page >= slot_of_page_.size())
      slot_of_page_.resize(static_cast<size_t>(page) + 1 + page / 8, 0);
    slot_of_page_[page] = static_cast<uint32_t>(s) + 1;
    *data = buf;
    return Status::OK();
  }

  Status Write(uint32_t page, const uint8_t* data) {
    MORV_RETURN_IF_ERROR(file_->Write(static_cast<uint64_t>(page) * kPageSize, data, block_size_));
    if (page < slot_of_page_.size() && slot_of_page_[page] != 0)
      std::memcpy(mem_[slot_of_page_[page] - 1].get(), data, block_size_);
    return Status::OK();
  }

  void Clear() {
    slot_of_page_.clear();
    std::fill(used_.begin(), used_.end(), 0);
  }

 private:
  size_t Victim() {
    if (mem_.size() < capacity_) {
      mem_.push_back(std::make_unique<uint8_t[]>(block_size_));
      page_.push_back(0);
      used_.push_back(0);
      ref_.push_back(0);
      return mem_.size() - 1;
    }
    size_t n = mem_.size();
    while (true) {
      size_t s = hand_;
      hand_ = (hand_ + 1) % n;
      if (!used_[s]) return s;
      if (ref_[s]) {
        ref_[s] = 0;
        continue;
      }
      slot_of_page_[page_[s]] = 0;
      used_[s] = 0;
      return s;
    }
  }

  platform::File* file_;
  uint32_t block_size_;
  size_t capacity_;
  std::vector<std::unique_ptr<uint8_t[]>> mem_;
  std::vector<uint32_t> page_;
  std::vector<uint8_t> used_, ref_;
  // Slot + 1 of each cached page (0: not cached), indexed by page number:
  // 4 bytes per page of the file, a lookup without hashing.
  std::vector<uint32_t> slot_of_page_;
  size_t hand_ = 0;
};

// One node as read from a block (valid until the next cache call).
struct MdxFile::NodeView {
  const uint8_t* data = nullptr;
  uint32_t count = 0;
  uint32_t item_length = 0;
  bool leaf = true;
  uint32_t pointer(uint32_t i) const { return DecodeFixed32(data + kNodeItems + i * item_length); }
  const uint8_t* key(uint32_t i) const { return data + kNodeItems + i * item_length + 4; }
  uint32_t trailing() const { return DecodeFixed32(data + kNodeItems + count * item_length); }
  // Child i of a branch: items 0..count-1, then the trailing pointer.
  uint32_t child(uint32_t i) const { return i < count ? pointer(i) : trailing(); }
};

}  // namespace morv::xbase::mdx
