// An open .mdx production index: its tags, ordered walks and seeks over each
// tag's B-tree, key maintenance as the table's records change, rebuilds and
// consistency checks.
//
// Contract:
//  - Open reads only the header, the tag table and the tag headers, and
//    compiles every key and FOR expression against the table's Schema; a
//    damaged tree is found when it is walked (Corrupt, naming the file, tag
//    and page) so that Rebuild can still repair an index whose definitions
//    are readable.
//  - Every walk is bounded: a page pointer outside the file, a node whose
//    item count does not fit its block, a leaf where a branch must be (or
//    the reverse) or a tree deeper than kMaxDepth is Corrupt, never a crash
//    or an endless loop.
//  - As a RecordObserver it keeps every tag in step: old key out, new key
//    in, FOR filter honoured; a unique tag holds only the lowest-numbered
//    record of each key (after removing such an entry it scans the record
//    source for a replacement, unless the tag is known to hold a key for
//    every record it admits). Changed blocks are written through at once.
//  - Rebuild writes a new compact file (temporary name beside the index,
//    then put in place) from keys streamed out of a RecordSource and sorted
//    with an external merge sort bounded by BuildOptions::memory_budget.
//  - Memory: a bounded block cache plus per-tag state; never the whole file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "platform/status.h"
#include "xbase/create.h"
#include "xbase/expr/expr.h"
#include "xbase/record.h"

namespace morv::xbase::mdx {

inline constexpr int kMaxDepth = 24;

struct BuildOptions {
  // Bytes of key entries held in memory per rebuild before runs are spilled
  // to temporary files beside the index.
  size_t memory_budget = 24u << 20;
};

class MdxFile;
class IndexBuilder;
class Tag;
Status CompileTag(const TagSpec& tag_spec, const Schema& schema, Tag* tag);

// One tag: its definition as read from (or written to) the file and its
// compiled expressions.
// CompileTag compiles one tag definition against a schema; the result type
// and width decide the key type and length. Errors name the tag and its
// expression.
class Tag {
 public:
  const std::string& name() const { return name_; }
  const std::string& key_expression() const { return key_text_; }
  const std::string& for_expression() const { return for_text_; }
  char key_type() const { return key_type_; }
  uint32_t key_length() const { return key_length_; }
  bool unique() const { return unique_; }
  bool descending() const { return descending_; }

  // True when the record passes the FOR expression (always without one).
  bool Passes(const RecordView& record) const;
  // The stored key bytes of a record (key_length bytes).
  void MakeKey(const RecordView& record, std::string* key) const;
  // The same into out (key_length bytes).
  void MakeKeyInto(const RecordView& record, uint8_t* out) const;
  // Turns a seek text into key bytes: a C tag takes the text as it is (cut
  // to the key length; shorter means a partial-key seek), an N tag reads it
  // as a number, a D tag as YYYYMMDD. *partial is true for a short C text.
  Status SeekKey(std::string_view text, std::string* key, bool* partial) const;
  // Order of two stored keys in this tag's order (descending flips it).
  int Compare(const uint8_t* a, const uint8_t* b) const;

 private:
  friend class MdxFile;
  friend class IndexBuilder;
  friend Status CompileTag(const TagSpec& tag_spec, const Schema& schema, Tag* tag);
  std::string name_, key_text_, for_text_;
  char key_type_ = 'C';
  uint32_t key_length_ = 0, item_length_ = 0, max_keys_ = 0;
  bool unique_ = false, descending_ = false;
  std::unique_ptr<expr::Expression> key_expr_, for_expr_;
  int digit_hint_ = 0;  // N keys on a bare field: the field's width
  // C keys made of whole C fields and STR() of whole-number fields joined
  // by "+" ("A+B", "STR(CLAIM,10)+TYPE"): each piece's record offset and
  // length and its STR width (0: the bytes are copied), made without
  // evaluating the expression. Empty otherwise.
  struct KeyPart {
    uint32_t offset = 0, length = 0;
    int str_width = 0;
  };
  std::vector<KeyPart> key_parts_;
  // The key from key_parts_; false when a number is not in the usual form.
  bool MakeKeyFromParts(const RecordView& record, uint8_t* out) const;
  uint32_t header_page_ = 0;
  std::vector<uint8_t> header_;  // the tag header block as on disk
  int height_ = 0;               // 0 = not yet measured
  uint32_t changes_ = 0;         // bumped on every change of the tree
  // Unique tags: every record that passes the filter is known to have its
  // key in the tag, so a key that leaves the tag has no other holder to
  // look for. Established by counting, lost when a record is left outside.
  bool holds_every_record_ = false;
  int64_t entries_ = -1;  // entries in the tree once counted, kept up; -1 unknown
};

// A position in one tag: the path from the root to an item of a leaf.
class Cursor {
 public:
  bool valid() const { return valid_; }
  uint32_t recno() const { return recno_; }
  const std::string& key() const { return key_; }
  // Levels from the root to the leaf (1: the root is a leaf).
  int depth() const { return static_cast<int>(path_.size()); }

 private:
  friend class MdxFile;
  struct Level {
    uint32_t page;
    uint32_t index;
  };
  std::vector<Level> path_;
  bool valid_ = false;
  uint32_t recno_ = 0;
  std::string key_;
  uint32_t changes_ = 0;
};

class MdxFile : public RecordObserver {
 public:
  ~MdxFile() override;

  static Status Open(platform::Env& env, const std::string& path, const Schema& schema,
                     bool writable, std::unique_ptr<MdxFile>* out);
  // Writes a new index at path (replacing a file there) with the given tags,
  // holding the keys of every record of source. table_name goes into the
  // header (the table's base name).
  static Status Create(platform::Env& env, const std::string& path, const std::string& table_name,
                       const std::vector<TagSpec>& tags, RecordSource& source,
                       const BuildOptions& options = BuildOptions());

  const std::string& path() const { return path_; }
  int tag_count() const { return static_cast<int>(tags_.size()); }
  Tag& tag(int i) { return *tags_[static_cast<size_t>(i)]; }
  Tag* FindTag(std::string_view name);

  // Ordered access. A cursor that runs off either end becomes !valid().
  Status First(Tag& tag, Cursor* c);
  Status Last(Tag& tag, Cursor* c);
  Status Next(Tag& tag, Cursor* c);
  Status Prev(Tag& tag, Cursor* c);
  // The first entry (in tag order) whose key is not before `key`; with
  // partial, only the first key.size() bytes of each stored key count.
  Status Seek(Tag& tag, std::string_view key, bool partial, Cursor* c);
  // The entry of (key, recno), or when it is absent the first entry after
  // key. Used to find a record's place again after the tree has changed.
  Status Locate(Tag& tag, std::string_view key, uint32_t recno, Cursor* c);
  // Whether the tree changed since the cursor was positioned.
  bool Moved(const Tag& tag, const Cursor& c) const { return c.changes_ != tag.changes_; }

  // The source unique tags scan for replacements and renumbering rebuilds
  // read. Not owned; may be null (then OnRenumbered fails and unique tags
  // are not refilled).
  void set_record_source(RecordSource* source) { source_ = source; }

  Status OnAppend(const RecordView& record) override;
  Status OnChange(const RecordView& before, const RecordView& after) override;
  // Whether a change leaves every tag as it is (the record passes each
  // filter as before, with the same key): OnChange would change nothing.
  bool KeepsEntries(const RecordView& before, const RecordView& after) const;
  Status OnRenumbered() override;

  // Rewrites the whole file from source with the same tag definitions.
  Status Rebuild(RecordSource& source, const BuildOptions& options = BuildOptions());

  // Checks every tag against source: each record passing a tag's filter has
  // exactly one entry with the right key and record number (unique tags:
  // each key once, for its lowest record number), entries in order, nodes
  // well formed, every block of the file reachable exactly once (free
  // blocks through the free list). Problems are appended to *problems (at
  // most a few per tag); OK with an empty list means consistent. A failure
  // Status means the check itself could not run (I/O).
  Status Check(RecordSource& source, std::vector<std::string>* problems);

  Status Flush();
  Status Close();

 private:
  class BlockCache;
  struct NodeView;
  struct Item {
    uint32_t pointer;
    std::string key;
  };

  friend class IndexBuilder;
  MdxFile(platform::Env& env, std::string path, const Schema& schema);
  Status Load();
  Status ReadNode(const Tag& tag, uint32_t page, int level, NodeView* node);
  Status Height(Tag& tag, int* height);
  Status DescendLeft(Tag& tag, uint32_t page, int level, Cursor* c, bool last);
  Status FillCursor(Tag& tag, Cursor* c);
  Status Insert(Tag& tag, const std::string& key, uint32_t recno);
  Status Remove(Tag& tag, const std::string& key, uint32_t recno, bool* removed);
  Status RemoveAt(Tag& tag, Cursor& c);
  Status ApplyAppend(const RecordView& record);
  Status ApplyChange(const RecordView& before, const RecordView& after);
  void DistrustCounts();
  Status RefillUnique(Tag& tag, const std::string& key, const RecordView* changed);
  Status CountEntries(Tag& tag, uint64_t* count);
  Status ReadItems(const Tag& tag, uint32_t page, int level, std::vector<Item>* items,
                   uint32_t* trailing);
  Status WriteNode(const Tag& tag, uint32_t page, const std::vector<Item>& items,
                   uint32_t trailing);
  Status Allocate(uint32_t* page);
  Status Free(uint32_t page);
  Status WriteFileHeader();
  Status WriteTagHeader(Tag& tag);
  Status Touched(Tag& tag);
  Status UpdateLeafBounds(Tag& tag);
  Status CheckTag(Tag& tag, RecordSource& source, std::vector<uint8_t>* seen,
                  std::vector<std::string>* problems);
  Status Writable() const;
  std::string Where(const Tag& tag, uint32_t page) const;

  platform::Env& env_;
  std::string path_;
  const Schema& schema_;
  std::unique_ptr<platform::File> file_;
  bool writable_ = false;
  // False once a change failed half-way: the tags may then disagree with
  // the records, and no count is believed until the file is loaded again.
  bool counts_trusted_ = true;
  uint64_t file_size_ = 0;
  uint32_t block_size_ = 1024;
  uint32_t block_factor_ = 2;
  std::vector<uint8_t> header_;  // pages 0-3 as on disk (or as much as the file has)
  uint32_t page_count_ = 0;
  uint32_t free_head_ = 0;
  uint32_t last_header_page_ = 0;  // nodes above it cannot overlap a tag header
  std::vector<std::unique_ptr<Tag>> tags_;
  std::unique_ptr<BlockCache> cache_;
  RecordSource* source_ = nullptr;
};

// "C:\DATA\BSCLAIM.DBF" -> "C:\DATA\BSCLAIM.MDX": the production index of a
// table (the extension's letter case follows the table's).
std::string MdxPathFor(const std::string& dbf_path);

}  // namespace morv::xbase::mdx
