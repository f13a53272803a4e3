// The external merge sort against std::sort on the same entries: keys that
// share long prefixes, tie on whole words, tie completely, are shorter or
// longer than a word; all in memory and spilled to many runs.
#include "xbase/mdx/external_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "status_matchers.h"
#include "support/mem_env.h"

namespace morv::xbase::mdx {
namespace {

using Entry = std::vector<uint8_t>;

// Entries of `size` bytes; the first `cmp` decide the order. The bytes are
// drawn from a few values behind a shared prefix, so that groups tie on
// one word and differ in the next.
std::vector<Entry> MakeEntries(size_t count, size_t size, size_t shared_prefix, int alphabet,
                               uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<Entry> out;
  for (size_t i = 0; i < count; ++i) {
    Entry e(size);
    for (size_t b = 0; b < size; ++b)
      e[b] = b < shared_prefix ? static_cast<uint8_t>('P')
                               : static_cast<uint8_t>(0x7E + rng() % alphabet);
    out.push_back(e);
  }
  return out;
}

TEST(ExternalSorter, MatchesStdSort) {
  const struct {
    size_t count, size, cmp, shared;
    int alphabet;
    size_t budget;
  } cases[] = {
      {2000, 6, 6, 0, 3, 1 << 20},     // shorter than a word, many full ties
      {2000, 8, 8, 0, 256, 1 << 20},   // exactly one word
      {3000, 14, 14, 8, 2, 1 << 20},   // ties on the first word, then two letters
      {3000, 44, 44, 30, 2, 1 << 20},  // a long shared prefix (names)
      {3000, 24, 12, 0, 4, 1 << 20},   // bytes after cmp do not count
      {5000, 20, 20, 9, 3, 1},         // spilled: a run per 64 KiB
      {5000, 104, 104, 60, 2, 1},      // longest keys, spilled
      {20000, 5, 5, 0, 2, 1},          // full ties across runs
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size) + " cmp " + std::to_string(c.cmp) + " budget " +
                 std::to_string(c.budget));
    std::vector<Entry> in =
        MakeEntries(c.count, c.size, c.shared, c.alphabet, static_cast<uint32_t>(c.size));
    testing::MemEnv env;
    std::vector<Entry> got;
    {
      ExternalSorter sorter(env, "sort", c.size, c.cmp, c.budget);
      for (const Entry& e : in) ASSERT_OK(sorter.Add(e.data()));
      ASSERT_OK(sorter.Finish());
      if (c.budget == 1) {
        EXPECT_GE(env.FileCount(), 2u);
      }
      while (true) {
        const uint8_t* e = nullptr;
        ASSERT_OK(sorter.Next(&e));
        if (e == nullptr) break;
        got.emplace_back(e, e + c.size);
      }
    }
    EXPECT_EQ(env.FileCount(), 0u);  // runs removed
    ASSERT_EQ(got.size(), in.size());
    for (size_t i = 1; i < got.size(); ++i)
      ASSERT_LE(std::memcmp(got[i - 1].data(), got[i].data(), c.cmp), 0) << "at " << i;
    // The same entries, whole bytes included.
    std::vector<Entry> want = in;
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
  }
}

}  // namespace
}  // namespace morv::xbase::mdx
