// Key encodings and their order: numeric keys as the files carry them,
// compared by value whatever digit count a writer stored; date keys as
// doubles.
#include "xbase/mdx/keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

namespace morv::xbase::mdx {
namespace {

// Gives upper-case pairs with one space between them and none at the end; the expected strings
// must be written the same way, since the two are compared as text.
std::string Hex(const uint8_t* p, size_t n) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    if (i) s += ' ';
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

TEST(NumericKey, Encodings) {
  const struct {
    const char* text;
    int hint;
    const char* bytes;
  } cases[] = {
      {"0", 0, "34 01 00 00 00 00 00 00 00 00 00 00"},
      {"1", 0, "35 05 10 00 00 00 00 00 00 00 00 00"},
      {"471", 0, "37 0D 47 10 00 00 00 00 00 00 00 00"},
      {"-12.25", 0, "36 91 12 25 00 00 00 00 00 00 00 00"},
      {"123456.789", 0, "3A 25 12 34 56 78 90 00 00 00 00 00"},
      {"  10", 10, "36 29 10 00 00 00 00 00 00 00 00 00"},  // as dBASE stores a bare N(10) field
      {"0.05", 0, "33 05 50 00 00 00 00 00 00 00 00 00"},
      {"", 0, "34 01 00 00 00 00 00 00 00 00 00 00"},
  };
  for (const auto& c : cases) {
    uint8_t k[12];
    EncodeNumericText(c.text, c.hint, k);
    EXPECT_EQ(Hex(k, 12), c.bytes) << c.text;
  }
  uint8_t a[12], b[12];
  // 123456.789 has no exact binary form, so EncodeNumeric must arrive at the same decimal digits
  // as the text for the two keys to match.
  EncodeNumeric(123456.789, 0, a);
  EncodeNumericText("123456.789", 0, b);
  EXPECT_EQ(Hex(a, 12), Hex(b, 12));
  EXPECT_EQ(NumericKeyText(b), "123456.789");
  EXPECT_DOUBLE_EQ(DecodeNumeric(b), 123456.789);
}

TEST(NumericKey, OrderIsByValueWhateverTheDigitCount) {
  std::vector<double> values = {-1e6, -12.25, -1,  -0.05, 0,   0.05, 0.5,
                                1,    10,     100, 101,   110, 471,  1e9};
  std::mt19937 rng(7);
  for (size_t i = 0; i < values.size(); ++i) {
    for (size_t j = 0; j < values.size(); ++j) {
      uint8_t a[12], b[12];
      // About one key in three gets hint 20, so the two keys of a pair can differ in their hints.
      // Where i equals j they must still compare equal.
      EncodeNumeric(values[i], static_cast<int>(rng() % 3 == 0 ? 20 : 0), a);
      EncodeNumeric(values[j], static_cast<int>(rng() % 3 == 0 ? 20 : 0), b);
      int want = values[i] < values[j] ? -1 : values[i] > values[j] ? 1 : 0;
      EXPECT_EQ(CompareKeys('N', a, b, 12), want) << values[i] << " vs " << values[j];
      uint8_t sa[12], sb[12];
      SortableKey('N', a, 12, sa);
      SortableKey('N', b, 12, sb);
      // memcmp promises only a sign, so its result is reduced to -1, 0 or 1 before it meets want.
      // CompareKeys gets no such step and must return exactly those values.
      int m = std::memcmp(sa, sb, 12);
      EXPECT_EQ(m < 0 ? -1 : m > 0 ? 1 : 0, want) << values[i] << " vs " << values[j];
    }
  }
}

TEST(DateKey, BytesAndOrder) {
  uint8_t k[8];
  EncodeDate(2461397, k);
  EXPECT_EQ(Hex(k, 8), "00 00 00 80 6A C7 42 41");
  // k is overwritten here, so the comparisons below use this earlier date.
  EncodeDate(2437215, k);
  EXPECT_EQ(Hex(k, 8), "00 00 00 80 2F 98 42 41");
  uint8_t e[8], s1[8], s2[8];
  EncodeDate(0, e);  // the empty date sorts first
  EXPECT_LT(CompareKeys('D', e, k, 8), 0);
  // The raw keys are doubles with the low byte first, so memcmp on them would not follow day
  // order; their sortable forms must agree with CompareKeys.
  SortableKey('D', e, 8, s1);
  SortableKey('D', k, 8, s2);
  EXPECT_LT(std::memcmp(s1, s2, 8), 0);
}

}  // namespace
}  // namespace morv::xbase::mdx
