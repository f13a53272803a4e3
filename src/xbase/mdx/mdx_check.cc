// The consistency check of an open .mdx against its table; see
// MdxFile::Check. Memory stays bounded: the entries found in a tag and the
// entries its records call for are both put through the external sort and
// compared as two sorted streams.
#include <cstring>

#include "platform/coding.h"
#include "xbase/mdx/external_sort.h"
#include "xbase/mdx/keys.h"
#include "xbase/mdx/mdx_file.h"
#include "xbase/mdx/mdx_format.h"
#include "xbase/mdx/mdx_internal.h"

namespace morv::xbase::mdx {
namespace {

// Compares an index with its table by page and by entry. Check keeps one map of visited pages and
// marks the file header, the tag headers, each tree through CheckTag and then the free list, so a
// block claimed twice is caught at the second claim and an unclaimed one is left over at the end.
// CheckTag walks a tree and, if the walk completes, merges its entries with those built from the
// records; SortEntry gives both sides the same byte form. Damage found on the way goes into the
// problems list, so the remaining tags are still checked.
constexpr size_t kMaxProblemsPerTag = 8;
constexpr size_t kCheckBudget = 8u << 20;

// Lays out the key bytes and then the record number, high byte first, so that memcmp orders
// entries by key and then by record number. A descending tag has its key bytes complemented (0x41
// becomes 0xBE), which reverses the keys but still puts the lowest record number first among equal
// ones. Record 258 ends its entry with 00 00 01 02.
void SortEntry(const Tag& t, const uint8_t* key, uint32_t recno, std::vector<uint8_t>* e) {
  e->resize(t.key_length() + 4);
  SortableKey(t.key_type(), key, t.key_length(), e->data());
  if (t.descending())
    for (size_t i = 0; i < t.key_length(); ++i) (*e)[i] = static_cast<uint8_t>(~(*e)[i]);
  uint8_t* r = e->data() + t.key_length();
  r[0] = static_cast<uint8_t>(recno >> 24);
  r[1] = static_cast<uint8_t>(recno >> 16);
  r[2] = static_cast<uint8_t>(recno >> 8);
  r[3] = static_cast<uint8_t>(recno);
}

uint32_t EntryRecno(const Tag& t, const uint8_t* e) {
  const uint8_t* r = e + t.key_length();
  return (static_cast<uint32_t>(r[0]) << 24) | (static_cast<uint32_t>(r[1]) << 16) |
         (static_cast<uint32_t>(r[2]) << 8) | r[3];
}

}  // namespace

Status MdxFile::Check(RecordSource& source, std::vector<std::string>* problems) {
  if (!file_) return Status::Internal(path_, "index is closed");
  // The division drops an incomplete last page, so the map has one byte for each whole page.
  uint64_t pages = file_size_ / kPageSize;
  std::vector<uint8_t> seen(static_cast<size_t>(pages), 0);
  for (uint32_t p = 0; p < kHeaderPages && p < pages; ++p) seen[p] = 1;
  if (page_count_ != pages)
    problems->push_back(path_ + ": header says " + std::to_string(page_count_) +
                        " pages, the file has " + std::to_string(pages));
  auto mark = [&](uint32_t page, const std::string& what) {
    // Widened to 64 bits so that a huge page number cannot wrap round and pass. With 100 pages and
    // a block factor of 2, page 98 fits and page 99 does not.
    if (static_cast<uint64_t>(page) + block_factor_ > pages) {
      problems->push_back(path_ + ": " + what + " at page " + std::to_string(page) +
                          " outside the file");
      return false;
    }
    // All pages of the block are tested before any is marked, so a rejected block leaves the map
    // as it was.
    for (uint32_t i = 0; i < block_factor_; ++i) {
      if (seen[page + i]) {
        problems->push_back(path_ + ": " + what + " at page " + std::to_string(page) +
                            " is reached twice");
        return false;
      }
    }
    for (uint32_t i = 0; i < block_factor_; ++i) seen[page + i] = 1;
    return true;
  };
  // Headers are marked before the trees are walked, so a node pointer that leads into a header
  // shows up in CheckTag as a page reached twice.
  for (auto& t : tags_) mark(t->header_page_, "tag header of " + t->name_);
  for (auto& t : tags_) MORV_RETURN_IF_ERROR(CheckTag(*t, source, &seen, problems));
  // Free blocks are reachable through the free list.
  uint32_t f = free_head_;
  for (uint64_t n = 0; f != 0; ++n) {
    // A cycle in the free list ends here, because mark refuses a block it has already seen; so
    // does a free block that is also part of a tree.
    if (n > pages || !mark(f, "free block")) break;
    const uint8_t* data;
    MORV_RETURN_IF_ERROR(cache_->Read(path_, f, &data));
    f = DecodeFixed32(data + kNodeLink);
  }
  // Pages that only the header or only the file knows of are skipped, since the differing counts
  // were reported above.
  uint64_t limit = std::min<uint64_t>(pages, page_count_);
  size_t unreached = 0;
  for (uint64_t p = 0; p < limit; ++p) {
    // Counts single pages, so one lost block of two pages gives two messages. If CheckTag gave up
    // on a tree, the blocks it did not get to can turn up here as well.
    if (!seen[static_cast<size_t>(p)] && unreached++ < kMaxProblemsPerTag)
      problems->push_back(path_ + ": page " + std::to_string(p) + " is not reachable");
  }
  return Status::OK();
}

Status MdxFile::CheckTag(Tag& tag, RecordSource& source, std::vector<uint8_t>* seen,
                         std::vector<std::string>* problems) {
  // The list is shared by all tags, so the limit is counted from its length on entry: with 5
  // messages already there, this tag can bring it to 13.
  size_t before = problems->size();
  auto problem = [&](const std::string& what) {
    if (problems->size() - before < kMaxProblemsPerTag)
      problems->push_back("tag " + tag.name_ + ": " + what);
  };
  uint64_t pages = seen->size();
  size_t esize = tag.key_length_ + 4;
  ExternalSorter found(env_, path_ + "." + tag.name_ + ".found", esize, esize, kCheckBudget);
  ExternalSorter wanted(env_, path_ + "." + tag.name_ + ".wanted", esize, esize, kCheckBudget);
  std::vector<uint8_t> entry;

  // Walk the tree depth first. Each frame is a node with the bounds its
  // keys must keep (from the separators above it).
  struct Frame {
    uint32_t page;
    int level;
    std::string lo, hi;  // empty: unbounded
  };
  std::vector<Frame> stack;
  stack.push_back({DecodeFixed32(tag.header_.data() + kTagRoot), 0, "", ""});
  int leaf_level = -1;
  std::string last_key;
  bool have_last = false;
  bool walk_ok = true;
  while (!stack.empty() && walk_ok) {
    Frame fr = std::move(stack.back());
    stack.pop_back();
    std::string where = "page " + std::to_string(fr.page);
    // Must come before the lookup in seen, which is indexed by this page number.
    if (fr.page < kHeaderPages || static_cast<uint64_t>(fr.page) + block_factor_ > pages) {
      problem(where + ": pointer outside the file");
      walk_ok = false;
      break;
    }
    bool fresh = true;
    for (uint32_t i = 0; i < block_factor_; ++i) fresh = fresh && !(*seen)[fr.page + i];
    if (!fresh) {
      problem(where + ": reached twice (shared or in a cycle)");
      walk_ok = false;
      break;
    }
    for (uint32_t i = 0; i < block_factor_; ++i) (*seen)[fr.page + i] = 1;
    // Levels count from 0, so kMaxDepth levels are accepted and a node one level below them is
    // refused, the same limit as in Height.
    if (fr.level >= kMaxDepth) {
      problem(where + ": tree deeper than " + std::to_string(kMaxDepth) + " levels");
      walk_ok = false;
      break;
    }
    NodeView n;
    // Level -1 turns off the leaf-or-branch test against the tag's measured height; the walk
    // compares the leaf depths itself.
    Status s = ReadNode(tag, fr.page, -1, &n);
    if (!s.ok()) {
      problem(s.message());
      walk_ok = false;
      break;
    }
    if (DecodeFixed32(n.data + kNodeLink) != 0)
      problem(where + ": bytes 4-7 of a live node are not zero");
    // Both bounds are inclusive, because equal keys may lie on either side of a separator. In an
    // ascending C tag with bounds B and D, the keys B, C and D pass and E does not.
    auto out_of_bounds = [&](const uint8_t* k) {
      if (!fr.lo.empty() && tag.Compare(k, reinterpret_cast<const uint8_t*>(fr.lo.data())) < 0)
        return true;
      if (!fr.hi.empty() && tag.Compare(k, reinterpret_cast<const uint8_t*>(fr.hi.data())) > 0)
        return true;
      return false;
    };
    for (uint32_t i = 0; i < n.count; ++i) {
      if (out_of_bounds(n.key(i)))
        problem(where + ": key " + std::to_string(i + 1) + " is outside its branch's range");
      if (i > 0 && tag.Compare(n.key(i - 1), n.key(i)) > 0) problem(where + ": keys out of order");
    }
    if (n.leaf) {
      if (leaf_level < 0) leaf_level = fr.level;
      if (fr.level != leaf_level) problem(where + ": leaves at different depths");
      // Only a root may be an empty leaf: that is a tag without entries.
      if (n.count == 0 && fr.level > 0) problem(where + ": empty leaf");
      for (uint32_t i = 0; i < n.count; ++i) {
        if (have_last &&
            tag.Compare(reinterpret_cast<const uint8_t*>(last_key.data()), n.key(i)) > 0)
          problem(where + ": entries out of order across leaves");
        // last_key carries over from leaf to leaf, so this also finds a pair split between two
        // leaves.
        if (have_last && tag.unique_ &&
            tag.Compare(reinterpret_cast<const uint8_t*>(last_key.data()), n.key(i)) == 0)
          problem(where + ": a key twice in a unique tag");
        last_key.assign(reinterpret_cast<const char*>(n.key(i)), tag.key_length_);
        have_last = true;
        SortEntry(tag, n.key(i), n.pointer(i), &entry);
        MORV_RETURN_IF_ERROR(found.Add(entry.data()));
      }
    } else {
      // Children pushed right to left so that they are visited in order.
      for (uint32_t i = n.count + 1; i-- > 0;) {
        Frame c;
        c.page = n.child(i);
        c.level = fr.level + 1;
        c.lo = i == 0 ? fr.lo
                      : std::string(reinterpret_cast<const char*>(n.key(i - 1)), tag.key_length_);
        c.hi = i == n.count ? fr.hi
                            : std::string(reinterpret_cast<const char*>(n.key(i)), tag.key_length_);
        stack.push_back(std::move(c));
      }
    }
  }
  // After a broken walk found holds only part of the tree, and the comparison would report sound
  // records as missing.
  if (!walk_ok) return Status::OK();

  // What the records call for.
  std::string key;
  MORV_RETURN_IF_ERROR(source.ForEachRecord([&](const RecordView& rec) -> Status {
    if (!tag.Passes(rec)) return Status::OK();
    tag.MakeKey(rec, &key);
    SortEntry(tag, reinterpret_cast<const uint8_t*>(key.data()), rec.recno, &entry);
    return wanted.Add(entry.data());
  }));
  MORV_RETURN_IF_ERROR(found.Finish());
  MORV_RETURN_IF_ERROR(wanted.Finish());
  const uint8_t* a = nullptr;
  const uint8_t* b = nullptr;
  MORV_RETURN_IF_ERROR(found.Next(&a));
  std::string prev_wanted;
  // Moves b to the next entry the tag should hold. In a unique tag, records 3, 7 and 9 with the
  // same key yield only 3, since it sorts first and the others match prev_wanted.
  auto next_wanted = [&]() -> Status {
    while (true) {
      MORV_RETURN_IF_ERROR(wanted.Next(&b));
      if (b == nullptr || !tag.unique_) return Status::OK();
      // A unique tag holds only the lowest record number of each key.
      if (!prev_wanted.empty() && std::memcmp(prev_wanted.data(), b, tag.key_length_) == 0)
        continue;
      prev_wanted.assign(reinterpret_cast<const char*>(b), tag.key_length_);
      return Status::OK();
    }
  };
  MORV_RETURN_IF_ERROR(next_wanted());
  while (a != nullptr || b != nullptr) {
    // A stream that has run out counts as greater than everything, so the rest of the other is
    // reported. If the tree holds a key for records 3 and 5 and the table calls for 3 and 4, then
    // 3 matches, 4 has no entry and 5 is not called for. An entry stored twice matches once and is
    // then reported.
    int c = a == nullptr ? 1 : b == nullptr ? -1 : std::memcmp(a, b, esize);
    if (c == 0) {
      MORV_RETURN_IF_ERROR(found.Next(&a));
      MORV_RETURN_IF_ERROR(next_wanted());
    } else if (c < 0) {
      problem("entry for record " + std::to_string(EntryRecno(tag, a)) +
              " that the record does not call for");
      MORV_RETURN_IF_ERROR(found.Next(&a));
    } else {
      problem("record " + std::to_string(EntryRecno(tag, b)) + " has no entry with its key");
      MORV_RETURN_IF_ERROR(next_wanted());
    }
  }
  return Status::OK();
}

}  // namespace morv::xbase::mdx
