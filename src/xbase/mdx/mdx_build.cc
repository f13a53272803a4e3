// Writing a whole .mdx at once: keys streamed from a RecordSource, sorted
// by an external merge sort (sorted runs spilled to temporary files beside
// the index once the memory budget is used), and each tag's B-tree built
// bottom-up from the sorted stream with full nodes. The new file is written
// under a temporary name and then put in place of the old one.
#include <algorithm>
#include <cstring>
#include <deque>

#include "platform/ascii.h"
#include "platform/coding.h"
#include "platform/stored_name.h"
#include "xbase/mdx/external_sort.h"
#include "xbase/mdx/keys.h"
#include "xbase/mdx/mdx_file.h"
#include "xbase/mdx/mdx_format.h"
#include "xbase/mdx/mdx_internal.h"
#include "xbase/short_copy.h"

namespace morv::xbase::mdx {

// Builds every tag's tree into a new file.
class IndexBuilder {
 public:
  IndexBuilder(platform::Env& env, const BuildOptions& options) : env_(env), options_(options) {}

  Status Build(const std::string& path, const std::string& table_name, std::vector<Tag*> tags,
               RecordSource& source) {
    if (tags.size() > static_cast<size_t>(kMaxTags))
      return Status::InvalidArgument(path, "more than 47 tags");
    std::unique_ptr<platform::File> file;
    MORV_RETURN_IF_ERROR(
        env_.OpenFile(path, platform::OpenMode::kCreate, platform::Share::kDenyWrite, &file));
    Status s = BuildInto(file.get(), path, table_name, tags, source);
    Status c = file->Close();
    if (s.ok()) s = c;
    return s;
  }

 private:
  struct TagState {
    Tag* tag;
    size_t sort_len;  // key bytes + record number
    bool keep_key;    // the stored key differs from the sort form
    size_t entry;
    std::unique_ptr<ExternalSorter> sorter;
  };

  // One level of the tree under construction. A full node is held back
  // until the next one starts, so that the last node of a branch level can
  // borrow a child and never has just one.
  // Items are kept as in a node, without padding: the child or record
  // number (4 bytes), then the key.
  struct Level {
    std::vector<uint8_t> prev, cur;
    size_t prev_n = 0, cur_n = 0;
    bool has_prev = false;
    uint32_t written = 0;
    uint32_t last_page = 0;
  };

  Status BuildInto(platform::File* file, const std::string& path, const std::string& table_name,
                   const std::vector<Tag*>& tags, RecordSource& source) {
    path_ = path;
    next_page_ = kHeaderPages + kBlockFactor * static_cast<uint32_t>(tags.size());
    writer_ =
        std::make_unique<SequentialWriter>(file, static_cast<uint64_t>(next_page_) * kPageSize);

    std::vector<TagState> states;
    size_t total = 0;
    for (Tag* t : tags) {
      TagState st;
      st.tag = t;
      st.sort_len = t->key_length_ + 4;
      st.keep_key = t->key_type_ != 'C' || t->descending_;
      st.entry = st.sort_len + (st.keep_key ? t->key_length_ : 0);
      total += st.entry + 16;
      states.push_back(std::move(st));
    }
    for (size_t i = 0; i < states.size(); ++i) {
      size_t share = total == 0 ? options_.memory_budget
                                : options_.memory_budget / total * (states[i].entry + 16);
      states[i].sorter = std::make_unique<ExternalSorter>(
          env_, path + "." + std::to_string(i), states[i].entry, states[i].sort_len, share);
      states[i].sorter->Expect(source.record_count());
    }
    // One pass over the table feeds every tag. An entry: the sort form of
    // the key, the record number big-endian, then (keep_key) the key as
    // stored. An ascending C key is its own sort form and goes straight in.
    std::vector<uint8_t> key(kMaxCharKey + kNumericKeyLength);
    size_t longest = 0;
    for (const TagState& st : states) longest = std::max(longest, st.entry);
    std::vector<uint8_t> entry(longest);
    MORV_RETURN_IF_ERROR(source.ForEachRecord([&](const RecordView& rec) -> Status {
      for (TagState& st : states) {
        Tag& t = *st.tag;
        if (!t.Passes(rec)) continue;
        if (!st.keep_key) {
          t.MakeKeyInto(rec, entry.data());
        } else {
          t.MakeKeyInto(rec, key.data());
          SortableKey(t.key_type_, key.data(), t.key_length_, entry.data());
          if (t.descending_)
            for (size_t i = 0; i < t.key_length_; ++i) entry[i] = static_cast<uint8_t>(~entry[i]);
          CopyShort(entry.data() + st.sort_len, key.data(), t.key_length_);
        }
        uint8_t* r = entry.data() + t.key_length_;
        r[0] = static_cast<uint8_t>(rec.recno >> 24);
        r[1] = static_cast<uint8_t>(rec.recno >> 16);
        r[2] = static_cast<uint8_t>(rec.recno >> 8);
        r[3] = static_cast<uint8_t>(rec.recno);
        MORV_RETURN_IF_ERROR(st.sorter->Add(entry.data()));
      }
      return Status::OK();
    }));

    std::vector<std::vector<uint8_t>> headers;
    for (size_t i = 0; i < states.size(); ++i) {
      TagState& st = states[i];
      MORV_RETURN_IF_ERROR(st.sorter->Finish());
      MORV_RETURN_IF_ERROR(BuildTree(st));
      st.sorter.reset();  // removes its runs
      headers.push_back(TagHeader(*st.tag));
    }
    MORV_RETURN_IF_ERROR(writer_->Flush());
    for (size_t i = 0; i < headers.size(); ++i)
      MORV_RETURN_IF_ERROR(
          file->Write(static_cast<uint64_t>(kHeaderPages + kBlockFactor * i) * kPageSize,
                      headers[i].data(), kBlockSize));
    std::vector<uint8_t> header = FileHeader(table_name, tags);
    MORV_RETURN_IF_ERROR(file->Write(0, header.data(), header.size()));
    return file->Flush();
  }

  Status BuildTree(TagState& st) {
    Tag& t = *st.tag;
    levels_.clear();
    first_leaf_ = last_leaf_ = 0;
    root_ = 0;
    std::string prev_key;
    bool have_prev = false;
    uint64_t count = 0;
    Level* leaf = nullptr;
    const size_t isz = ItemSize(t);
    while (true) {
      const uint8_t* e = nullptr;
      MORV_RETURN_IF_ERROR(st.sorter->Next(&e));
      if (e == nullptr) break;
      if (t.unique_) {
        // Equal keys arrive lowest record number first: keep that one.
        if (have_prev && std::memcmp(prev_key.data(), e, t.key_length_) == 0) continue;
        prev_key.assign(reinterpret_cast<const char*>(e), t.key_length_);
        have_prev = true;
      }
      uint32_t recno = (static_cast<uint32_t>(e[t.key_length_]) << 24) |
                       (static_cast<uint32_t>(e[t.key_length_ + 1]) << 16) |
                       (static_cast<uint32_t>(e[t.key_length_ + 2]) << 8) | e[t.key_length_ + 3];
      const uint8_t* k = st.keep_key ? e + st.sort_len : e;
      if (leaf != nullptr && leaf->cur_n < t.max_keys_) {
        // Room in the current leaf (the common case): append in place.
        uint8_t* at = leaf->cur.data() + leaf->cur_n * isz;
        EncodeFixed32(at, recno);
        CopyShort(at + 4, k, t.key_length_);
        ++leaf->cur_n;
      } else {
        MORV_RETURN_IF_ERROR(Add(t, 0, recno, k));
        leaf = &levels_[0];  // deque: stays valid while levels are added
      }
      ++count;
    }
    if (count == 0) {
      MORV_RETURN_IF_ERROR(EmitNode(t, true, nullptr, 0, 0, &root_));
      first_leaf_ = last_leaf_ = root_;
    } else {
      for (size_t l = 0;; ++l) {
        MORV_RETURN_IF_ERROR(FinishLevel(t, l));
        if (levels_[l].written == 1) {
          root_ = levels_[l].last_page;
          break;
        }
      }
    }
    t.height_ = 0;
    has_keys_ = count > 0;
    return Status::OK();
  }

  uint32_t Capacity(const Tag& t, size_t level) const {
    return level == 0 ? t.max_keys_ : t.max_keys_ + 1;
  }

  static size_t ItemSize(const Tag& t) { return 4 + t.key_length_; }

  Status Add(Tag& t, size_t level, uint32_t pointer, const uint8_t* key) {
    if (levels_.size() <= level) levels_.resize(level + 1);
    Level& lv = levels_[level];
    const size_t isz = ItemSize(t);
    const uint32_t cap = Capacity(t, level);
    if (lv.cur.empty()) {
      lv.cur.resize(cap * isz);
      lv.prev.resize(cap * isz);
    }
    if (lv.cur_n == cap) {
      if (lv.has_prev) MORV_RETURN_IF_ERROR(Emit(t, level, lv.prev.data(), lv.prev_n));
      lv.prev.swap(lv.cur);
      lv.prev_n = lv.cur_n;
      lv.cur_n = 0;
      lv.has_prev = true;
    }
    uint8_t* at = lv.cur.data() + lv.cur_n * isz;
    EncodeFixed32(at, pointer);
    CopyShort(at + 4, key, t.key_length_);
    ++lv.cur_n;
    return Status::OK();
  }

  Status FinishLevel(Tag& t, size_t level) {
    Level& lv = levels_[level];
    const size_t isz = ItemSize(t);
    if (level > 0 && lv.cur_n == 1 && lv.has_prev) {
      // Borrow the previous node's last child so no branch has just one.
      std::memmove(lv.cur.data() + isz, lv.cur.data(), isz);
      std::memcpy(lv.cur.data(), lv.prev.data() + (lv.prev_n - 1) * isz, isz);
      --lv.prev_n;
      ++lv.cur_n;
    }
    // Emitting adds to the next level only, so this level's buffers stay.
    bool has_prev = lv.has_prev;
    lv.has_prev = false;
    if (has_prev) MORV_RETURN_IF_ERROR(Emit(t, level, lv.prev.data(), lv.prev_n));
    if (lv.cur_n != 0) MORV_RETURN_IF_ERROR(Emit(t, level, lv.cur.data(), lv.cur_n));
    lv.prev_n = lv.cur_n = 0;
    return Status::OK();
  }

  Status Emit(Tag& t, size_t level, const uint8_t* items, size_t n) {
    const size_t isz = ItemSize(t);
    const uint8_t* last = items + (n - 1) * isz;
    uint32_t page;
    if (level == 0) {
      MORV_RETURN_IF_ERROR(EmitNode(t, true, items, n, 0, &page));
      if (first_leaf_ == 0) first_leaf_ = page;
      last_leaf_ = page;
    } else {
      MORV_RETURN_IF_ERROR(EmitNode(t, false, items, n - 1, DecodeFixed32(last), &page));
    }
    Level& lv = levels_[level];
    ++lv.written;
    lv.last_page = page;
    return Add(t, level + 1, page, last + 4);
  }

  Status EmitNode(const Tag& t, bool leaf, const uint8_t* items, size_t n, uint32_t trailing,
                  uint32_t* page) {
    block_.assign(kBlockSize, 0);
    EncodeFixed32(block_.data() + kNodeCount, static_cast<uint32_t>(n));
    uint8_t* p = block_.data() + kNodeItems;
    const size_t isz = ItemSize(t);
    for (size_t i = 0; i < n; ++i) {
      CopyShort(p, items + i * isz, isz);
      p += t.item_length_;
    }
    EncodeFixed32(p, leaf ? 0 : trailing);
    *page = next_page_;
    next_page_ += kBlockFactor;
    return writer_->Append(block_.data(), block_.size());
  }

  std::vector<uint8_t> TagHeader(const Tag& t) const {
    std::vector<uint8_t> h(kBlockSize, 0);
    uint8_t* b = h.data();
    platform::LocalTime now = env_.Now();
    EncodeFixed32(b + kTagRoot, root_);
    EncodeFixed32(b + kTagSizeField, kBlockFactor);
    b[kTagFlags] = static_cast<uint8_t>(kFlagAlways | (t.descending_ ? kFlagDescending : 0) |
                                        (t.unique_ ? kFlagUnique : 0));
    b[kTagKeyType] = static_cast<uint8_t>(t.key_type_);
    b[kTagByte11] = 0x1B;
    EncodeFixed16(b + kTagKeyLength, t.key_length_);
    EncodeFixed16(b + kTagMaxKeys, t.max_keys_);
    EncodeFixed16(b + kTagDateFlag, t.key_type_ == 'D' ? 1 : 0);
    EncodeFixed16(b + kTagItemLength, t.item_length_);
    b[kTagUnique] = t.unique_ ? kFlagUnique : 0;
    std::memcpy(b + kTagExpression, t.key_text_.data(),
                std::min<size_t>(t.key_text_.size(), kMaxExpression));
    if (!t.for_text_.empty()) {
      b[kTagHasFor] = 1;
      std::memcpy(b + kTagForExpression, t.for_text_.data(),
                  std::min<size_t>(t.for_text_.size(), kMaxExpression));
    }
    b[kTagHasKeys] = has_keys_ ? 1 : 0;
    EncodeFixed32(b + kTagFirstLeaf, first_leaf_);
    EncodeFixed32(b + kTagLastLeaf, last_leaf_);
    b[kTagCreated] = static_cast<uint8_t>(now.year - 1900);
    b[kTagCreated + 1] = static_cast<uint8_t>(now.month);
    b[kTagCreated + 2] = static_cast<uint8_t>(now.day);
    if (const FieldInfo* f = t.key_expr_->bare_field(); f != nullptr && t.for_text_.empty()) {
      EncodeFixed32(b + kTagFieldKeyLength, t.key_length_);
      b[kTagFieldFlag] = 1;
      std::memcpy(b + kTagFieldName, f->name.data(), std::min<size_t>(f->name.size(), 10));
      b[kTagFieldA] = 'A';
    }
    return h;
  }

  std::vector<uint8_t> FileHeader(const std::string& table_name,
                                  const std::vector<Tag*>& tags) const {
    std::vector<uint8_t> h(kHeaderSize, 0);
    uint8_t* b = h.data();
    platform::LocalTime now = env_.Now();
    b[kHdrVersion] = 2;
    uint8_t date[3] = {static_cast<uint8_t>(now.year - 1900), static_cast<uint8_t>(now.month),
                       static_cast<uint8_t>(now.day)};
    std::memcpy(b + kHdrCreated, date, 3);
    std::memcpy(b + kHdrUpdated, date, 3);
    for (size_t i = 0; i < table_name.size() && i < 16; ++i) {
      b[kHdrTableName + i] = static_cast<uint8_t>(platform::AsciiUpper(table_name[i]));
    }
    EncodeFixed16(b + kHdrBlockFactor, kBlockFactor);
    EncodeFixed16(b + kHdrBlockSize, kBlockSize);
    b[kHdrProduction] = 1;
    b[kHdrSlots] = kTagSlots;
    b[kHdrEntryLength] = kTagEntrySize;
    EncodeFixed16(b + kHdrTagCount, static_cast<uint32_t>(tags.size()));
    b[kHdrByte31] = 0x1B;
    EncodeFixed32(b + kHdrPageCount, next_page_);
    EncodeFixed32(b + kHdrFreeList, 0);
    // Tag-name search tree: inserted in slot order, the first at the root.
    for (size_t i = 0; i < tags.size(); ++i) {
      uint8_t* e = b + kTagTableOffset + i * kTagEntrySize;
      EncodeFixed32(e + kEntHeaderPage, kHeaderPages + kBlockFactor * static_cast<uint32_t>(i));
      std::memcpy(e + kEntName, tags[i]->name_.data(), std::min<size_t>(tags[i]->name_.size(), 10));
      e[kEntFormat] = 0x10;
      e[kEntByte19] = 0x02;
      e[kEntKeyType] = static_cast<uint8_t>(tags[i]->key_type_);
      if (i == 0) continue;
      size_t at = 0;
      while (true) {
        uint8_t* node = b + kTagTableOffset + at * kTagEntrySize;
        int side = tags[i]->name_ < tags[at]->name_ ? kEntLeft : kEntRight;
        if (node[side] == 0) {
          node[side] = static_cast<uint8_t>(i + 1);
          e[kEntParent] = static_cast<uint8_t>(at + 1);
          break;
        }
        at = node[side] - 1u;
      }
    }
    if (!tags.empty()) b[kNameTreeRootOffset] = 1;
    return h;
  }

  platform::Env& env_;
  BuildOptions options_;
  std::string path_;
  std::unique_ptr<SequentialWriter> writer_;
  uint32_t next_page_ = 0;
  std::deque<Level> levels_;
  std::vector<uint8_t> block_;
  uint32_t first_leaf_ = 0, last_leaf_ = 0, root_ = 0;
  bool has_keys_ = false;
};

namespace {

// Builds into path + ".new", then puts it in place of path in one step (a
// rename over the old file), under the old file's name as stored
// ("bcclaim.mdx" stays so when the caller asked for "BCCLAIM.MDX"): a
// failure at any step leaves the old index (or none, when there was none)
// under its name. The rename is left to the folder's next flush: a caller
// whose index must survive a power failure flushes the folder.
Status BuildAndReplace(platform::Env& env, const std::string& path, const std::string& table_name,
                       const std::vector<Tag*>& tags, RecordSource& source,
                       const BuildOptions& options) {
  std::string temp = path + ".new";
  if (env.FileExists(temp)) MORV_RETURN_IF_ERROR(env.RemoveFile(temp));
  IndexBuilder builder(env, options);
  Status s = builder.Build(temp, table_name, tags, source);
  std::string final_path = path;
  if (s.ok() && env.FileExists(path)) s = platform::StoredName(env, path, &final_path);
  if (s.ok()) s = env.RenameOver(temp, final_path);
  if (!s.ok()) (void)env.RemoveFile(temp);
  return s;
}

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of("\\/:");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

}  // namespace

Status MdxFile::Create(platform::Env& env, const std::string& path, const std::string& table_name,
                       const std::vector<TagSpec>& specs, RecordSource& source,
                       const BuildOptions& options) {
  if (specs.size() > static_cast<size_t>(kMaxTags))
    return Status::InvalidArgument(path, "more than 47 tags");
  std::vector<std::unique_ptr<Tag>> tags;
  std::vector<Tag*> ptrs;
  for (const TagSpec& tag_spec : specs) {
    auto t = std::make_unique<Tag>();
    MORV_RETURN_IF_ERROR(CompileTag(tag_spec, source.schema(), t.get()));
    for (Tag* other : ptrs)
      if (other->name() == t->name())
        return Status::InvalidArgument(path, "tag " + t->name() + " named twice");
    ptrs.push_back(t.get());
    tags.push_back(std::move(t));
  }
  return BuildAndReplace(env, path, table_name.empty() ? BaseName(path) : table_name, ptrs, source,
                         options);
}

Status MdxFile::Rebuild(RecordSource& source, const BuildOptions& options) {
  // Also after a failed rebuild left the file closed: a rebuild repairs.
  if (!writable_) return Status::AccessDenied(path_, "index opened for reading only");
  std::vector<Tag*> ptrs;
  for (auto& t : tags_) ptrs.push_back(t.get());
  std::string table_name = BaseName(path_);
  if (header_.size() > kHdrTableName) {
    std::string stored = CString(header_.data() + kHdrTableName, 16);
    if (!stored.empty()) table_name = stored;
  }
  // The old file must be closed before it can be replaced (Windows).
  cache_.reset();
  Status s = file_ ? file_->Close() : Status::OK();
  file_.reset();
  if (s.ok()) s = BuildAndReplace(env_, path_, table_name, ptrs, source, options);
  Status r =
      env_.OpenFile(path_, platform::OpenMode::kReadWrite, platform::Share::kDenyWrite, &file_);
  if (!r.ok()) {
    // The definitions stay readable; every walk now fails as closed.
    file_.reset();
    return s.ok() ? r : s;
  }
  std::vector<std::unique_ptr<Tag>> keep;
  keep.swap(tags_);
  r = Load();
  if (!r.ok()) {
    (void)file_->Close();
    file_.reset();
    cache_.reset();
    tags_.swap(keep);
    DistrustCounts();
    return s.ok() ? r : s;
  }
  // Cursors positioned before the rebuild must see that the tree moved.
  for (auto& t : tags_)
    for (auto& k : keep)
      if (k->name_ == t->name_) t->changes_ = k->changes_ + 1;
  // A failed build left the old file, not repaired: what made its counts
  // doubtful still holds.
  if (!s.ok()) DistrustCounts();
  return s;
}

}  // namespace morv::xbase::mdx
