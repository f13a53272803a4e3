#include "xbase/buffered_file.h"

#include <algorithm>
#include <cstring>

#include "xbase/short_copy.h"

namespace morv::xbase {

BufferedFile::BufferedFile(std::unique_ptr<platform::File> file, std::string path, uint64_t size)
    : file_(std::move(file)), path_(std::move(path)), size_(size) {}

// The window is allocated when first needed and never cleared: only bytes
// below valid_ are ever read from it, so a table opened for a header check
// or a few random reads costs neither the allocation nor the page faults
// of 256 KiB.
uint8_t* BufferedFile::Window() {
  if (!window_) window_.reset(new uint8_t[kWindowBytes]);
  return window_.get();
}

BufferedFile::~BufferedFile() {
  if (file_) (void)Close();
}

Status BufferedFile::WriteBack() {
  if (dirty_lo_ == dirty_hi_) return Status::OK();
  MORV_RETURN_IF_ERROR(
      file_->Write(base_ + dirty_lo_, window_.get() + dirty_lo_, dirty_hi_ - dirty_lo_));
  dirty_lo_ = dirty_hi_ = 0;
  return Status::OK();
}

void BufferedFile::Invalidate() {
  base_ = 0;
  valid_ = 0;
  dirty_lo_ = dirty_hi_ = 0;
}

Status BufferedFile::Read(uint64_t offset, void* buf, size_t n, size_t* got) {
  *got = 0;
  if (!file_) return Status::Internal(path_, "read after close");
  if (offset >= size_ || n == 0) return Status::OK();
  n = static_cast<size_t>(std::min<uint64_t>(n, size_ - offset));
  auto* out = static_cast<uint8_t*>(buf);
  // Reads in file order, each at or a little past the end of the one before
  // (records of a scan; memo texts in record order, which skip the texts
  // of records passed over), are a forward scan once two follow each other.
  // Random reads (seeks) seldom land so close twice running.
  const bool forward = offset >= last_end_ && offset - last_end_ <= kScanGapBytes;
  const bool scanning = forward && last_forward_;
  last_forward_ = forward;
  last_end_ = offset + n;
  if (offset >= base_ && offset + n <= base_ + valid_) {
    CopyShort(out, window_.get() + (offset - base_), n);
    *got = n;
    return Status::OK();
  }
  MORV_RETURN_IF_ERROR(WriteBack());
  if (n >= kWindowBytes) {
    Invalidate();
    return file_->Read(offset, out, n, got);
  }
  // A read that starts in the window or where it ends (a record or text
  // running over its end), or that goes on a forward scan, gets a whole
  // window of read-ahead; any other (random access by record number, as
  // seeks through an index do) reads little, so that it does not pay for a
  // whole window it will not use.
  const bool sequential = valid_ == 0 || (offset >= base_ && offset <= base_ + valid_) || scanning;
  size_t want =
      sequential ? kWindowBytes : std::min(kWindowBytes, std::max<size_t>(n, kRandomReadBytes));
  base_ = offset;
  valid_ = 0;
  size_t loaded = 0;
  uint8_t* w = Window();
  MORV_RETURN_IF_ERROR(file_->Read(offset, w, want, &loaded));
  valid_ = loaded;
  size_t take = std::min(n, valid_);
  CopyShort(out, w, take);
  *got = take;
  return Status::OK();
}

Status BufferedFile::ReadExact(uint64_t offset, void* buf, size_t n) {
  size_t got = 0;
  MORV_RETURN_IF_ERROR(Read(offset, buf, n, &got));
  if (got != n) {
    return Status::Corrupt(path_, "file ends at byte " + std::to_string(size_) + ", needed " +
                                      std::to_string(n) + " bytes at offset " +
                                      std::to_string(offset));
  }
  return Status::OK();
}

Status BufferedFile::Write(uint64_t offset, const void* buf, size_t n) {
  if (!file_) return Status::Internal(path_, "write after close");
  const auto* in = static_cast<const uint8_t*>(buf);
  // Inside the window, or extending it without a gap: keep it in memory.
  bool fits = offset >= base_ && offset <= base_ + valid_ && offset + n <= base_ + kWindowBytes;
  if (!fits) {
    MORV_RETURN_IF_ERROR(WriteBack());
    if (n >= kWindowBytes) {
      Invalidate();
      MORV_RETURN_IF_ERROR(file_->Write(offset, in, n));
      size_ = std::max(size_, offset + n);
      return Status::OK();
    }
    base_ = offset;
    valid_ = 0;
  }
  size_t at = static_cast<size_t>(offset - base_);
  CopyShort(Window() + at, in, n);
  valid_ = std::max(valid_, at + n);
  if (dirty_lo_ == dirty_hi_) {
    dirty_lo_ = at;
    dirty_hi_ = at + n;
  } else {
    dirty_lo_ = std::min(dirty_lo_, at);
    dirty_hi_ = std::max(dirty_hi_, at + n);
  }
  size_ = std::max(size_, offset + n);
  return Status::OK();
}

Status BufferedFile::Flush() {
  if (!file_) return Status::OK();
  MORV_RETURN_IF_ERROR(WriteBack());
  return file_->Flush();
}

Status BufferedFile::Truncate(uint64_t size) {
  MORV_RETURN_IF_ERROR(WriteBack());
  Invalidate();
  MORV_RETURN_IF_ERROR(file_->Truncate(size));
  size_ = size;
  return Status::OK();
}

Status BufferedFile::Close() {
  if (!file_) return Status::OK();
  Status s = WriteBack();
  Status c = file_->Close();
  file_.reset();
  return s.ok() ? c : s;
}

}  // namespace morv::xbase
