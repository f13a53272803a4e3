// Opening an .mdx: its file header and tag table decoded and checked, each
// tag header read and its expressions compiled; and closing it. See
// mdx_file.h; the layout is in mdx_format.h.
#include <algorithm>
#include <memory>

#include "platform/ascii.h"
#include "platform/coding.h"
#include "xbase/mdx/mdx_file.h"
#include "xbase/mdx/mdx_format.h"
#include "xbase/mdx/mdx_internal.h"

namespace morv::xbase::mdx {

namespace {

// Up to 16 MiB of blocks per open index, allocated as used: enough to hold
// the branch levels and most leaves of a million-key tag.
constexpr size_t kCacheBytes = 16u << 20;

}  // namespace

MdxFile::MdxFile(platform::Env& env, std::string path, const Schema& schema)
    : env_(env), path_(std::move(path)), schema_(schema) {}

MdxFile::~MdxFile() {
  if (file_) (void)file_->Close();
}

Status MdxFile::Open(platform::Env& env, const std::string& path, const Schema& schema,
                     bool writable, std::unique_ptr<MdxFile>* out) {
  std::unique_ptr<MdxFile> m(new MdxFile(env, path, schema));
  m->writable_ = writable;
  Status opened =
      env.OpenFile(path, writable ? platform::OpenMode::kReadWrite : platform::OpenMode::kRead,
                   writable ? platform::Share::kDenyWrite : platform::Share::kAll, &m->file_);
  // A read-only index still serves seeks and tag order, as a read-only table
  // still serves reads; changes to it then fail.
  if (writable && opened.code() == Status::Code::kAccessDenied) {
    m->writable_ = false;
    opened = env.OpenFile(path, platform::OpenMode::kRead, platform::Share::kDenyWrite, &m->file_);
  }
  MORV_RETURN_IF_ERROR(opened);
  Status s = m->Load();
  if (!s.ok()) {
    (void)m->file_->Close();
    m->file_.reset();
    return s;
  }
  *out = std::move(m);
  return Status::OK();
}

Status MdxFile::Load() {
  counts_trusted_ = true;  // new Tag objects: nothing is counted yet
  MORV_RETURN_IF_ERROR(file_->Size(&file_size_));
  header_.assign(kHeaderSize, 0);
  size_t got = 0;
  MORV_RETURN_IF_ERROR(file_->Read(0, header_.data(), kHeaderSize, &got));
  if (got < kTagTableOffset) return Status::Corrupt(path_, "shorter than an index header");
  const uint8_t* h = header_.data();
  if (h[kHdrVersion] != 2)
    return Status::Corrupt(
        path_, "not a dBASE IV multiple index (version byte " + std::to_string(h[0]) + ")");
  block_factor_ = DecodeFixed16(h + kHdrBlockFactor);
  block_size_ = DecodeFixed16(h + kHdrBlockSize);
  if (block_factor_ < 2 || block_factor_ > 32 || block_size_ != block_factor_ * kPageSize)
    return Status::Corrupt(path_, "block size " + std::to_string(block_size_) + " with " +
                                      std::to_string(block_factor_) + " pages per block");
  uint32_t entry_len = h[kHdrEntryLength];
  uint32_t count = DecodeFixed16(h + kHdrTagCount);
  if (count > kMaxTags) return Status::Corrupt(path_, std::to_string(count) + " tags (at most 47)");
  if (count > 0 && entry_len != kTagEntrySize)
    return Status::Corrupt(path_, "tag table entries of " + std::to_string(entry_len) + " bytes");
  if (got < kTagTableOffset + count * kTagEntrySize)
    return Status::Corrupt(path_, "tag table cut short");
  page_count_ = DecodeFixed32(h + kHdrPageCount);
  // New blocks go at the page count. A count past the end of the file (a
  // damaged or cut header) would put them far out and grow the file to any
  // size; the end of the file is the place then.
  const uint64_t end_pages = (file_size_ + kPageSize - 1) / kPageSize;
  if (page_count_ > end_pages) page_count_ = static_cast<uint32_t>(end_pages);
  free_head_ = DecodeFixed32(h + kHdrFreeList);
  cache_ = std::make_unique<BlockCache>(file_.get(), block_size_, kCacheBytes / block_size_);

  tags_.clear();
  last_header_page_ = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = h + kTagTableOffset + i * kTagEntrySize;
    uint32_t hp = DecodeFixed32(e + kEntHeaderPage);
    std::string name = CString(e + kEntName, 11);
    if (hp < kHeaderPages || static_cast<uint64_t>(hp) * kPageSize + block_size_ > file_size_)
      return Status::Corrupt(
          path_, "tag " + name + ": header page " + std::to_string(hp) + " outside the file");
    auto tag = std::make_unique<Tag>();
    tag->header_page_ = hp;
    tag->header_.assign(block_size_, 0);
    size_t n = 0;
    MORV_RETURN_IF_ERROR(
        file_->Read(static_cast<uint64_t>(hp) * kPageSize, tag->header_.data(), block_size_, &n));
    if (n != block_size_) return Status::Corrupt(path_, "tag " + name + ": header block cut short");
    const uint8_t* t = tag->header_.data();
    TagSpec tag_spec;
    tag_spec.name = name;
    tag_spec.key_expression = CString(t + kTagExpression, kMaxExpression + 1);
    tag_spec.for_expression =
        t[kTagHasFor] ? CString(t + kTagForExpression, kMaxExpression + 1) : std::string();
    tag_spec.unique = t[kTagUnique] != 0 || (t[kTagFlags] & kFlagUnique) != 0;
    tag_spec.descending = (t[kTagFlags] & kFlagDescending) != 0;
    Status s = CompileTag(tag_spec, schema_, tag.get());
    if (!s.ok()) return Status::Corrupt(path_, s.message());
    char type = static_cast<char>(t[kTagKeyType]);
    if (type == 'F') type = 'N';
    uint32_t key_len = DecodeFixed16(t + kTagKeyLength);
    uint32_t item_len = DecodeFixed16(t + kTagItemLength);
    if (type != tag->key_type_ || key_len != tag->key_length_)
      return Status::Corrupt(path_, "tag " + name + ": key " + std::string(1, type) + " of " +
                                        std::to_string(key_len) + " bytes, but \"" +
                                        tag_spec.key_expression + "\" gives " +
                                        std::string(1, tag->key_type_) + " of " +
                                        std::to_string(tag->key_length_));
    if (item_len < 4 + key_len || item_len + 12 > block_size_)
      return Status::Corrupt(path_, "tag " + name + ": item length " + std::to_string(item_len) +
                                        " does not fit keys of " + std::to_string(key_len) +
                                        " bytes in a block");
    tag->item_length_ = item_len;
    tag->max_keys_ = (block_size_ - 12) / item_len;
    last_header_page_ = std::max(last_header_page_, hp);
    tags_.push_back(std::move(tag));
  }
  return Status::OK();
}

Tag* MdxFile::FindTag(std::string_view name) {
  std::string u = platform::AsciiUppercase(name);
  while (!u.empty() && u.back() == ' ') u.pop_back();
  for (auto& t : tags_)
    if (t->name_ == u) return t.get();
  return nullptr;
}

Status MdxFile::Flush() {
  if (!file_) return Status::OK();
  return file_->Flush();
}

Status MdxFile::Close() {
  if (!file_) return Status::OK();
  Status s = file_->Close();
  file_.reset();
  cache_.reset();
  return s;
}

}  // namespace morv::xbase::mdx
