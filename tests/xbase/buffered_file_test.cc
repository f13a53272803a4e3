// The windows of a buffered file: whatever the mix of reads, rewrites and
// appends, every read sees the bytes written before it and the file ends
// with them; and a walk that reads a table's rows in order while it appends
// at the end reads each part of the file once instead of a window per row.
#include "xbase/buffered_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "status_matchers.h"
#include "support/mem_env.h"

namespace morv::xbase {
namespace {

using morv::testing::MemEnv;

std::unique_ptr<BufferedFile> OpenOn(MemEnv& env, const std::string& path) {
  std::unique_ptr<platform::File> f;
  EXPECT_OK(env.OpenFile(path, platform::OpenMode::kReadWrite, platform::Share::kAll, &f));
  uint64_t size = 0;
  EXPECT_OK(f->Size(&size));
  return std::make_unique<BufferedFile>(std::move(f), path, size);
}

std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed * 131 + i * 7);
  return b;
}

TEST(BufferedFile, EveryReadSeesTheBytesWrittenBeforeIt) {
  constexpr size_t kStart = 3 * BufferedFile::kWindowBytes + 1000;
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    MemEnv env;
    std::vector<uint8_t> model = Pattern(kStart, seed);
    env.Put("T.DBF", model);
    auto file = OpenOn(env, "T.DBF");
    std::mt19937 rng(seed);
    auto pick = [&](size_t below) {
      return static_cast<size_t>(std::uniform_int_distribution<size_t>(0, below - 1)(rng));
    };
    uint64_t cursor = 0;  // a forward walk of the rows, as a translation makes
    for (int step = 0; step < 4000; ++step) {
      const int what = static_cast<int>(pick(100));
      size_t n = 1 + pick(600);
      if (what < 3) n = BufferedFile::kWindowBytes + pick(1000);  // past any window
      uint64_t at = 0;
      if (what < 30) {
        at = model.size();  // an append
      } else if (what < 60) {
        cursor = (cursor + pick(400)) % model.size();
        at = cursor;  // the walk: in order, a little past the last
      } else {
        at = pick(model.size());  // random access (index seeks)
      }
      if (what % 2 == 0) {
        std::vector<uint8_t> bytes = Pattern(n, seed + step);
        ASSERT_OK(file->Write(at, bytes.data(), n));
        if (at + n > model.size()) model.resize(at + n);
        std::copy(bytes.begin(), bytes.end(), model.begin() + static_cast<long>(at));
      } else {
        std::vector<uint8_t> got(n, 0xEE);
        size_t count = 0;
        ASSERT_OK(file->Read(at, got.data(), n, &count));
        const size_t expect = at >= model.size() ? 0 : std::min<size_t>(n, model.size() - at);
        ASSERT_EQ(count, expect) << "step " << step;
        ASSERT_TRUE(std::equal(got.begin(), got.begin() + static_cast<long>(count),
                               model.begin() + static_cast<long>(at)))
            << "step " << step << " at " << at << " n " << n;
      }
      if (what == 99) {
        ASSERT_OK(file->Flush());
      }
      ASSERT_EQ(file->size(), model.size());
    }
    ASSERT_OK(file->Close());
    EXPECT_EQ(env.Bytes("T.DBF"), model);
  }
}

TEST(BufferedFile, AWalkThatAppendsReadsEachPartOfTheFileOnce) {
  // 20,000 rows of 100 bytes read in order, a row appended after each.
  constexpr size_t kRow = 100;
  constexpr size_t kRows = 20000;
  MemEnv env;
  env.Put("T.DBF", Pattern(kRows * kRow, 1));
  auto file = OpenOn(env, "T.DBF");
  std::vector<uint8_t> row(kRow);
  const std::vector<uint8_t> added = Pattern(kRow, 2);
  for (size_t i = 0; i < kRows; ++i) {
    ASSERT_OK(file->ReadExact(i * kRow, row.data(), kRow));
    ASSERT_OK(file->Write(file->size(), added.data(), kRow));
  }
  ASSERT_OK(file->Close());
  // 2 MB read and 2 MB written, in windows of 256 KiB.
  EXPECT_LE(env.bytes_read, static_cast<long>(kRows * kRow + 2 * BufferedFile::kWindowBytes));
  EXPECT_LT(env.reads + env.writes, 40);
  EXPECT_EQ(env.Bytes("T.DBF").size(), 2 * kRows * kRow);
}

}  // namespace
}  // namespace morv::xbase
