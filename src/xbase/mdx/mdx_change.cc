// Changing an open .mdx: node writes, block allocation and the free list,
// inserts and removals with splits and merges of the tree, and the table's
// appends and changes turned into them; see mdx_file.h.
#include <algorithm>
#include <cstring>

#include "platform/coding.h"
#include "xbase/mdx/keys.h"
#include "xbase/mdx/mdx_file.h"
#include "xbase/mdx/mdx_format.h"
#include "xbase/mdx/mdx_internal.h"

namespace morv::xbase::mdx {

// Copies a node out as a list of (child or record number, key) pairs, so that callers can insert
// and erase freely and hand the result to WriteNode. A branch has one child more than it has keys:
// that last child has no key of its own and comes back in trailing, which is 0 for a leaf.
Status MdxFile::ReadItems(const Tag& tag, uint32_t page, int level, std::vector<Item>* items,
                          uint32_t* trailing) {
  NodeView n;
  MORV_RETURN_IF_ERROR(ReadNode(tag, page, level, &n));
  items->clear();
  // Room for one more item, since Insert adds one before it decides whether to split.
  items->reserve(n.count + 1);
  for (uint32_t i = 0; i < n.count; ++i)
    items->push_back(
        {n.pointer(i), std::string(reinterpret_cast<const char*>(n.key(i)), tag.key_length_)});
  *trailing = n.leaf ? 0 : n.trailing();
  return Status::OK();
}

// Rewrites the whole block from a list, the reverse of ReadItems. The list is not checked against
// the block's capacity here: callers must split first when it exceeds max_keys_, and every key
// must hold at least key_length_ bytes.
Status MdxFile::WriteNode(const Tag& tag, uint32_t page, const std::vector<Item>& items,
                          uint32_t trailing) {
  std::vector<uint8_t> block(block_size_, 0);
  EncodeFixed32(block.data() + kNodeCount, static_cast<uint32_t>(items.size()));
  uint8_t* p = block.data() + kNodeItems;
  for (const Item& it : items) {
    EncodeFixed32(p, it.pointer);
    std::memcpy(p + 4, it.key.data(), tag.key_length_);
    // The step is item_length_, not 4 + key_length_; any padding between items keeps the zeros of
    // the fresh block.
    p += tag.item_length_;
  }
  EncodeFixed32(p, trailing);
  MORV_RETURN_IF_ERROR(cache_->Write(page, block.data()));
  // A block written past the known end extends the file. Allocate relies on this size both to
  // check the free list and to find the next new page.
  uint64_t end = static_cast<uint64_t>(page) * kPageSize + block_size_;
  if (end > file_size_) file_size_ = end;
  return Status::OK();
}

// Stores the two fields that allocation changes. Only the first 48 bytes go out.
Status MdxFile::WriteFileHeader() {
  EncodeFixed32(header_.data() + kHdrPageCount, page_count_);
  EncodeFixed32(header_.data() + kHdrFreeList, free_head_);
  return file_->Write(0, header_.data(), 48);
}

// Takes the head of the free list if there is one, else a new block at the end of the file. The
// block's old content is not cleared, so the caller must write a node into it.
Status MdxFile::Allocate(uint32_t* page) {
  if (free_head_ != 0) {
    uint32_t p = free_head_;
    // The head must lie behind the file header and leave room for a whole block before its link is
    // read. The link taken from it is checked the same way when it is popped in turn.
    if (p < kHeaderPages || static_cast<uint64_t>(p) * kPageSize + block_size_ > file_size_)
      return Status::Corrupt(path_, "free list points outside the file");
    const uint8_t* data;
    MORV_RETURN_IF_ERROR(cache_->Read(path_, p, &data));
    free_head_ = DecodeFixed32(data + kNodeLink);
    *page = p;
  } else {
    // Rounds the file size up to whole pages: 3 pages and 1 byte give 4. A stored page count below
    // that is raised, so a new block cannot overlap existing data.
    uint64_t end_pages = (file_size_ + kPageSize - 1) / kPageSize;
    if (page_count_ < end_pages) page_count_ = static_cast<uint32_t>(end_pages);
    *page = page_count_;
    page_count_ += block_factor_;
  }
  return WriteFileHeader();
}

// Pushes the block on the front of the free list. Its link to the old head is written first;
// free_head_ moves only when that succeeded.
Status MdxFile::Free(uint32_t page) {
  std::vector<uint8_t> block(block_size_, 0);
  EncodeFixed32(block.data() + kNodeLink, free_head_);
  MORV_RETURN_IF_ERROR(cache_->Write(page, block.data()));
  free_head_ = page;
  return WriteFileHeader();
}

Status MdxFile::WriteTagHeader(Tag& tag) {
  return file_->Write(static_cast<uint64_t>(tag.header_page_) * kPageSize, tag.header_.data(),
                      block_size_);
}

// Finds the first and last leaf again from the root. Only the header in memory changes, so Touched
// must follow to store it.
Status MdxFile::UpdateLeafBounds(Tag& tag) {
  Cursor c;
  uint32_t root = DecodeFixed32(tag.header_.data() + kTagRoot);
  MORV_RETURN_IF_ERROR(DescendLeft(tag, root, 0, &c, false));
  EncodeFixed32(tag.header_.data() + kTagFirstLeaf, c.path_.back().page);
  MORV_RETURN_IF_ERROR(DescendLeft(tag, root, 0, &c, true));
  EncodeFixed32(tag.header_.data() + kTagLastLeaf, c.path_.back().page);
  return Status::OK();
}

// Last step of a change to a tree: it writes the tag header, and with it any root or leaf bounds
// set before. The serial is one byte and wraps from 255 to 0.
Status MdxFile::Touched(Tag& tag) {
  ++tag.changes_;
  uint8_t* t = tag.header_.data();
  t[kTagSerial] = static_cast<uint8_t>(t[kTagSerial] + 1);
  NodeView root;
  MORV_RETURN_IF_ERROR(ReadNode(tag, DecodeFixed32(t + kTagRoot), 0, &root));
  // A branch root can have a count of 0 and still lead to keys through its trailing child, so the
  // count alone does not decide.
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
      // Nothing was written in this case, so Touched is not needed. Otherwise the lower record
      // number takes over the entry in place, and the number of entries stays the same.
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
  uint32_t page = DecodeFixed32(tag.header_.data() + kTagRoot);
  for (int level = 0; level < h; ++level) {
    NodeView n;
    MORV_RETURN_IF_ERROR(ReadNode(tag, page, level, &n));
    // Finds the first key greater than k: for 20 in 10, 20, 20, 30 the result is 3. In a branch,
    // the child taken therefore has a separator above k or is the trailing child, which is why an
    // insert never has to raise a separator.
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
  // A negative count means unknown and stays so.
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
    // With max_keys_ 4, a leaf of 5 items splits into 2 and 3, and the left half's highest key is
    // copied up. A branch of 5 splits into 2 and 2: the middle key moves up, and its child becomes
    // the left half's trailing child.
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
      // The tree grows at the top: the new root has the left half as its one item and the old
      // root's page, now the right half, as trailing child.
      MORV_RETURN_IF_ERROR(WriteNode(tag, root, {Item{left_page, left_max}}, node_page));
      EncodeFixed32(tag.header_.data() + kTagRoot, root);
      ++tag.height_;
      break;
    }
    uint32_t parent = path[static_cast<size_t>(level - 1)].page;
    uint32_t at = path[static_cast<size_t>(level - 1)].index;
    MORV_RETURN_IF_ERROR(ReadItems(tag, parent, level - 1, &items, &trailing));
    // The new item goes in front of the entry for the node that was split. That entry keeps its
    // separator, because the right half still ends with the same highest key. The parent may now
    // be too full itself, which the next round handles.
    items.insert(items.begin() + at, Item{left_page, left_max});
  }
  // A leaf split puts the lower keys on a new page, which may be the new first leaf. This has to
  // come before Touched, which writes the header.
  if (split) MORV_RETURN_IF_ERROR(UpdateLeafBounds(tag));
  return Touched(tag);
}

// A missing entry is not an error here: removed stays false and the caller judges what that means.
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

// Needs a cursor whose path matches the tree as it stands, one level for each of tag.height_.
// Nodes that are merely underfull are not joined with their neighbours; a node is freed only once
// it has nothing left.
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
    // Only the loss of the last item lowers the node's highest key. A root leaf that became empty
    // has no separator to fix.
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
      // The emptied child had a key of its own, so both go together. The node's highest key lies
      // further right and does not change.
      if (p < items.size()) {
        items.erase(items.begin() + p);
        MORV_RETURN_IF_ERROR(WriteNode(tag, page, items, trailing));
        break;
      }
      // The emptied child was the trailing one. The last item's child takes its place, and that
      // item's key becomes the highest of this node.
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
      // This branch had only the trailing child, which is gone, so it is freed too and the search
      // goes on one level up.
      MORV_RETURN_IF_ERROR(Free(page));
    }
  }
  // A node's highest key changed: fix the separator that names it.
  if (propagate) {
    // Where the path runs through a trailing child there is no separator, so the climb goes on to
    // the first ancestor that holds one. If there is none, the node ends the whole tree and
    // nothing needs fixing.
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
    uint32_t root = DecodeFixed32(tag.header_.data() + kTagRoot);
    MORV_RETURN_IF_ERROR(ReadItems(tag, root, 0, &items, &trailing));
    if (!items.empty()) break;
    MORV_RETURN_IF_ERROR(Free(root));
    EncodeFixed32(tag.header_.data() + kTagRoot, trailing);
    --tag.height_;
    freed = true;
  }
  if (freed) MORV_RETURN_IF_ERROR(UpdateLeafBounds(tag));
  return Touched(tag);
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

// Per tag, the old entry is removed and the new one inserted, as far as the record passed before
// and passes now. The first error stops the loop with earlier tags already changed.
Status MdxFile::ApplyChange(const RecordView& before, const RecordView& after) {
  MORV_RETURN_IF_ERROR(Writable());
  std::string old_key, new_key;
  for (auto& t : tags_) {
    bool was = t->Passes(before), is = t->Passes(after);
    if (was) t->MakeKey(before, &old_key);
    if (is) t->MakeKey(after, &new_key);
    // The key buffers are shared by all tags, so they can be compared only when both were filled
    // for this one.
    if (was && is && old_key == new_key) continue;
    if (was) {
      bool removed = false;
      MORV_RETURN_IF_ERROR(Remove(*t, old_key, before.recno, &removed));
      // In a unique tag another record may hold the entry for this key, so finding none is normal
      // there.
      if (!removed && !t->unique_)
        return Status::Corrupt(path_, "tag " + t->name_ + ": no entry for record " +
                                          std::to_string(before.recno) +
                                          " (the index needs a rebuild)");
      if (is) MORV_RETURN_IF_ERROR(Insert(*t, new_key, after.recno));
      // The removed entry may have stood for other records with the old key, which were left out
      // of the tag until now.
      if (removed && t->unique_) MORV_RETURN_IF_ERROR(RefillUnique(*t, old_key, &after));
    } else if (is) {
      MORV_RETURN_IF_ERROR(Insert(*t, new_key, after.recno));
    }
  }
  return Status::OK();
}

// True when ApplyChange would skip every tag: the record is outside the tag both times, or inside
// with the same key.
bool MdxFile::KeepsEntries(const RecordView& before, const RecordView& after) const {
  std::string old_key, new_key;
  for (const auto& t : tags_) {
    const bool was = t->Passes(before);
    if (was != t->Passes(after)) return false;
    if (!was) continue;
    t->MakeKey(before, &old_key);
    t->MakeKey(after, &new_key);
    if (old_key != new_key) return false;
  }
  return true;
}

// Entries store record numbers, so renumbering outdates them across all tags, and the index is
// rebuilt from source_.
Status MdxFile::OnRenumbered() {
  MORV_RETURN_IF_ERROR(Writable());
  if (source_ == nullptr)
    return Status::Internal(
        path_, "records were renumbered but the index has no record source to rebuild from");
  return Rebuild(*source_);
}

}  // namespace morv::xbase::mdx
