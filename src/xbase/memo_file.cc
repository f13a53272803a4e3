/*
 * Stores and fetches memo texts in a .dbt file, and converts the block numbers that table records
 * hold as text. A dBASE IV memo is a run whose header gives a signature and the total length; a
 * dBASE III memo is plain text ended by 0x1A. Block 0 holds the file header, so 0 as a pointer
 * means no memo. Writing first measures the room the old memo has, then overwrites it in place or
 * appends at the end of the file. A changed next-block number stays in memory until Flush, which
 * Close also calls.
 */
#include "xbase/memo_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/ascii.h"
#include "platform/coding.h"
#include "xbase/dbt_format.h"

namespace morv::xbase {

// Blanks and NULs before the digits are skipped, and the first one after them ends the number. A
// field with no digits gives 0, no memo. On an error *block is left untouched.
Status ParseMemoPointer(const std::string& path, const char* field, size_t len, uint32_t* block) {
  uint64_t v = 0;
  bool digits = false;
  for (size_t i = 0; i < len; ++i) {
    char c = field[i];
    if (c == ' ' || c == 0) {
      if (digits) break;  // trailing blanks end the number
      continue;
    }
    if (c < '0' || c > '9') {
      return Status::Corrupt(
          path, "memo field holds '" + std::string(field, len) + "', not a block number");
    }
    digits = true;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    // Checked after each digit, so v is below 2^32 before it is multiplied by 10 and the 64-bit
    // sum can't overflow however long the field is.
    if (v > 0xFFFFFFFFull) return Status::Corrupt(path, "memo block number out of range");
  }
  *block = static_cast<uint32_t>(v);
  return Status::OK();
}

// Right-justifies the number: block 12 in a 10-byte field is 8 blanks and "12". Block 0 leaves the
// field blank, which ParseMemoPointer reads back as 0. Ten bytes hold any 32-bit number.
void FormatMemoPointer(uint32_t block, char* field, size_t len) {
  std::memset(field, ' ', len);
  if (block == 0) return;
  size_t i = len;
  while (block != 0 && i > 0) {
    field[--i] = static_cast<char>('0' + block % 10);
    block /= 10;
  }
}

Status MemoFile::Open(platform::Env& env, const std::string& path, MemoKind kind,
                      platform::OpenMode mode, platform::Share share,
                      std::unique_ptr<MemoFile>* out) {
  std::unique_ptr<platform::File> f;
  MORV_RETURN_IF_ERROR(env.OpenFile(path, mode, share, &f));
  uint64_t size = 0;
  Status s = f->Size(&size);
  if (!s.ok()) {
    (void)f->Close();
    return s;
  }
  auto bf = std::make_unique<BufferedFile>(std::move(f), path, size);
  // Zeroed so that header fields beyond the end of a very short file decode as 0.
  uint8_t head[24] = {0};
  size_t got = 0;
  s = bf->Read(0, head, sizeof head, &got);
  if (!s.ok()) {
    (void)bf->Close();
    return s;
  }
  if (got < 4) {
    (void)bf->Close();
    return Status::Corrupt(
        path, "memo file of " + std::to_string(size) + " bytes is too short for its header");
  }
  uint32_t block_size = kDbt3BlockSize;
  // The block size is taken from the header only for dBASE IV, and only when both its bytes were
  // read; otherwise the dBASE III size stands.
  if (kind == MemoKind::kDbase4 && got >= kDbt4OffBlockSize + 2) {
    uint32_t bs = DecodeFixed16(head + kDbt4OffBlockSize);
    // A size too small to hold a run header cannot be meant; 512 is what
    // every dBASE IV writer uses by default.
    if (bs >= 64) block_size = bs;
  }
  out->reset(new MemoFile(std::move(bf), kind, block_size, DecodeFixed32(head + kDbtOffNextBlock)));
  return Status::OK();
}

Status MemoFile::Create(platform::Env& env, const std::string& path, MemoKind kind,
                        const std::string& base_name) {
  std::unique_ptr<platform::File> f;
  MORV_RETURN_IF_ERROR(env.OpenFile(path, platform::OpenMode::kCreate, platform::Share::kAll, &f));
  std::vector<uint8_t> head(kDbt3BlockSize, 0);
  // The header takes up block 0, so the first block to hand out is 1.
  EncodeFixed32(head.data() + kDbtOffNextBlock, 1);
  if (kind == MemoKind::kDbase3) {
    head[kDbtOffVersion] = kDbt3Version;
  } else {
    const std::string name = platform::AsciiUppercase(base_name.substr(0, 8));
    std::memset(head.data() + kDbtOffName, ' ', 8);
    std::memcpy(head.data() + kDbtOffName, name.data(), name.size());
    head[kDbt4OffMarker] = 0x02;
    head[kDbt4OffMarker + 1] = 0x01;
    EncodeFixed16(head.data() + kDbt4OffBlockSize, static_cast<uint16_t>(kDbt4DefaultBlockSize));
  }
  // The file is closed even when the write failed, and the write's error is the one reported.
  Status s = f->Write(0, head.data(), head.size());
  Status c = f->Close();
  return s.ok() ? c : s;
}

Status MemoFile::CheckBlock(uint32_t block) {
  // Widened before multiplying, since a large block number times the block size would wrap in 32
  // bits. With 512-byte blocks, block 3 starts at 1536 and needs a file of at least 1537 bytes.
  uint64_t at = static_cast<uint64_t>(block) * block_size_;
  if (at >= file_->size()) {
    return Status::Corrupt(file_->path(), "memo pointer to block " + std::to_string(block) +
                                              " is past the end of the memo file (" +
                                              std::to_string(file_->size()) + " bytes)");
  }
  return Status::OK();
}

// Tests a pointer without reading the text. A dBASE IV block without the run signature passes,
// because Read takes it as text ended by 0x1A.
Status MemoFile::CheckPointer(uint32_t block) {
  if (block == 0) return Status::OK();
  MORV_RETURN_IF_ERROR(CheckBlock(block));
  if (kind_ != MemoKind::kDbase4) return Status::OK();
  const uint64_t at = static_cast<uint64_t>(block) * block_size_;
  uint8_t run[kDbt4RunHeader];
  size_t got = 0;
  MORV_RETURN_IF_ERROR(file_->Read(at, run, sizeof run, &got));
  if (got != sizeof run || std::memcmp(run, kDbt4RunSignature, 4) != 0) return Status::OK();
  const uint32_t total = DecodeFixed32(run + 4);
  if (total < kDbt4RunHeader || at + total > file_->size()) {
    return Status::Corrupt(file_->path(), "memo at block " + std::to_string(block) + " claims " +
                                              std::to_string(total) +
                                              " bytes, beyond the end of the file");
  }
  return Status::OK();
}

Status MemoFile::Read(uint32_t block, std::string* text) {
  text->clear();
  if (block == 0) return Status::OK();
  MORV_RETURN_IF_ERROR(CheckBlock(block));
  uint64_t at = static_cast<uint64_t>(block) * block_size_;
  if (kind_ == MemoKind::kDbase4) {
    uint8_t run[kDbt4RunHeader];
    size_t got = 0;
    MORV_RETURN_IF_ERROR(file_->Read(at, run, sizeof run, &got));
    if (got == sizeof run && std::memcmp(run, kDbt4RunSignature, 4) == 0) {
      uint32_t total = DecodeFixed32(run + 4);
      // The total includes the run header; a smaller one would wrap the subtraction below to a
      // huge length. Checking the end against the file size also keeps a damaged length from
      // causing a huge allocation.
      if (total < kDbt4RunHeader || at + total > file_->size()) {
        return Status::Corrupt(file_->path(), "memo at block " + std::to_string(block) +
                                                  " claims " + std::to_string(total) +
                                                  " bytes, beyond the end of the file");
      }
      text->resize(total - kDbt4RunHeader);
      return file_->ReadExact(at + kDbt4RunHeader, text->data(), text->size());
    }
    // No run header: a text in the dBASE III manner, as some writers leave.
  }
  // Up to the first 0x1A, or the end of the file.
  char chunk[4096];
  for (;;) {
    size_t got = 0;
    MORV_RETURN_IF_ERROR(file_->Read(at, chunk, sizeof chunk, &got));
    // A text that reaches the end of the file without a terminator is returned as far as it goes,
    // not reported as damage.
    if (got == 0) return Status::OK();
    const void* end = std::memchr(chunk, kDbtTextEnd, got);
    if (end != nullptr) {
      text->append(chunk, static_cast<const char*>(end) - chunk);
      return Status::OK();
    }
    text->append(chunk, got);
    at += got;
  }
}

Status MemoFile::Flush() {
  if (header_dirty_) {
    uint8_t head[4];
    EncodeFixed32(head, header_next_);
    MORV_RETURN_IF_ERROR(file_->Write(kDbtOffNextBlock, head, 4));
    // Cleared only after the write succeeded, so a later Flush tries again after a failure.
    header_dirty_ = false;
  }
  return file_->Flush();
}

// The file is closed even when the flush fails; the earlier error is returned.
Status MemoFile::Close() {
  Status s = Flush();
  Status c = file_->Close();
  return s.ok() ? c : s;
}

// Tells Write how many blocks the old memo may be overwritten in. A bad pointer, a missing run
// signature or an impossible length gives 0 and no error, so the new text is appended and nothing
// of doubtful extent is overwritten.
Status MemoFile::BlocksOf(uint32_t block, uint64_t* blocks) {
  *blocks = 0;
  if (block == 0 || !CheckBlock(block).ok()) return Status::OK();
  uint64_t at = static_cast<uint64_t>(block) * block_size_;
  if (kind_ == MemoKind::kDbase4) {
    uint8_t run[kDbt4RunHeader];
    size_t got = 0;
    MORV_RETURN_IF_ERROR(file_->Read(at, run, sizeof run, &got));
    if (got == sizeof run && std::memcmp(run, kDbt4RunSignature, 4) == 0) {
      uint64_t total = DecodeFixed32(run + 4);
      if (total >= kDbt4RunHeader && at + total <= file_->size()) {
        *blocks = (total + block_size_ - 1) / block_size_;
      }
    }
    return Status::OK();
  }
  // A dBASE III memo has no stored length, so its text is read to measure it. With 512-byte
  // blocks, 511 characters count as 1 block and 512 as 2.
  std::string old;
  MORV_RETURN_IF_ERROR(Read(block, &old));
  // Counted with one terminator byte, so a text another writer ended with a
  // single 0x1A is never taken for longer than it is.
  *blocks = (old.size() + 1 + block_size_ - 1) / block_size_;
  return Status::OK();
}

// The caller must store *new_block in the record, as the memo may have moved. An empty text gives
// 0 and writes nothing; the old blocks are left as they are.
Status MemoFile::Write(uint32_t old_block, const char* text, size_t len, uint32_t* new_block) {
  *new_block = 0;
  if (len == 0) return Status::OK();
  const bool four = kind_ == MemoKind::kDbase4;
  const uint64_t stored = four ? len + kDbt4RunHeader : len + 2;
  // The run header keeps the total in 32 bits.
  if (four && stored > 0xFFFFFFFFull) {
    return Status::InvalidArgument(file_->path(), "memo text too long");
  }
  // A dBASE III memo ends at its first 0x1A: a text holding one would be
  // read back cut short, so it is refused rather than stored and lost.
  if (!four && std::memchr(text, 0x1A, len) != nullptr) {
    return Status::InvalidArgument(file_->path(),
                                   "a dBASE III memo cannot hold the byte 0x1A (it ends the text)");
  }
  // Rounds up to whole blocks. In dBASE III form with 512-byte blocks, 510 characters and two
  // terminators fill 1 block; 511 need 2.
  const uint64_t need = (stored + block_size_ - 1) / block_size_;
  uint64_t have = 0;
  MORV_RETURN_IF_ERROR(BlocksOf(old_block, &have));

  const uint64_t header_next = header_next_;
  // Also rounded up, so new text starts on a block boundary: a file of 1500 bytes with 512-byte
  // blocks is appended to at block 3, byte 1536.
  const uint64_t eof_block = (file_->size() + block_size_ - 1) / block_size_;
  uint64_t block = old_block;
  bool append = have < need || old_block == 0;
  if (append) {
    // At least 1, to keep the header's block from being used and 0 from being returned for a real
    // memo.
    block = std::max<uint64_t>(eof_block, 1);
    // Keeps the block number and the new end within 32 bits for the casts further down.
    if (block + need > 0xFFFFFFFFull) {
      return Status::NoSpace(file_->path(), "memo file full (block numbers exhausted)");
    }
  }
  uint64_t at = block * block_size_;
  if (four) {
    uint8_t run[kDbt4RunHeader];
    std::memcpy(run, kDbt4RunSignature, 4);
    EncodeFixed32(run + 4, static_cast<uint32_t>(stored));
    MORV_RETURN_IF_ERROR(file_->Write(at, run, sizeof run));
    MORV_RETURN_IF_ERROR(file_->Write(at + kDbt4RunHeader, text, len));
  } else {
    MORV_RETURN_IF_ERROR(file_->Write(at, text, len));
    const uint8_t end[2] = {kDbtTextEnd, kDbtTextEnd};
    MORV_RETURN_IF_ERROR(file_->Write(at + len, end, 2));
  }
  if (append) {
    // Pad the last block so the file stays a whole number of blocks.
    uint64_t used = stored % block_size_;
    // With 512-byte blocks, 600 stored bytes leave 88 in the last block, so 424 zeros follow.
    if (used != 0) {
      std::vector<uint8_t> pad(block_size_ - used, 0);
      MORV_RETURN_IF_ERROR(file_->Write(at + stored, pad.data(), pad.size()));
    }
    uint64_t new_eof = block + need;
    // The next-block number moves only if it was 0 or pointed at or past the old end. With 3
    // blocks in the file and 2 appended, 3 becomes 5, while 2 stays 2.
    if (header_next >= eof_block || header_next == 0) {
      header_next_ = static_cast<uint32_t>(new_eof);
      header_dirty_ = true;
    }
  }
  *new_block = static_cast<uint32_t>(block);
  return Status::OK();
}

}  // namespace morv::xbase
