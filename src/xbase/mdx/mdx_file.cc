// Reading, walking and changing an open .mdx; see mdx_file.h. The layout is
// in mdx_format.h; rebuilds are in mdx_build.cc, the checker in
// mdx_check.cc.
#include "xbase/mdx/mdx_file.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "xbase/mdx/keys.h"
#include "xbase/mdx/mdx_format.h"
#include "xbase/mdx/mdx_internal.h"
#include "xbase/short_copy.h"

namespace morv::xbase::mdx {

namespace {

// Up to 16 MiB of blocks per open index, allocated as used: enough to hold
// the branch levels and most leaves of a million-key tag.
constexpr size_t kCacheBytes = 16u << 20;

std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return u;
}

std::string CString(const uint8_t* p, size_t max) {
  size_t n = 0;
  while (n < max && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

}  // namespace

// ---------------------------------------------------------------- tags

bool Tag::Passes(const RecordView& record) const {
  return for_expr_ == nullptr || for_expr_->Evaluate(record).logical;
}

void Tag::MakeKey(const RecordView& record, std::string* key) const {
  key->resize(key_length_);
  MakeKeyInto(record, reinterpret_cast<uint8_t*>(key->data()));
}

// The parts' widths add up to the key length (CompileTag keeps no parts
// otherwise).
bool Tag::MakeKeyFromParts(const RecordView& record, uint8_t* out) const {
  for (const KeyPart& p : key_parts_) {
    const uint8_t* field = record.bytes + p.offset;
    if (p.str_width == 0) {
      CopyShort(out, field, p.length);
      out += p.length;
    } else {
      if (!expr::StrOfWholeNumber(std::string_view(reinterpret_cast<const char*>(field), p.length),
                                  p.str_width, reinterpret_cast<char*>(out)))
        return false;
      out += p.str_width;
    }
  }
  return true;
}

void Tag::MakeKeyInto(const RecordView& record, uint8_t* out) const {
  if (!key_parts_.empty() && MakeKeyFromParts(record, out)) return;
  const FieldInfo* bare = key_expr_->bare_field();
  if (key_type_ == 'C') {
    const expr::Value& v = key_expr_->Evaluate(record);
    size_t n = std::min<size_t>(v.text.size(), key_length_);
    std::memcpy(out, v.text.data(), n);
    std::memset(out + n, ' ', key_length_ - n);
  } else if (key_type_ == 'N') {
    if (bare != nullptr && (bare->type == 'N' || bare->type == 'F')) {
      EncodeNumericText(record.field(*bare), digit_hint_, out);
      return;
    }
    EncodeNumeric(key_expr_->Evaluate(record).number, 0, out);
  } else {
    if (bare != nullptr && bare->type == 'D') {
      EncodeDate(expr::JulianFromDtos(record.field(*bare)), out);
      return;
    }
    EncodeDate(key_expr_->Evaluate(record).number, out);
  }
}

Status Tag::SeekKey(std::string_view text, std::string* key, bool* partial) const {
  *partial = false;
  if (key_type_ == 'C') {
    if (text.size() >= key_length_) {
      key->assign(text.substr(0, key_length_));
    } else {
      key->assign(text);
      *partial = true;
    }
    return Status::OK();
  }
  key->resize(key_length_);
  uint8_t* out = reinterpret_cast<uint8_t*>(key->data());
  if (key_type_ == 'N') {
    EncodeNumericText(text, 0, out);
  } else {
    std::string_view t = text;
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    double j = expr::JulianFromDtos(t);
    if (j == 0 && !t.empty())
      return Status::InvalidArgument(
          "tag " + name_, "seek text \"" + std::string(text) + "\" is not a date YYYYMMDD");
    EncodeDate(j, out);
  }
  return Status::OK();
}

int Tag::Compare(const uint8_t* a, const uint8_t* b) const {
  int c = CompareKeys(key_type_, a, b, key_length_);
  return descending_ ? -c : c;
}

Status CompileTag(const TagSpec& tag_spec, const Schema& schema, Tag* tag) {
  std::string name = Upper(tag_spec.name);
  auto fail = [&](const std::string& why) {
    return Status::InvalidArgument("tag " + name + " (\"" + tag_spec.key_expression + "\")", why);
  };
  if (name.empty() || name.size() > 10) return fail("a tag name has 1 to 10 characters");
  if (tag_spec.key_expression.size() > kMaxExpression ||
      tag_spec.for_expression.size() > kMaxExpression)
    return fail("expression longer than 220 characters");
  Status s = expr::Expression::Compile(tag_spec.key_expression, schema, &tag->key_expr_);
  if (!s.ok()) return fail(s.message());
  tag->for_expr_.reset();
  std::string for_text = tag_spec.for_expression;
  while (!for_text.empty() && for_text.back() == ' ') for_text.pop_back();
  if (!for_text.empty()) {
    s = expr::Expression::Compile(for_text, schema, &tag->for_expr_);
    if (!s.ok()) return fail("FOR " + s.message());
    if (tag->for_expr_->type() != expr::Type::kLogical)
      return fail("the FOR expression is not logical");
  }
  tag->name_ = name;
  tag->key_text_ = tag_spec.key_expression;
  tag->for_text_ = for_text;
  tag->unique_ = tag_spec.unique;
  tag->descending_ = tag_spec.descending;
  tag->digit_hint_ = 0;
  tag->key_parts_.clear();
  switch (tag->key_expr_->type()) {
    case expr::Type::kChar:
      tag->key_type_ = 'C';
      tag->key_length_ = static_cast<uint32_t>(tag->key_expr_->width());
      if (tag->key_length_ < 1 || tag->key_length_ > kMaxCharKey)
        return fail("key width " + std::to_string(tag->key_length_) + " outside 1 to 100");
      if (std::vector<expr::Expression::ConcatPart> parts; tag->key_expr_->FieldConcat(&parts)) {
        uint32_t width = 0;
        for (const auto& p : parts) {
          tag->key_parts_.push_back({p.field->offset, p.field->length, p.str_width});
          width += p.str_width != 0 ? static_cast<uint32_t>(p.str_width) : p.field->length;
        }
        if (width != tag->key_length_) tag->key_parts_.clear();
      }
      break;
    case expr::Type::kNumeric:
      tag->key_type_ = 'N';
      tag->key_length_ = kNumericKeyLength;
      if (const FieldInfo* f = tag->key_expr_->bare_field())
        tag->digit_hint_ = std::min<int>(f->length, 20);
      break;
    case expr::Type::kDate:
      tag->key_type_ = 'D';
      tag->key_length_ = kDateKeyLength;
      break;
    default:
      return fail("a key expression must give a character, number or date");
  }
  tag->item_length_ = ItemLength(tag->key_length_);
  tag->max_keys_ = MaxKeys(tag->item_length_);
  return Status::OK();
}

// ---------------------------------------------------------------- open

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
  block_factor_ = Get16(h + kHdrBlockFactor);
  block_size_ = Get16(h + kHdrBlockSize);
  if (block_factor_ < 2 || block_factor_ > 32 || block_size_ != block_factor_ * kPageSize)
    return Status::Corrupt(path_, "block size " + std::to_string(block_size_) + " with " +
                                      std::to_string(block_factor_) + " pages per block");
  uint32_t entry_len = h[kHdrEntryLength];
  uint32_t count = Get16(h + kHdrTagCount);
  if (count > kMaxTags) return Status::Corrupt(path_, std::to_string(count) + " tags (at most 47)");
  if (count > 0 && entry_len != kTagEntrySize)
    return Status::Corrupt(path_, "tag table entries of " + std::to_string(entry_len) + " bytes");
  if (got < kTagTableOffset + count * kTagEntrySize)
    return Status::Corrupt(path_, "tag table cut short");
  page_count_ = Get32(h + kHdrPageCount);
  // New blocks go at the page count. A count past the end of the file (a
  // damaged or cut header) would put them far out and grow the file to any
  // size; the end of the file is the place then.
  const uint64_t end_pages = (file_size_ + kPageSize - 1) / kPageSize;
  if (page_count_ > end_pages) page_count_ = static_cast<uint32_t>(end_pages);
  free_head_ = Get32(h + kHdrFreeList);
  cache_ = std::make_unique<BlockCache>(file_.get(), block_size_, kCacheBytes / block_size_);

  tags_.clear();
  last_header_page_ = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = h + kTagTableOffset + i * kTagEntrySize;
    uint32_t hp = Get32(e + kEntHeaderPage);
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
    uint32_t key_len = Get16(t + kTagKeyLength);
    uint32_t item_len = Get16(t + kTagItemLength);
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
  std::string u = Upper(name);
  while (!u.empty() && u.back() == ' ') u.pop_back();
  for (auto& t : tags_)
    if (t->name_ == u) return t.get();
  return nullptr;
}

std::string MdxFile::Where(const Tag& tag, uint32_t page) const {
  return "tag " + tag.name_ + ", page " + std::to_string(page);
}

Status MdxFile::Writable() const {
  if (!writable_) return Status::AccessDenied(path_, "index opened for reading only");
  if (!file_) return Status::Internal(path_, "index is closed");
  return Status::OK();
}

// ---------------------------------------------------------------- walking

Status MdxFile::ReadNode(const Tag& tag, uint32_t page, int level, NodeView* node) {
  if (!file_ || !cache_)
    return Status::Internal(path_, "index is closed (after a failed rebuild?)");
  if (page < kHeaderPages || static_cast<uint64_t>(page) * kPageSize + block_size_ > file_size_)
    return Status::Corrupt(path_, Where(tag, page) + ": page pointer outside the file");
  if (page < last_header_page_ + block_factor_) {
    for (const auto& t : tags_)
      if (page < t->header_page_ + block_factor_ && t->header_page_ < page + block_factor_)
        return Status::Corrupt(
            path_, Where(tag, page) + ": node pointer into the header of tag " + t->name_);
  }
  MORV_RETURN_IF_ERROR(cache_->Read(path_, page, &node->data));
  node->count = Get32(node->data + kNodeCount);
  node->item_length = tag.item_length_;
  if (node->count > tag.max_keys_)
    return Status::Corrupt(
        path_, Where(tag, page) + ": " + std::to_string(node->count) + " keys do not fit a block");
  node->leaf = node->trailing() == 0;
  if (level >= 0 && tag.height_ > 0) {
    bool want_leaf = level == tag.height_ - 1;
    if (node->leaf != want_leaf)
      return Status::Corrupt(path_,
                             Where(tag, page) + (want_leaf ? ": branch node where a leaf belongs"
                                                           : ": leaf where a branch node belongs"));
  }
  return Status::OK();
}

Status MdxFile::Height(Tag& tag, int* height) {
  if (tag.height_ == 0) {
    uint32_t page = Get32(tag.header_.data() + kTagRoot);
    int h = 0;
    while (true) {
      if (++h > kMaxDepth)
        return Status::Corrupt(path_, "tag " + tag.name_ + ": tree deeper than " +
                                          std::to_string(kMaxDepth) + " levels (a cycle?)");
      NodeView n;
      MORV_RETURN_IF_ERROR(ReadNode(tag, page, -1, &n));
      if (n.leaf) break;
      page = n.child(0);
    }
    tag.height_ = h;
  }
  *height = tag.height_;
  return Status::OK();
}

// Fills the cursor's entry from its leaf position (path must end at a leaf
// item that exists).
Status MdxFile::FillCursor(Tag& tag, Cursor* c) {
  NodeView n;
  MORV_RETURN_IF_ERROR(
      ReadNode(tag, c->path_.back().page, static_cast<int>(c->path_.size()) - 1, &n));
  uint32_t i = c->path_.back().index;
  if (i >= n.count)
    return Status::Internal(path_, Where(tag, c->path_.back().page) + ": cursor past the items");
  c->valid_ = true;
  c->recno_ = n.pointer(i);
  c->key_.assign(reinterpret_cast<const char*>(n.key(i)), tag.key_length_);
  c->changes_ = tag.changes_;
  return Status::OK();
}

// Descends from `page` at `level` to the first (or last) leaf item below it.
Status MdxFile::DescendLeft(Tag& tag, uint32_t page, int level, Cursor* c, bool last) {
  c->path_.resize(static_cast<size_t>(level));
  while (true) {
    NodeView n;
    MORV_RETURN_IF_ERROR(ReadNode(tag, page, level, &n));
    if (n.leaf) {
      if (n.count == 0) {
        c->path_.push_back({page, 0});
        c->valid_ = false;
        return Status::OK();
      }
      c->path_.push_back({page, last ? n.count - 1 : 0});
      return FillCursor(tag, c);
    }
    uint32_t i = last ? n.count : 0;
    c->path_.push_back({page, i});
    page = n.child(i);
    ++level;
  }
}

Status MdxFile::First(Tag& tag, Cursor* c) {
  int h;
  MORV_RETURN_IF_ERROR(Height(tag, &h));
  c->valid_ = false;
  MORV_RETURN_IF_ERROR(DescendLeft(tag, Get32(tag.header_.data() + kTagRoot), 0, c, false));
  if (!c->valid_ && c->path_.size() > 1) return Next(tag, c);  // an empty leaf in a foreign file
  return Status::OK();
}

Status MdxFile::Last(Tag& tag, Cursor* c) {
  int h;
  MORV_RETURN_IF_ERROR(Height(tag, &h));
  c->valid_ = false;
  MORV_RETURN_IF_ERROR(DescendLeft(tag, Get32(tag.header_.data() + kTagRoot), 0, c, true));
  if (!c->valid_ && c->path_.size() > 1) return Prev(tag, c);
  return Status::OK();
}

Status MdxFile::Next(Tag& tag, Cursor* c) {
  if (c->path_.empty()) {
    c->valid_ = false;
    return Status::OK();
  }
  // Bounded: every step moves right in the tree or climbs.
  for (size_t guard = 0;; ++guard) {
    if (guard > (1u << 20))
      return Status::Corrupt(path_, "tag " + tag.name_ + ": endless run of empty leaves");
    int leaf_level = static_cast<int>(c->path_.size()) - 1;
    NodeView n;
    MORV_RETURN_IF_ERROR(ReadNode(tag, c->path_.back().page, leaf_level, &n));
    if (c->path_.back().index + 1 < n.count) {
      ++c->path_.back().index;
      return FillCursor(tag, c);
    }
    int l = leaf_level - 1;
    for (; l >= 0; --l) {
      NodeView b;
      MORV_RETURN_IF_ERROR(ReadNode(tag, c->path_[static_cast<size_t>(l)].page, l, &b));
      if (c->path_[static_cast<size_t>(l)].index < b.count) {
        uint32_t i = ++c->path_[static_cast<size_t>(l)].index;
        MORV_RETURN_IF_ERROR(DescendLeft(tag, b.child(i), l + 1, c, false));
        break;
      }
    }
    if (l < 0) {
      c->valid_ = false;
      // Stay at the end, one past the last leaf's last item, so that a
      // step back from here gives that item and not the one before it.
      c->path_.back().index = n.count;
      return Status::OK();
    }
    if (c->valid_) return Status::OK();
    // Landed on an empty leaf: keep going.
  }
}

Status MdxFile::Prev(Tag& tag, Cursor* c) {
  if (c->path_.empty()) {
    c->valid_ = false;
    return Status::OK();
  }
  for (size_t guard = 0;; ++guard) {
    if (guard > (1u << 20))
      return Status::Corrupt(path_, "tag " + tag.name_ + ": endless run of empty leaves");
    int leaf_level = static_cast<int>(c->path_.size()) - 1;
    NodeView n;
    MORV_RETURN_IF_ERROR(ReadNode(tag, c->path_.back().page, leaf_level, &n));
    if (c->path_.back().index > 0 && c->path_.back().index - 1 < n.count) {
      --c->path_.back().index;
      return FillCursor(tag, c);
    }
    int l = leaf_level - 1;
    for (; l >= 0; --l) {
      NodeView b;
      MORV_RETURN_IF_ERROR(ReadNode(tag, c->path_[static_cast<size_t>(l)].page, l, &b));
      if (c->path_[static_cast<size_t>(l)].index > 0) {
        uint32_t i = --c->path_[static_cast<size_t>(l)].index;
        if (i > b.count) i = c->path_[static_cast<size_t>(l)].index = b.count;
        MORV_RETURN_IF_ERROR(DescendLeft(tag, b.child(i), l + 1, c, true));
        break;
      }
    }
    if (l < 0) {
      c->valid_ = false;
      return Status::OK();
    }
    if (c->valid_) return Status::OK();
  }
}

Status MdxFile::Seek(Tag& tag, std::string_view key, bool partial, Cursor* c) {
  int h;
  MORV_RETURN_IF_ERROR(Height(tag, &h));
  const uint8_t* k = reinterpret_cast<const uint8_t*>(key.data());
  size_t len = partial ? std::min<size_t>(key.size(), tag.key_length_) : tag.key_length_;
  if (!partial && key.size() != tag.key_length_)
    return Status::Internal(path_, "seek key of the wrong length");
  const bool bytes = tag.key_type_ == 'C';
  auto cmp = [&](const uint8_t* stored) {
    if (partial || bytes) {
      int r = std::memcmp(stored, k, len);
      r = r < 0 ? -1 : (r > 0 ? 1 : 0);
      return tag.descending_ ? -r : r;
    }
    return tag.Compare(stored, k);
  };
  c->path_.clear();
  c->valid_ = false;
  uint32_t page = Get32(tag.header_.data() + kTagRoot);
  for (int level = 0;; ++level) {
    NodeView n;
    MORV_RETURN_IF_ERROR(ReadNode(tag, page, level, &n));
    // First item not before the key (binary search; items are in order).
    uint32_t lo = 0, hi = n.count;
    while (lo < hi) {
      uint32_t mid = (lo + hi) / 2;
      if (cmp(n.key(mid)) < 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    if (n.leaf) {
      if (lo < n.count) {
        c->path_.push_back({page, lo});
        c->valid_ = true;
        c->recno_ = n.pointer(lo);
        c->key_.assign(reinterpret_cast<const char*>(n.key(lo)), tag.key_length_);
        c->changes_ = tag.changes_;
        return Status::OK();
      }
      // Past this leaf: the answer is the first entry of a later leaf.
      c->path_.push_back({page, n.count == 0 ? 0 : n.count - 1});
      if (n.count == 0 && c->path_.size() == 1) return Status::OK();
      return Next(tag, c);
    }
    c->path_.push_back({page, lo});
    page = n.child(lo);
  }
}

Status MdxFile::Locate(Tag& tag, std::string_view key, uint32_t recno, Cursor* c) {
  MORV_RETURN_IF_ERROR(Seek(tag, key, false, c));
  const uint8_t* k = reinterpret_cast<const uint8_t*>(key.data());
  while (c->valid_ && c->recno_ != recno &&
         tag.Compare(reinterpret_cast<const uint8_t*>(c->key_.data()), k) == 0) {
    MORV_RETURN_IF_ERROR(Next(tag, c));
  }
  if (c->valid_ && tag.Compare(reinterpret_cast<const uint8_t*>(c->key_.data()), k) == 0 &&
      c->recno_ != recno) {
    MORV_RETURN_IF_ERROR(Next(tag, c));
  }
  return Status::OK();
}

// ---------------------------------------------------------------- changing

Status MdxFile::ReadItems(const Tag& tag, uint32_t page, int level, std::vector<Item>* items,
                          uint32_t* trailing) {
  NodeView n;
  MORV_RETURN_IF_ERROR(ReadNode(tag, page, level, &n));
  items->clear();
  items->reserve(n.count + 1);
  for (uint32_t i = 0; i < n.count; ++i)
    items->push_back(
        {n.pointer(i), std::string(reinterpret_cast<const char*>(n.key(i)), tag.key_length_)});
  *trailing = n.leaf ? 0 : n.trailing();
  return Status::OK();
}

Status MdxFile::WriteNode(const Tag& tag, uint32_t page, const std::vector<Item>& items,
                          uint32_t trailing) {
  std::vector<uint8_t> block(block_size_, 0);
  Put32(block.data() + kNodeCount, static_cast<uint32_t>(items.size()));
  uint8_t* p = block.data() + kNodeItems;
  for (const Item& it : items) {
    Put32(p, it.pointer);
    std::memcpy(p + 4, it.key.data(), tag.key_length_);
    p += tag.item_length_;
  }
  Put32(p, trailing);
  MORV_RETURN_IF_ERROR(cache_->Write(page, block.data()));
  uint64_t end = static_cast<uint64_t>(page) * kPageSize + block_size_;
  if (end > file_size_) file_size_ = end;
  return Status::OK();
}

Status MdxFile::WriteFileHeader() {
  Put32(header_.data() + kHdrPageCount, page_count_);
  Put32(header_.data() + kHdrFreeList, free_head_);
  return file_->Write(0, header_.data(), 48);
}

Status MdxFile::Allocate(uint32_t* page) {
  if (free_head_ != 0) {
    uint32_t p = free_head_;
    if (p < kHeaderPages || static_cast<uint64_t>(p) * kPageSize + block_size_ > file_size_)
      return Status::Corrupt(path_, "free list points outside the file");
    const uint8_t* data;
    MORV_RETURN_IF_ERROR(cache_->Read(path_, p, &data));
    free_head_ = Get32(data + kNodeLink);
    *page = p;
  } else {
    uint64_t end_pages = (file_size_ + kPageSize - 1) / kPageSize;
    if (page_count_ < end_pages) page_count_ = static_cast<uint32_t>(end_pages);
    *page = page_count_;
    page_count_ += block_factor_;
  }
  return WriteFileHeader();
}

Status MdxFile::Free(uint32_t page) {
  std::vector<uint8_t> block(block_size_, 0);
  Put32(block.data() + kNodeLink, free_head_);
  MORV_RETURN_IF_ERROR(cache_->Write(page, block.data()));
  free_head_ = page;
  return WriteFileHeader();
}

Status MdxFile::WriteTagHeader(Tag& tag) {
  return file_->Write(static_cast<uint64_t>(tag.header_page_) * kPageSize, tag.header_.data(),
                      block_size_);
}

Status MdxFile::UpdateLeafBounds(Tag& tag) {
  Cursor c;
  uint32_t root = Get32(tag.header_.data() + kTagRoot);
  MORV_RETURN_IF_ERROR(DescendLeft(tag, root, 0, &c, false));
  Put32(tag.header_.data() + kTagFirstLeaf, c.path_.back().page);
  MORV_RETURN_IF_ERROR(DescendLeft(tag, root, 0, &c, true));
  Put32(tag.header_.data() + kTagLastLeaf, c.path_.back().page);
  return Status::OK();
}

Status MdxFile::Touched(Tag& tag) {
  ++tag.changes_;
  uint8_t* t = tag.header_.data();
  t[kTagSerial] = static_cast<uint8_t>(t[kTagSerial] + 1);
  NodeView root;
  MORV_RETURN_IF_ERROR(ReadNode(tag, Get32(t + kTagRoot), 0, &root));
  t[kTagHasKeys] = (root.count > 0 || !root.leaf) ? 1 : 0;
  return WriteTagHeader(tag);
}

Status MdxFile::Insert(Tag& tag, const std::string& key, uint32_t recno) {
  int h;
  MORV_RETURN_IF_ERROR(Height(tag, &h));
  const uint8_t* k = reinterpret_cast<const uint8_t*>(key.data());
  if (tag.unique_) {
    Cursor c;
    MORV_RETURN_IF_ERROR(Seek(tag, key, false, &c));
    if (c.valid_ && tag.Compare(reinterpret_cast<const uint8_t*>(c.key_.data()), k) == 0) {
      // One of the two records is left outside the tag from now on.
      tag.holds_every_record_ = false;
      if (c.recno_ <= recno) return Status::OK();  // the first record of the key stays
      std::vector<Item> items;
      uint32_t trailing;
      MORV_RETURN_IF_ERROR(ReadItems(tag, c.path_.back().page, h - 1, &items, &trailing));
      items[c.path_.back().index].pointer = recno;
      MORV_RETURN_IF_ERROR(WriteNode(tag, c.path_.back().page, items, 0));
      return Touched(tag);
    }
  }
  // Descend to the leaf after the last equal key, remembering the path.
  std::vector<Cursor::Level> path;
  uint32_t page = Get32(tag.header_.data() + kTagRoot);
  for (int level = 0; level < h; ++level) {
    NodeView n;
    MORV_RETURN_IF_ERROR(ReadNode(tag, page, level, &n));
    uint32_t lo = 0, hi = n.count;
    while (lo < hi) {
      uint32_t mid = (lo + hi) / 2;
      if (tag.Compare(n.key(mid), k) <= 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    path.push_back({page, lo});
    if (!n.leaf) page = n.child(lo);
  }
  std::vector<Item> items;
  uint32_t trailing = 0;
  MORV_RETURN_IF_ERROR(ReadItems(tag, path.back().page, h - 1, &items, &trailing));
  items.insert(items.begin() + path.back().index, Item{recno, key});
  if (tag.entries_ >= 0) ++tag.entries_;
  bool split = false;
  for (int level = h - 1;; --level) {
    uint32_t node_page = path[static_cast<size_t>(level)].page;
    bool leaf = level == h - 1;
    if (items.size() <= tag.max_keys_) {
      MORV_RETURN_IF_ERROR(WriteNode(tag, node_page, items, trailing));
      break;
    }
    // Split: the left half moves to a new block, the right half keeps the
    // page the parent already points at.
    split = true;
    size_t half = items.size() / 2;
    std::vector<Item> left(items.begin(), items.begin() + static_cast<long>(half));
    std::vector<Item> right;
    uint32_t left_trailing = 0;
    std::string left_max;
    if (leaf) {
      right.assign(items.begin() + static_cast<long>(half), items.end());
      left_max = left.back().key;
    } else {
      left_trailing = items[half].pointer;
      left_max = items[half].key;
      right.assign(items.begin() + static_cast<long>(half) + 1, items.end());
    }
    uint32_t left_page;
    MORV_RETURN_IF_ERROR(Allocate(&left_page));
    MORV_RETURN_IF_ERROR(WriteNode(tag, left_page, left, left_trailing));
    MORV_RETURN_IF_ERROR(WriteNode(tag, node_page, right, trailing));
    if (level == 0) {
      uint32_t root;
      MORV_RETURN_IF_ERROR(Allocate(&root));
      MORV_RETURN_IF_ERROR(WriteNode(tag, root, {Item{left_page, left_max}}, node_page));
      Put32(tag.header_.data() + kTagRoot, root);
      ++tag.height_;
      break;
    }
    uint32_t parent = path[static_cast<size_t>(level - 1)].page;
    uint32_t at = path[static_cast<size_t>(level - 1)].index;
    MORV_RETURN_IF_ERROR(ReadItems(tag, parent, level - 1, &items, &trailing));
    items.insert(items.begin() + at, Item{left_page, left_max});
  }
  if (split) MORV_RETURN_IF_ERROR(UpdateLeafBounds(tag));
  return Touched(tag);
}

Status MdxFile::Remove(Tag& tag, const std::string& key, uint32_t recno, bool* removed) {
  *removed = false;
  Cursor c;
  MORV_RETURN_IF_ERROR(Locate(tag, key, recno, &c));
  if (!c.valid_ || c.recno_ != recno ||
      tag.Compare(reinterpret_cast<const uint8_t*>(c.key_.data()),
                  reinterpret_cast<const uint8_t*>(key.data())) != 0)
    return Status::OK();
  MORV_RETURN_IF_ERROR(RemoveAt(tag, c));
  *removed = true;
  tag.entries_ = tag.entries_ > 0 ? tag.entries_ - 1 : -1;  // 0 would be a count gone wrong
  return Status::OK();
}

Status MdxFile::RemoveAt(Tag& tag, Cursor& c) {
  int h = tag.height_;
  std::vector<Item> items;
  uint32_t trailing;
  int level = h - 1;
  uint32_t page = c.path_.back().page;
  MORV_RETURN_IF_ERROR(ReadItems(tag, page, level, &items, &trailing));
  uint32_t at = c.path_.back().index;
  items.erase(items.begin() + at);
  bool freed = false;
  std::string new_max;
  bool propagate = false;
  if (!items.empty() || level == 0) {
    MORV_RETURN_IF_ERROR(WriteNode(tag, page, items, 0));
    if (at == items.size() && !items.empty()) {
      new_max = items.back().key;
      propagate = true;
    }
  } else {
    // The leaf is empty: free it and take it out of its parents.
    MORV_RETURN_IF_ERROR(Free(page));
    freed = true;
    for (--level; level >= 0; --level) {
      page = c.path_[static_cast<size_t>(level)].page;
      uint32_t p = c.path_[static_cast<size_t>(level)].index;
      MORV_RETURN_IF_ERROR(ReadItems(tag, page, level, &items, &trailing));
      if (p < items.size()) {
        items.erase(items.begin() + p);
        MORV_RETURN_IF_ERROR(WriteNode(tag, page, items, trailing));
        break;
      }
      if (!items.empty()) {
        trailing = items.back().pointer;
        new_max = items.back().key;
        items.pop_back();
        MORV_RETURN_IF_ERROR(WriteNode(tag, page, items, trailing));
        propagate = true;
        break;
      }
      if (level == 0) {
        // Nothing left at all: the root becomes an empty leaf.
        MORV_RETURN_IF_ERROR(WriteNode(tag, page, {}, 0));
        tag.height_ = 1;
        break;
      }
      MORV_RETURN_IF_ERROR(Free(page));
    }
  }
  // A node's highest key changed: fix the separator that names it.
  if (propagate) {
    for (int l = level - 1; l >= 0; --l) {
      uint32_t pp = c.path_[static_cast<size_t>(l)].page;
      uint32_t p = c.path_[static_cast<size_t>(l)].index;
      MORV_RETURN_IF_ERROR(ReadItems(tag, pp, l, &items, &trailing));
      if (p < items.size()) {
        items[p].key = new_max;
        MORV_RETURN_IF_ERROR(WriteNode(tag, pp, items, trailing));
        break;
      }
    }
  }
  // A root branch with one child hands the root to that child.
  while (tag.height_ > 1) {
    uint32_t root = Get32(tag.header_.data() + kTagRoot);
    MORV_RETURN_IF_ERROR(ReadItems(tag, root, 0, &items, &trailing));
    if (!items.empty()) break;
    MORV_RETURN_IF_ERROR(Free(root));
    Put32(tag.header_.data() + kTagRoot, trailing);
    --tag.height_;
    freed = true;
  }
  if (freed) MORV_RETURN_IF_ERROR(UpdateLeafBounds(tag));
  return Touched(tag);
}

// After the entry of a unique key went, the lowest-numbered other record
// with that key (if any) takes its place. That takes a scan of the table,
// unless the tag is known to hold every record's key: then the record that
// left was the key's only holder. The scan counts the records that pass the
// filter, and when the tag then has as many entries it is known to hold
// them all, so that a loop of appends whose keys are filled in afterwards
// (each one leaving the blank key) scans once and not once per record.
Status MdxFile::RefillUnique(Tag& tag, const std::string& key, const RecordView* changed) {
  if (source_ == nullptr || (tag.holds_every_record_ && counts_trusted_)) return Status::OK();
  // The record that let the key go held it, so it was the lowest-numbered
  // record with that key; when it is the table's last, no other has it. That
  // is every appended record whose key is filled in, also in a table where
  // two records share a key and the counts never agree.
  if (changed != nullptr && changed->recno == source_->record_count()) return Status::OK();
  std::string k;
  uint32_t found = 0;
  uint64_t passing = 0;
  Status s = source_->ForEachRecord([&](const RecordView& rec) -> Status {
    const RecordView& r = (changed != nullptr && rec.recno == changed->recno) ? *changed : rec;
    if (!tag.Passes(r)) return Status::OK();
    ++passing;
    if (found != 0) return Status::OK();
    tag.MakeKey(r, &k);
    if (k == key) found = r.recno;
    return Status::OK();
  });
  MORV_RETURN_IF_ERROR(s);
  if (found != 0) MORV_RETURN_IF_ERROR(Insert(tag, key, found));
  if (!counts_trusted_) return Status::OK();
  if (tag.entries_ < 0) {
    // Counted once, then kept up by every insert and removal. A tree that
    // cannot be walked to the end is left to the walks that need it.
    uint64_t entries = 0;
    if (!CountEntries(tag, &entries).ok()) return Status::OK();
    tag.entries_ = static_cast<int64_t>(entries);
  }
  tag.holds_every_record_ = static_cast<uint64_t>(tag.entries_) == passing;
  return Status::OK();
}

void MdxFile::DistrustCounts() {
  counts_trusted_ = false;
  for (auto& t : tags_) {
    t->holds_every_record_ = false;
    t->entries_ = -1;
  }
}

// The number of entries of the tag, a leaf at a time.
Status MdxFile::CountEntries(Tag& tag, uint64_t* count) {
  *count = 0;
  Cursor c;
  MORV_RETURN_IF_ERROR(First(tag, &c));
  const uint64_t max_leaves = file_size_ / block_size_;
  for (uint64_t leaves = 0; c.valid_; ++leaves) {
    if (leaves > max_leaves)
      return Status::Corrupt(path_, "tag " + tag.name_ + ": more leaves than the file has blocks");
    NodeView n;
    MORV_RETURN_IF_ERROR(
        ReadNode(tag, c.path_.back().page, static_cast<int>(c.path_.size()) - 1, &n));
    *count += n.count - c.path_.back().index;
    c.path_.back().index = n.count - 1;
    MORV_RETURN_IF_ERROR(Next(tag, &c));  // onto the first entry of the next leaf
  }
  return Status::OK();
}

// A change that fails half-way may leave some tags changed and others not:
// from then on no tag is believed to hold every record until the file is
// loaded again by a rebuild that succeeds.
Status MdxFile::OnAppend(const RecordView& record) {
  Status s = ApplyAppend(record);
  if (!s.ok()) DistrustCounts();
  return s;
}

Status MdxFile::OnChange(const RecordView& before, const RecordView& after) {
  Status s = ApplyChange(before, after);
  if (!s.ok()) DistrustCounts();
  return s;
}

Status MdxFile::ApplyAppend(const RecordView& record) {
  MORV_RETURN_IF_ERROR(Writable());
  std::string key;
  for (auto& t : tags_) {
    if (!t->Passes(record)) continue;
    t->MakeKey(record, &key);
    MORV_RETURN_IF_ERROR(Insert(*t, key, record.recno));
  }
  return Status::OK();
}

Status MdxFile::ApplyChange(const RecordView& before, const RecordView& after) {
  MORV_RETURN_IF_ERROR(Writable());
  std::string old_key, new_key;
  for (auto& t : tags_) {
    bool was = t->Passes(before), is = t->Passes(after);
    if (was) t->MakeKey(before, &old_key);
    if (is) t->MakeKey(after, &new_key);
    if (was && is && old_key == new_key) continue;
    if (was) {
      bool removed = false;
      MORV_RETURN_IF_ERROR(Remove(*t, old_key, before.recno, &removed));
      if (!removed && !t->unique_)
        return Status::Corrupt(path_, "tag " + t->name_ + ": no entry for record " +
                                          std::to_string(before.recno) +
                                          " (the index needs a rebuild)");
      if (is) MORV_RETURN_IF_ERROR(Insert(*t, new_key, after.recno));
      if (removed && t->unique_) MORV_RETURN_IF_ERROR(RefillUnique(*t, old_key, &after));
    } else if (is) {
      MORV_RETURN_IF_ERROR(Insert(*t, new_key, after.recno));
    }
  }
  return Status::OK();
}

Status MdxFile::OnRenumbered() {
  MORV_RETURN_IF_ERROR(Writable());
  if (source_ == nullptr)
    return Status::Internal(
        path_, "records were renumbered but the index has no record source to rebuild from");
  return Rebuild(*source_);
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
