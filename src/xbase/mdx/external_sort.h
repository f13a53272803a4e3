// External merge sort of fixed-size entries and a sequential file writer,
// shared by index rebuilds and the checker. Entries are collected in memory
// up to a budget; each full batch is sorted and written to a temporary run
// file (removed again by the destructor); Finish() and Next() then merge the
// runs and the last in-memory batch with a heap, reading each run through a
// small buffer. Batches are ordered by 8-byte words of the entries (radix
// sort on the first, then each group of ties by the next word), never by a
// memcmp per comparison. Memory stays near the budget plus 64 KiB per run,
// plus a radix scratch of at most the batch's references.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/status.h"
#include "xbase/short_copy.h"

namespace morv::xbase::mdx {

inline constexpr size_t kIoChunk = 64 * 1024;

// Writes a file front to back through one buffer of kIoChunk bytes.
class SequentialWriter {
 public:
  SequentialWriter(platform::File* file, uint64_t offset)
      : file_(file), offset_(offset), buf_(new uint8_t[kIoChunk]) {}
  Status Append(const uint8_t* data, size_t n) {
    if (used_ + n > kIoChunk) {
      MORV_RETURN_IF_ERROR(Flush());
      if (n >= kIoChunk) {
        MORV_RETURN_IF_ERROR(file_->Write(offset_, data, n));
        offset_ += n;
        return Status::OK();
      }
    }
    std::memcpy(buf_.get() + used_, data, n);
    used_ += n;
    return Status::OK();
  }
  Status Flush() {
    if (used_ == 0) return Status::OK();
    MORV_RETURN_IF_ERROR(file_->Write(offset_, buf_.get(), used_));
    offset_ += used_;
    used_ = 0;
    return Status::OK();
  }

 private:
  platform::File* file_;
  uint64_t offset_;
  std::unique_ptr<uint8_t[]> buf_;
  size_t used_ = 0;
};

// Sorts fixed-size entries; the first cmp_len bytes of an entry decide the
// order (memcmp).
class ExternalSorter {
 public:
  ExternalSorter(platform::Env& env, std::string temp_base, size_t entry_size, size_t cmp_len,
                 size_t budget)
      : env_(env),
        temp_base_(std::move(temp_base)),
        entry_(entry_size),
        cmp_(cmp_len),
        budget_(std::max<size_t>(budget, 64 * 1024)) {}

  ~ExternalSorter() {
    for (auto& r : runs_) {
      if (r.file) (void)r.file->Close();
      (void)env_.RemoveFile(r.path);
    }
  }

  Status Add(const uint8_t* entry) {
    size_t idx = refs_.size();
    size_t need = (idx + 1) * entry_;
    // buf_ only grows (up to the budget) and is reused after a spill.
    if (need > buf_cap_)
      Grow(std::max(need, std::min(budget_, std::max<size_t>(2 * buf_cap_, kIoChunk))));
    CopyShort(buf_.get() + idx * entry_, entry, entry_);
    refs_.push_back({Prefix(entry), static_cast<uint32_t>(idx)});
    if (need + refs_.size() * sizeof(Ref) >= budget_) return Spill();
    return Status::OK();
  }

  // A hint: about `entries` will be added. Sizes the buffer once (within
  // the budget) instead of growing it step by step.
  void Expect(uint64_t entries) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(budget_, entries * entry_ + entry_));
    if (want > buf_cap_ && refs_.empty()) Grow(want);
    refs_.reserve(
        static_cast<size_t>(std::min<uint64_t>(entries, budget_ / (entry_ + sizeof(Ref)) + 1)));
  }

  // After the last Add: prepares the merged stream.
  Status Finish() {
    SortMemory();
    mem_pos_ = 0;
    if (runs_.empty()) return Status::OK();
    for (size_t i = 0; i < runs_.size(); ++i) {
      MORV_RETURN_IF_ERROR(Refill(runs_[i]));
      if (runs_[i].avail > 0) heap_.push_back({Prefix(Current(i)), i});
    }
    if (mem_pos_ < refs_.size()) heap_.push_back({Prefix(Current(kMemory)), kMemory});
    for (size_t i = heap_.size() / 2; i-- > 0;) SiftDown(i);
    return Status::OK();
  }

  // The next entry in order; null at the end.
  Status Next(const uint8_t** entry) {
    if (runs_.empty()) {
      *entry = mem_pos_ < refs_.size()
                   ? &buf_[static_cast<size_t>(refs_[mem_pos_++].index) * entry_]
                   : nullptr;
      return Status::OK();
    }
    // The source that produced the previous entry is still on top of the
    // heap: advance it and let it sink to its place.
    if (top_taken_) {
      top_taken_ = false;
      HeapItem& top = heap_[0];
      bool more;
      if (top.src == kMemory) {
        ++mem_pos_;
        more = mem_pos_ < refs_.size();
      } else {
        Run& r = runs_[top.src];
        r.pos += entry_;
        --r.avail;
        if (r.avail == 0) MORV_RETURN_IF_ERROR(Refill(r));
        more = r.avail > 0;
      }
      if (more) {
        top.word = Prefix(Current(top.src));
      } else {
        heap_[0] = heap_.back();
        heap_.pop_back();
      }
      if (!heap_.empty()) SiftDown(0);
    }
    if (heap_.empty()) {
      *entry = nullptr;
      return Status::OK();
    }
    top_taken_ = true;
    *entry = Current(heap_[0].src);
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
    size_t pos = 0, avail = 0;  // avail: entries in buf from pos
  };
  struct HeapItem {
    uint64_t word;  // first sort word of the source's current entry
    size_t src;     // run index or kMemory
  };
  static constexpr size_t kMemory = static_cast<size_t>(-1);
  static constexpr size_t kRadixMin = 1024;

  // The 8 bytes loaded into v, first byte most significant.
  static uint64_t FromBigEndian(uint64_t v) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return __builtin_bswap64(v);
#else
    uint8_t b[8];
    std::memcpy(b, &v, 8);
    uint64_t p = 0;
    for (int i = 0; i < 8; ++i) p = (p << 8) | b[i];
    return p;
#endif
  }
  // Big-endian word `word` (bytes 8*word ..) of an entry's sort bytes,
  // zero-padded past cmp_: comparing words compares the bytes.
  uint64_t Word(const uint8_t* e, size_t word) const {
    uint64_t p = 0;
    size_t at = word * 8;
    if (at + 8 <= cmp_) {
      std::memcpy(&p, e + at, 8);
      return FromBigEndian(p);
    }
    for (size_t i = 0; i < 8; ++i) p = (p << 8) | (at + i < cmp_ ? e[at + i] : 0);
    return p;
  }
  uint64_t Prefix(const uint8_t* e) const { return Word(e, 0); }
  // Sorts by one 8-byte word at a time: each group of entries that tie on
  // a word is sorted again by the next word. Keys often share long
  // prefixes (names, postal codes, a type code after a claim number), and
  // this compares them as integers instead of calling memcmp on every tie.
  void SortMemory() { SortWords(0, refs_.size(), 0); }
  // Sorts refs_[lo, hi), whose prefix holds sort word `word`.
  void SortWords(size_t lo, size_t hi, size_t word) {
    const size_t words = (cmp_ + 7) / 8;
    while (hi - lo > 1) {
      bool all_equal = true;
      for (size_t i = lo + 1; i < hi && all_equal; ++i)
        all_equal = refs_[i].prefix == refs_[lo].prefix;
      if (!all_equal) SortByPrefix(lo, hi);
      const bool last_word = word + 1 >= words;
      // Each group that ties on this word is sorted by the next word (or,
      // when no bytes are left, kept in the order of arrival). The last
      // group continues in this loop, the others recurse (depth at most
      // cmp_ / 8).
      size_t next_lo = hi, next_hi = hi;
      for (size_t i = lo; i < hi;) {
        size_t j = i + 1;
        while (j < hi && refs_[j].prefix == refs_[i].prefix) ++j;
        if (j - i > 1) {
          if (last_word) {
            std::sort(refs_.begin() + static_cast<std::ptrdiff_t>(i),
                      refs_.begin() + static_cast<std::ptrdiff_t>(j),
                      [](const Ref& a, const Ref& b) { return a.index < b.index; });
          } else {
            if (next_lo != hi) {
              Reload(next_lo, next_hi, word + 1);
              SortWords(next_lo, next_hi, word + 1);
            }
            next_lo = i;
            next_hi = j;
          }
        }
        i = j;
      }
      if (next_lo == hi) return;
      Reload(next_lo, next_hi, word + 1);
      lo = next_lo;
      hi = next_hi;
      ++word;
    }
  }
  // Orders refs_[lo, hi) by prefix: small ranges with std::sort, large ones
  // with a least-significant-byte-first radix sort that skips the bytes all
  // prefixes share (text keys share many).
  void SortByPrefix(size_t lo, size_t hi) {
    const size_t n = hi - lo;
    Ref* a = refs_.data() + lo;
    if (n < kRadixMin) {
      std::sort(a, a + n, [](const Ref& x, const Ref& y) { return x.prefix < y.prefix; });
      return;
    }
    if (tmp_.size() < n) tmp_.resize(n);
    std::vector<uint32_t> counts(8 * 256, 0);
    for (size_t i = 0; i < n; ++i)
      for (int b = 0; b < 8; ++b) ++counts[b * 256 + ((a[i].prefix >> (8 * b)) & 0xFF)];
    Ref* src = a;
    Ref* dst = tmp_.data();
    for (int b = 0; b < 8; ++b) {
      uint32_t* c = counts.data() + b * 256;
      if (c[(src[0].prefix >> (8 * b)) & 0xFF] == n) continue;  // every prefix has this byte
      uint32_t sum = 0;
      for (int v = 0; v < 256; ++v) {
        uint32_t k = c[v];
        c[v] = sum;
        sum += k;
      }
      for (size_t i = 0; i < n; ++i) dst[c[(src[i].prefix >> (8 * b)) & 0xFF]++] = src[i];
      std::swap(src, dst);
    }
    if (src != a) std::memcpy(a, src, n * sizeof(Ref));
  }
  void Grow(size_t cap) {
    std::unique_ptr<uint8_t[]> bigger(new uint8_t[cap]);
    if (!refs_.empty()) std::memcpy(bigger.get(), buf_.get(), refs_.size() * entry_);
    buf_ = std::move(bigger);
    buf_cap_ = cap;
  }
  void Reload(size_t lo, size_t hi, size_t word) {
    for (size_t i = lo; i < hi; ++i)
      refs_[i].prefix = Word(&buf_[static_cast<size_t>(refs_[i].index) * entry_], word);
  }
  Status Spill() {
    SortMemory();
    Run r;
    r.path = temp_base_ + "." + std::to_string(runs_.size()) + ".run";
    MORV_RETURN_IF_ERROR(
        env_.OpenFile(r.path, platform::OpenMode::kCreate, platform::Share::kAll, &r.file));
    runs_.push_back(std::move(r));
    Run& run = runs_.back();
    SequentialWriter w(run.file.get(), 0);
    for (const Ref& ref : refs_)
      MORV_RETURN_IF_ERROR(w.Append(&buf_[static_cast<size_t>(ref.index) * entry_], entry_));
    MORV_RETURN_IF_ERROR(w.Flush());
    run.remaining = refs_.size();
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
  // Merge order: the first sort word, then the remaining bytes.
  bool Less(const HeapItem& a, const HeapItem& b) const {
    if (a.word != b.word) return a.word < b.word;
    return cmp_ > 8 && std::memcmp(Current(a.src) + 8, Current(b.src) + 8, cmp_ - 8) < 0;
  }
  void SiftDown(size_t i) {
    const size_t n = heap_.size();
    HeapItem item = heap_[i];
    while (true) {
      size_t c = 2 * i + 1;
      if (c >= n) break;
      if (c + 1 < n && Less(heap_[c + 1], heap_[c])) ++c;
      if (!Less(heap_[c], item)) break;
      heap_[i] = heap_[c];
      i = c;
    }
    heap_[i] = item;
  }

  platform::Env& env_;
  std::string temp_base_;
  size_t entry_, cmp_, budget_;
  std::unique_ptr<uint8_t[]> buf_;  // entries in arrival order, buf_cap_ bytes
  size_t buf_cap_ = 0;
  std::vector<Ref> refs_;
  std::vector<Ref> tmp_;  // radix sort scratch, up to refs_'s size
  std::vector<Run> runs_;
  size_t mem_pos_ = 0;
  std::vector<HeapItem> heap_;  // sources with entries left, a min-heap
  bool top_taken_ = false;      // heap_[0]'s current entry was returned
};

}  // namespace morv::xbase::mdx
