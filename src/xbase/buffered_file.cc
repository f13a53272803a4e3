#include "xbase/buffered_file.h"

#include <algorithm>
#include <cstring>

#include "xbase/short_copy.h"

namespace morv::xbase {

BufferedFile::BufferedFile(std::unique_ptr<platform::File> file, std::string path, uint64_t size)
    : file_(std::move(file)), path_(std::move(path)), size_(size) {}

// A window is allocated when first needed and never cleared: only bytes
// below its valid count are ever read from it, so a table opened for a
// header check or a few random reads costs neither the allocation nor the
// page faults of 256 KiB.
uint8_t* BufferedFile::Bytes(Window& w) {
  if (!w.bytes) w.bytes.reset(new uint8_t[kWindowBytes]);
  return w.bytes.get();
}

BufferedFile::~BufferedFile() {
  if (file_) (void)Close();
}

Status BufferedFile::WriteBack(Window& w) {
  if (!w.Dirty()) return Status::OK();
  MORV_RETURN_IF_ERROR(
      file_->Write(w.base + w.dirty_lo, w.bytes.get() + w.dirty_lo, w.dirty_hi - w.dirty_lo));
  w.dirty_lo = w.dirty_hi = 0;
  return Status::OK();
}

Status BufferedFile::WriteBackAll() {
  // The windows never share a byte, so the order of their writes is free.
  Status first = WriteBack(windows_[0]);
  Status second = WriteBack(windows_[1]);
  return first.ok() ? second : first;
}

void BufferedFile::Drop(Window& w) {
  w.base = 0;
  w.valid = 0;
  w.dirty_lo = w.dirty_hi = 0;
}

void BufferedFile::Invalidate() {
  Drop(windows_[0]);
  Drop(windows_[1]);
}

BufferedFile::Window& BufferedFile::Replaceable() {
  // A dirty window costs a write to move, the spare an allocation.
  auto rank = [](const Window& w) { return w.Dirty() ? 2 : w.bytes ? 0 : 1; };
  Window& a = windows_[0];
  Window& b = windows_[1];
  const int ra = rank(a);
  const int rb = rank(b);
  if (ra != rb) return ra < rb ? a : b;
  return a.used <= b.used ? a : b;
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
  for (Window& w : windows_) {
    if (w.Holds(offset, n)) {
      CopyShort(out, w.bytes.get() + (offset - w.base), n);
      w.used = ++clock_;
      *got = n;
      return Status::OK();
    }
  }
  if (n >= kWindowBytes) {
    MORV_RETURN_IF_ERROR(WriteBackAll());
    Invalidate();
    return file_->Read(offset, out, n, got);
  }
  // A read that starts in a window or where one ends (a record or text
  // running over its end), or that goes on a forward scan, gets a whole
  // window of read-ahead; any other (random access by record number, as
  // seeks through an index do) reads little, so that it does not pay for a
  // whole window it will not use.
  bool continues = windows_[0].valid == 0 && windows_[1].valid == 0;
  for (const Window& w : windows_) {
    continues = continues || (w.valid != 0 && offset >= w.base && offset <= w.base + w.valid);
  }
  size_t want = continues || scanning
                    ? kWindowBytes
                    : std::min(kWindowBytes, std::max<size_t>(n, kRandomReadBytes));
  Window& w = Replaceable();
  MORV_RETURN_IF_ERROR(WriteBack(w));
  Drop(w);
  // The read-ahead stops where the other window begins; a read that reaches
  // into it (a record running over its start or end) takes its bytes from
  // the file after the other window went there.
  Window& other = Other(w);
  if (other.Overlaps(offset, n)) {
    MORV_RETURN_IF_ERROR(WriteBack(other));
    Drop(other);
  } else if (other.valid != 0 && other.base > offset && other.base - offset < want) {
    want = static_cast<size_t>(other.base - offset);
  }
  size_t loaded = 0;
  uint8_t* bytes = Bytes(w);
  MORV_RETURN_IF_ERROR(file_->Read(offset, bytes, want, &loaded));
  w.base = offset;
  w.valid = loaded;
  w.used = ++clock_;
  const size_t take = std::min(n, loaded);
  CopyShort(out, bytes, take);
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
  if (n >= kWindowBytes) {
    MORV_RETURN_IF_ERROR(WriteBackAll());
    Invalidate();
    MORV_RETURN_IF_ERROR(file_->Write(offset, in, n));
    size_ = std::max(size_, offset + n);
    return Status::OK();
  }
  // Inside a window, or extending one without a gap: keep it in memory.
  Window* target = nullptr;
  for (Window& w : windows_) {
    if (w.Holds(offset, n)) target = &w;
  }
  for (Window& w : windows_) {
    if (target == nullptr && w.valid != 0 && offset >= w.base && offset <= w.base + w.valid &&
        offset + n <= w.base + kWindowBytes) {
      target = &w;
    }
  }
  if (target == nullptr) {
    target = &Replaceable();
    MORV_RETURN_IF_ERROR(WriteBack(*target));
    Drop(*target);
    target->base = offset;
  }
  // The other window lets go of the bytes this one takes (written first,
  // so the newer bytes, written later from here, win).
  Window& other = Other(*target);
  if (other.Overlaps(offset, n)) {
    MORV_RETURN_IF_ERROR(WriteBack(other));
    Drop(other);
  }
  Window& w = *target;
  const size_t at = static_cast<size_t>(offset - w.base);
  CopyShort(Bytes(w) + at, in, n);
  w.valid = std::max(w.valid, at + n);
  if (!w.Dirty()) {
    w.dirty_lo = at;
    w.dirty_hi = at + n;
  } else {
    w.dirty_lo = std::min(w.dirty_lo, at);
    w.dirty_hi = std::max(w.dirty_hi, at + n);
  }
  w.used = ++clock_;
  size_ = std::max(size_, offset + n);
  return Status::OK();
}

Status BufferedFile::Flush() {
  if (!file_) return Status::OK();
  MORV_RETURN_IF_ERROR(WriteBackAll());
  return file_->Flush();
}

Status BufferedFile::Truncate(uint64_t size) {
  MORV_RETURN_IF_ERROR(WriteBackAll());
  Invalidate();
  MORV_RETURN_IF_ERROR(file_->Truncate(size));
  size_ = size;
  return Status::OK();
}

Status BufferedFile::Close() {
  if (!file_) return Status::OK();
  Status s = WriteBackAll();
  Status c = file_->Close();
  file_.reset();
  return s.ok() ? c : s;
}

}  // namespace morv::xbase
