// Unique tags: the next holder of a key whose entry went, and the counts
// that tell when no table scan is needed for it; see mdx_file.h.
#include "xbase/mdx/mdx_file.h"
#include "xbase/mdx/mdx_internal.h"

namespace morv::xbase::mdx {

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

}  // namespace morv::xbase::mdx
