// External merge sort of fixed-size entries and a sequential file writer,
// shared by index rebuilds and the checker. Entries are collected in memory
// up to a budget; each full batch is sorted and written to a temporary run
// file (removed again by the destructor); Finish() and Next() then merge the
// runs and the last in-memory batch with a heap, reading each run through a
// small buffer. Memory stays near the budget plus 64 KiB per run.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/status.h"

namespace morv::xbase::mdx {

inline constexpr size_t kIoChunk = 64 * 1024;

// Writes a file front to back through one buffer.
class SequentialWriter {
 public:
  SequentialWriter(platform::File* file, uint64_t offset) : file_(file), offset_(offset) {}
  Status Append(const uint8_t* data, size_t n) {
    buf_.insert(buf_.end(), data, data + n);
    if (buf_.size() >= kIoChunk) return Flush();
    return Status::OK();
  }
  Status Flush() {
    if (buf_.empty()) return Status::OK();
    MORV_RETURN_IF_ERROR(file_->Write(offset_, buf_.data(), buf_.size()));
    offset_ += buf_.size();
    buf_.clear();
    return Status::OK();
  }

 private:
  platform::File* file_;
  uint64_t offset_;
  std::vector<uint8_t> buf_;
};

// Sorts fixed-size entries; the first cmp_len bytes of an entry decide the
// order (memcmp).
class ExternalSorter {
 public:
  ExternalSorter(platform::Env& env, std::string temp_base, size_t entry_size, size_t cmp_len, size_t budget)
      : env_(env), temp_base_(std::move(temp_base)), entry_(entry_size), cmp_(cmp_len),
        budget_(std::max<size_t>(budget, 64 * 1024)) {}

  ~ExternalSorter() {
    for (auto& r : runs_) {
      if (r.file) (void)r.file->Close();
      (void)env_.RemoveFile(r.path);
    }
  }

  Status Add(const uint8_t* entry) {
    size_t idx = buf_.size() / entry_;
    buf_.insert(buf_.end(), entry, entry + entry_);
    refs_.push_back({Prefix(entry), static_cast<uint32_t>(idx)});
    if (buf_.size() + refs_.size() * sizeof(Ref) >= budget_) return Spill();
    return Status::OK();
  }

  // After the last Add: prepares the merged stream.
  Status Finish() {
    SortMemory();
    mem_pos_ = 0;
    if (runs_.empty()) return Status::OK();
    for (size_t i = 0; i < runs_.size(); ++i) {
      MORV_RETURN_IF_ERROR(Refill(runs_[i]));
      if (runs_[i].avail > 0) heap_.push_back(i);
    }
    if (mem_pos_ < refs_.size()) heap_.push_back(kMemory);
    std::make_heap(heap_.begin(), heap_.end(), Greater());
    return Status::OK();
  }

  // The next entry in order; null at the end.
  Status Next(const uint8_t** entry) {
    if (runs_.empty()) {
      *entry = mem_pos_ < refs_.size() ? &buf_[static_cast<size_t>(refs_[mem_pos_++].index) * entry_] : nullptr;
      return Status::OK();
    }
    // Advance the source that produced the previous entry.
    if (last_ != kNone) {
      if (last_ == kMemory) {
        ++mem_pos_;
        if (mem_pos_ < refs_.size()) Push(kMemory);
      } else {
        Run& r = runs_[last_];
        r.pos += entry_;
        --r.avail;
        if (r.avail == 0) MORV_RETURN_IF_ERROR(Refill(r));
        if (r.avail > 0) Push(last_);
      }
      last_ = kNone;
    }
    if (heap_.empty()) {
      *entry = nullptr;
      return Status::OK();
    }
    std::pop_heap(heap_.begin(), heap_.end(), Greater());
    last_ = heap_.back();
    heap_.pop_back();
    *entry = Current(last_);
    return Status::OK();
  }

 private:
  struct Ref {
    uint64_t prefix;
    uint32_t index;
  };
  struct Run {
    std::string path;
    std::unique_ptr<platform::File> file;
    uint64_t offset = 0, remaining = 0;  // entries not yet read
    std::vector<uint8_t> buf;
    size_t pos = 0, avail = 0;           // avail: entries in buf from pos
  };
  static constexpr size_t kMemory = static_cast<size_t>(-1);
  static constexpr size_t kNone = static_cast<size_t>(-2);

  uint64_t Prefix(const uint8_t* e) const {
    uint64_t p = 0;
    for (size_t i = 0; i < 8; ++i) p = (p << 8) | (i < cmp_ ? e[i] : 0);
    return p;
  }
  void SortMemory() {
    const uint8_t* base = buf_.data();
    size_t rest = cmp_ > 8 ? cmp_ - 8 : 0;
    size_t esz = entry_;
    std::sort(refs_.begin(), refs_.end(), [base, rest, esz](const Ref& a, const Ref& b) {
      if (a.prefix != b.prefix) return a.prefix < b.prefix;
      if (rest == 0) return a.index < b.index;
      return std::memcmp(base + a.index * esz + 8, base + b.index * esz + 8, rest) < 0;
    });
  }
  Status Spill() {
    SortMemory();
    Run r;
    r.path = temp_base_ + "." + std::to_string(runs_.size()) + ".run";
    MORV_RETURN_IF_ERROR(env_.OpenFile(r.path, platform::OpenMode::kCreate, platform::Share::kAll, &r.file));
    runs_.push_back(std::move(r));
    Run& run = runs_.back();
    SequentialWriter w(run.file.get(), 0);
    for (const Ref& ref : refs_) MORV_RETURN_IF_ERROR(w.Append(&buf_[static_cast<size_t>(ref.index) * entry_], entry_));
    MORV_RETURN_IF_ERROR(w.Flush());
    run.remaining = refs_.size();
    buf_.clear();
    refs_.clear();
    return Status::OK();
  }
  Status Refill(Run& r) {
    r.pos = 0;
    r.avail = 0;
    if (r.remaining == 0) return Status::OK();
    size_t n = std::min<uint64_t>(r.remaining, std::max<size_t>(1, kIoChunk / entry_));
    r.buf.resize(n * entry_);
    size_t got = 0;
    MORV_RETURN_IF_ERROR(r.file->Read(r.offset, r.buf.data(), r.buf.size(), &got));
    if (got != r.buf.size()) return Status::IoError(r.path, "sort run cut short");
    r.offset += got;
    r.remaining -= n;
    r.avail = n;
    return Status::OK();
  }
  const uint8_t* Current(size_t src) const {
    if (src == kMemory) return &buf_[static_cast<size_t>(refs_[mem_pos_].index) * entry_];
    return &runs_[src].buf[runs_[src].pos];
  }
  void Push(size_t src) {
    heap_.push_back(src);
    std::push_heap(heap_.begin(), heap_.end(), Greater());
  }
  struct GreaterCmp {
    const ExternalSorter* s;
    bool operator()(size_t a, size_t b) const {
      return std::memcmp(s->Current(a), s->Current(b), s->cmp_) > 0;
    }
  };
  GreaterCmp Greater() const { return GreaterCmp{this}; }

  platform::Env& env_;
  std::string temp_base_;
  size_t entry_, cmp_, budget_;
  std::vector<uint8_t> buf_;
  std::vector<Ref> refs_;
  std::vector<Run> runs_;
  size_t mem_pos_ = 0;
  std::vector<size_t> heap_;
  size_t last_ = kNone;
};

}  // namespace morv::xbase::mdx
