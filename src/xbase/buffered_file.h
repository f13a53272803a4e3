// BufferedFile: one open file with a single write-back / read-ahead window.
//
// Tables are read in record order and grow by appending, so one window of
// contiguous bytes serves both: a sequential scan reads a window's worth per
// system call, and a run of appends (with rewrites of the record just
// appended) collects in the window and reaches the file in one write. A scan
// is a read that continues the window or runs over its end, or the second of
// two reads in a row that each start at or a little past the end of the one
// before (memo texts in record order skip the texts of records passed over);
// any other read is random access and reads little. Reads
// always see the bytes written before them (the window is coherent with the
// file). Flush() pushes the dirty part of the window to the file; nothing is
// written behind the caller's back except when the window has to move.
//
// The window is bounded (kWindowBytes), so memory does not grow with the
// file. Owns the File; Close() flushes and closes it and reports the first
// error.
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
  // Writes the window's dirty bytes to the file and pushes them to the OS.
  Status Flush();
  // Flushes, then sets the file's length.
  Status Truncate(uint64_t size);
  // Drops the window (after Flush) so the next read sees the file afresh.
  void Invalidate();
  platform::File* raw() { return file_.get(); }
  Status Close();

 private:
  Status WriteBack();
  uint8_t* Window();

  std::unique_ptr<platform::File> file_;
  std::string path_;
  uint64_t size_ = 0;
  std::unique_ptr<uint8_t[]> window_;  // kWindowBytes once used
  uint64_t base_ = 0;                  // file offset of window_[0]
  size_t valid_ = 0;                   // bytes of window_ that mirror (or replace) the file
  size_t dirty_lo_ = 0;                // dirty range in window_, empty when lo == hi
  size_t dirty_hi_ = 0;
  uint64_t last_end_ = 0;      // where the last read asked for ended
  bool last_forward_ = false;  // it began at or a little past the end of the one before
};

}  // namespace morv::xbase
