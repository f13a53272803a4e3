// MemoFile: the .dbt beside a table, in either layout (dbt_format.h).
// Reads a memo text by block number and writes one, reusing the old blocks
// when the new text fits them. Texts are handed out whole (a memo is held
// only while the caller needs it); the reader checks every length and block
// number against the file's size, so a damaged pointer or length gives
// Corrupt, never a read outside the file or an allocation beyond it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/env.h"
#include "platform/status.h"
#include "xbase/buffered_file.h"
#include "xbase/dbf_format.h"

namespace morv::xbase {

class MemoFile {
 public:
  // Opens an existing .dbt of the given layout.
  static Status Open(platform::Env& env, const std::string& path, MemoKind kind,
                     platform::OpenMode mode, platform::Share share,
                     std::unique_ptr<MemoFile>* out);
  // Writes a new empty .dbt (replacing a file there). base_name goes into
  // the dBASE IV header.
  static Status Create(platform::Env& env, const std::string& path, MemoKind kind,
                       const std::string& base_name);

  const std::string& path() const { return file_->path(); }
  uint32_t block_size() const { return block_size_; }

  // The text at block (0 = none: empty text).
  Status Read(uint32_t block, std::string* text);
  // Stores text, given the block the field pointed to before (0: none), and
  // tells the block it now points to (0 for an empty text).
  Status Write(uint32_t old_block, const char* text, size_t len, uint32_t* new_block);
  // Whether a memo pointer leads to a memo inside the file, without reading
  // the text: the block lies inside the file and, for a dBASE IV memo with
  // its run header, the length it claims ends inside it too. OK for 0 (no
  // memo); Corrupt naming the block otherwise.
  Status CheckPointer(uint32_t block);
  // Writes the header's next block when it moved, then the buffered bytes.
  Status Flush();
  Status Close();

 private:
  MemoFile(std::unique_ptr<BufferedFile> file, MemoKind kind, uint32_t block_size,
           uint32_t header_next)
      : file_(std::move(file)), kind_(kind), block_size_(block_size), header_next_(header_next) {}
  // Blocks the memo at block occupies (0 when it cannot be told).
  Status BlocksOf(uint32_t block, uint64_t* blocks);
  Status CheckBlock(uint32_t block);

  std::unique_ptr<BufferedFile> file_;
  MemoKind kind_;
  uint32_t block_size_;
  uint32_t header_next_;       // header bytes 0..3 as they are to be
  bool header_dirty_ = false;  // header_next_ not yet written
};

// Decodes a memo field's 10 characters: OK with 0 for blanks or zero;
// Corrupt for anything but blanks and digits.
Status ParseMemoPointer(const std::string& path, const char* field, size_t len, uint32_t* block);
// Encodes block right-aligned with leading blanks (all blanks for 0).
void FormatMemoPointer(uint32_t block, char* field, size_t len);

}  // namespace morv::xbase
