// BufferedFile: one open file with two write-back / read-ahead windows.
//
// Tables are read in record order and grow by appending, so a window of
// contiguous bytes serves both: a sequential scan reads a window's worth per
// system call, and a run of appends (with rewrites of the record just
// appended) collects in the window and reaches the file in one write. A scan
// is a read that continues a window or runs over its end, or the second of
// two reads in a row that each start at or a little past the end of the one
// before (memo texts in record order skip the texts of records passed over);
// any other read is random access and reads little.
//
// The second window is for a walk that reads the rows a table had in file
// order while it appends rows at its end (a translation that looks at a
// claim's rows before it adds to them): with one window each would move it
// away from the other, and every read would fetch a whole window again.
// A window that is needed anew replaces a clean one first, else the one
// used least recently; the two never hold the same byte, so reads always
// see the bytes written before them (the windows are coherent with the
// file). Flush() pushes their dirty parts to the file; nothing is written
// behind the caller's back except when a window has to move.
//
// The windows are bounded (kWindowBytes each, the second allocated only
// when a walk needs it), so memory does not grow with the file. Owns the
// File; Close() flushes and closes it and reports the first error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/status.h"

namespace morv::xbase {

class BufferedFile {
 public:
  static constexpr size_t kWindowBytes = 256 * 1024;
  // Bytes read for a read that does not continue the window (random access).
  static constexpr size_t kRandomReadBytes = 256;
  // The most a read may skip past the end of the one before and still count
  // as going on with a forward scan.
  static constexpr size_t kScanGapBytes = 16 * 1024;

  BufferedFile(std::unique_ptr<platform::File> file, std::string path, uint64_t size);
  ~BufferedFile();
  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;

  const std::string& path() const { return path_; }
  // The file's logical size, including bytes still in the window.
  uint64_t size() const { return size_; }

  // Reads exactly n bytes at offset; Corrupt (naming the file) when the file
  // ends first. Never reads past the end.
  Status ReadExact(uint64_t offset, void* buf, size_t n);
  // Reads up to n bytes; *got tells how many (fewer only at the end).
  Status Read(uint64_t offset, void* buf, size_t n, size_t* got);
  Status Write(uint64_t offset, const void* buf, size_t n);
  // Writes the windows' dirty bytes to the file and pushes them to the OS.
  Status Flush();
  // Flushes, then sets the file's length.
  Status Truncate(uint64_t size);
  // Drops the windows (after Flush) so the next read sees the file afresh.
  void Invalidate();
  platform::File* raw() { return file_.get(); }
  Status Close();

 private:
  struct Window {
    std::unique_ptr<uint8_t[]> bytes;  // kWindowBytes once used
    uint64_t base = 0;                 // file offset of bytes[0]
    size_t valid = 0;                  // bytes that mirror (or replace) the file
    size_t dirty_lo = 0;               // dirty range, empty when lo == hi
    size_t dirty_hi = 0;
    uint64_t used = 0;  // when last read or written (for the choice of a window to move)

    bool Holds(uint64_t offset, size_t n) const {
      return offset >= base && offset + n <= base + valid;
    }
    bool Overlaps(uint64_t offset, size_t n) const {
      return valid != 0 && offset < base + valid && base < offset + n;
    }
    bool Dirty() const { return dirty_lo != dirty_hi; }
  };

  Status WriteBack(Window& w);
  Status WriteBackAll();
  static void Drop(Window& w);
  // The window to load or start anew: a clean one before a dirty one (an
  // allocated one before the spare), else the one used least recently.
  Window& Replaceable();
  Window& Other(const Window& w) { return &w == &windows_[0] ? windows_[1] : windows_[0]; }
  static uint8_t* Bytes(Window& w);

  std::unique_ptr<platform::File> file_;
  std::string path_;
  uint64_t size_ = 0;
  Window windows_[2];
  uint64_t clock_ = 0;
  uint64_t last_end_ = 0;      // where the last read asked for ended
  bool last_forward_ = false;  // it began at or a little past the end of the one before
};

}  // namespace morv::xbase
