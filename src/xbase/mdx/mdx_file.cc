// Walking an open .mdx: reading nodes, cursors with a parent stack, first,
// last, next, previous, seeks with full and partial keys; see mdx_file.h.
// Opening is in mdx_open.cc, tags in mdx_tag.cc, changes in
// mdx_change.cc and mdx_unique.cc, rebuilds in mdx_build.cc, the checker in
// mdx_check.cc.
#include "xbase/mdx/mdx_file.h"

#include <algorithm>
#include <cstring>

#include "platform/coding.h"
#include "xbase/mdx/keys.h"
#include "xbase/mdx/mdx_format.h"
#include "xbase/mdx/mdx_internal.h"

namespace morv::xbase::mdx {

// Moves cursors through a tag's B-tree, where a branch with n keys has n + 1 children. A cursor
// holds the page and index at each level from the root down, so Next and Prev climb to the nearest
// branch with another child on the wanted side and let DescendLeft go down again. First, Last and
// Seek start at the root and call Height first, because ReadNode can check a node's kind against
// its level only once the height is known. Node reads go through ReadNode, which turns bad page
// pointers and counts into Corrupt before they are used.
std::string MdxFile::Where(const Tag& tag, uint32_t page) const {
  return "tag " + tag.name_ + ", page " + std::to_string(page);
}

Status MdxFile::Writable() const {
  if (!writable_) return Status::AccessDenied(path_, "index opened for reading only");
  if (!file_) return Status::Internal(path_, "index is closed");
  return Status::OK();
}

// Checks the page number, reads the block and checks its contents, in that order. Pass the node's
// level, with 0 for the root, to have its kind checked too, or -1 when the level is not known.
Status MdxFile::ReadNode(const Tag& tag, uint32_t page, int level, NodeView* node) {
  if (!file_ || !cache_)
    return Status::Internal(path_, "index is closed (after a failed rebuild?)");
  if (page < kHeaderPages || static_cast<uint64_t>(page) * kPageSize + block_size_ > file_size_)
    return Status::Corrupt(path_, Where(tag, page) + ": page pointer outside the file");
  // Nodes beyond the last tag header skip the scan of the tags. Two blocks overlap when each
  // starts before the other ends: with a factor of 2 and a header at page 10, nodes at 9, 10 and
  // 11 are refused and 12 is accepted.
  if (page < last_header_page_ + block_factor_) {
    for (const auto& t : tags_)
      if (page < t->header_page_ + block_factor_ && t->header_page_ < page + block_factor_)
        return Status::Corrupt(
            path_, Where(tag, page) + ": node pointer into the header of tag " + t->name_);
  }
  MORV_RETURN_IF_ERROR(cache_->Read(path_, page, &node->data));
  node->count = DecodeFixed32(node->data + kNodeCount);
  node->item_length = tag.item_length_;
  // The count comes from disk and must be bounded before it is used to find items in the block.
  if (node->count > tag.max_keys_)
    return Status::Corrupt(
        path_, Where(tag, page) + ": " + std::to_string(node->count) + " keys do not fit a block");
  node->leaf = node->trailing() == 0;
  // With a height of 3, levels 0 and 1 must be branches and level 2 a leaf. This also stops the
  // descents below, as no branch is accepted at the last level.
  if (level >= 0 && tag.height_ > 0) {
    bool want_leaf = level == tag.height_ - 1;
    if (node->leaf != want_leaf)
      return Status::Corrupt(path_,
                             Where(tag, page) + (want_leaf ? ": branch node where a leaf belongs"
                                                           : ": leaf where a branch node belongs"));
  }
  return Status::OK();
}

// Measures the tree once by following the first child down to a leaf, then answers from height_,
// where 0 means not measured. The height is stored only after a leaf was reached, so a failed
// attempt is repeated on the next call.
Status MdxFile::Height(Tag& tag, int* height) {
  if (tag.height_ == 0) {
    uint32_t page = DecodeFixed32(tag.header_.data() + kTagRoot);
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
  // Remembers the state of the tree, so that Moved can tell later whether this path still fits it.
  c->changes_ = tag.changes_;
  return Status::OK();
}

// Descends from `page` at `level` to the first (or last) leaf item below it.
Status MdxFile::DescendLeft(Tag& tag, uint32_t page, int level, Cursor* c, bool last) {
  // Keeps the path above `level` and drops the rest, so Next and Prev can replace just the part
  // below the branch where they turned.
  c->path_.resize(static_cast<size_t>(level));
  while (true) {
    NodeView n;
    MORV_RETURN_IF_ERROR(ReadNode(tag, page, level, &n));
    if (n.leaf) {
      // An empty leaf is not an error: the path ends on it with valid_ false, and the caller
      // decides whether to go on to a neighbour.
      if (n.count == 0) {
        c->path_.push_back({page, 0});
        c->valid_ = false;
        return Status::OK();
      }
      c->path_.push_back({page, last ? n.count - 1 : 0});
      return FillCursor(tag, c);
    }
    // The last child has index n.count, one more than the last key.
    uint32_t i = last ? n.count : 0;
    c->path_.push_back({page, i});
    page = n.child(i);
    ++level;
  }
}

Status MdxFile::First(Tag& tag, Cursor* c) {
  int h;
  // h itself is not needed; the call makes sure that height_ is set before the descent.
  MORV_RETURN_IF_ERROR(Height(tag, &h));
  c->valid_ = false;
  MORV_RETURN_IF_ERROR(DescendLeft(tag, DecodeFixed32(tag.header_.data() + kTagRoot), 0, c, false));
  if (!c->valid_ && c->path_.size() > 1) return Next(tag, c);  // an empty leaf in a foreign file
  return Status::OK();
}

Status MdxFile::Last(Tag& tag, Cursor* c) {
  int h;
  MORV_RETURN_IF_ERROR(Height(tag, &h));
  c->valid_ = false;
  MORV_RETURN_IF_ERROR(DescendLeft(tag, DecodeFixed32(tag.header_.data() + kTagRoot), 0, c, true));
  // An empty leaf at the right end is passed over to the left. A lone empty root has no neighbour,
  // and the cursor stays invalid.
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
    // Caps the empty leaves passed in one call at about a million.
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
      // The index can still grow while it is below the key count, since child b.count is the last
      // one. A branch already at its last child is left as it is and the climb goes on.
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
    // Accepts an index one past the end, as Next leaves it: with 5 items, index 5 steps back to
    // item 4.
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
        // Brings the index back to the last child when it lies beyond what the branch now holds.
        if (i > b.count) i = c->path_[static_cast<size_t>(l)].index = b.count;
        MORV_RETURN_IF_ERROR(DescendLeft(tag, b.child(i), l + 1, c, true));
        break;
      }
    }
    // No branch has a child further left, so the cursor is before the first entry; its path is
    // kept.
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
  // Orders a stored key against the sought one in tag order. Partial seeks and C keys compare
  // plain bytes, other full keys go through Compare.
  auto cmp = [&](const uint8_t* stored) {
    if (partial || bytes) {
      int r = std::memcmp(stored, k, len);
      // memcmp promises only the sign of its result, so it is cut to -1, 0 or 1 before it is
      // negated for a descending tag.
      r = r < 0 ? -1 : (r > 0 ? 1 : 0);
      return tag.descending_ ? -r : r;
    }
    return tag.Compare(stored, k);
  };
  c->path_.clear();
  c->valid_ = false;
  uint32_t page = DecodeFixed32(tag.header_.data() + kTagRoot);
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
    // Taking the child to the left of the first separator not before the key finds the earliest of
    // several equal keys, since that child may end with the same key. If all separators are before
    // the key, lo is n.count and the last child is taken.
    c->path_.push_back({page, lo});
    page = n.child(lo);
  }
}

// Seeks the first entry with the key and steps through its equals until the record number matches,
// so the cost grows with the number of duplicates. key must have the full key length and must not
// be a view of the cursor's own key, which Seek and Next overwrite while it is still being
// compared.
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

}  // namespace morv::xbase::mdx
