// Key encodings and comparisons; see keys.h.
#include "xbase/mdx/keys.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace morv::xbase::mdx {
namespace {

// Digits with the position of the decimal point: value = 0.d1d2... * 10^exp.
struct Decimal {
  bool negative = false;
  int exponent = 0;
  std::string digits;  // no leading or trailing zeros; empty = zero
};

void Store(const Decimal& d, int digit_count, uint8_t out[12]) {
  std::memset(out, 0, 12);
  if (d.digits.empty()) {
    out[0] = 0x34;
    out[1] = 0x01;
    return;
  }
  size_t n = std::min<size_t>(d.digits.size(), 20);
  int count = digit_count > 0 ? std::min(digit_count, 20) : static_cast<int>(n);
  if (count < static_cast<int>(n)) count = static_cast<int>(n);
  out[0] = static_cast<uint8_t>(52 + d.exponent);
  out[1] = static_cast<uint8_t>((d.negative ? 0x80 : 0) | (count << 2) | 0x01);
  for (size_t i = 0; i < n; ++i) {
    uint8_t v = static_cast<uint8_t>(d.digits[i] - '0');
    out[2 + i / 2] |= (i % 2 == 0) ? static_cast<uint8_t>(v << 4) : v;
  }
}

bool IsZero(const uint8_t* k) {
  for (int i = 2; i < 12; ++i)
    if (k[i] != 0) return false;
  return true;
}

// -1 negative, 0 zero, 1 positive.
int SignClass(const uint8_t* k) {
  if (IsZero(k)) return 0;
  return (k[1] & 0x80) ? -1 : 1;
}

int CompareMagnitude(const uint8_t* a, const uint8_t* b) {
  if (a[0] != b[0]) return a[0] < b[0] ? -1 : 1;
  int c = std::memcmp(a + 2, b + 2, 10);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int CompareNumeric(const uint8_t* a, const uint8_t* b) {
  int sa = SignClass(a), sb = SignClass(b);
  if (sa != sb) return sa < sb ? -1 : 1;
  if (sa == 0) return 0;
  int m = CompareMagnitude(a, b);
  return sa > 0 ? m : -m;
}

double LoadDouble(const uint8_t* p) {
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

}  // namespace

void EncodeNumericText(std::string_view text, int digit_count, uint8_t out[12]) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // Significant digits without the point; exponent = digits before it.
  char digits[24];
  int n = 0, exponent = 0;
  bool point = false, seen_nonzero = false, bad = text.empty();
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      if (!seen_nonzero && c == '0') {
        if (point) --exponent;  // 0.05: the zero after the point lowers it
        continue;
      }
      seen_nonzero = true;
      if (!point) ++exponent;
      if (n < 20) digits[n++] = c;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      bad = true;
      break;
    }
  }
  if (bad) {
    // Not plain digits (an exponent, junk): go through the double reading.
    double v = 0;
    std::string copy(text);
    if (std::sscanf(copy.c_str(), "%lf", &v) != 1) v = 0;
    EncodeNumeric(negative ? -v : v, digit_count, out);
    return;
  }
  while (n > 0 && digits[n - 1] == '0') --n;
  Decimal d;
  if (n > 0) {
    d.negative = negative;
    d.exponent = exponent;
    d.digits.assign(digits, static_cast<size_t>(n));
  }
  Store(d, digit_count, out);
}

void EncodeNumeric(double value, int digit_count, uint8_t out[12]) {
  if (!std::isfinite(value) || value == 0) {
    Decimal zero;
    Store(zero, 0, out);
    return;
  }
  // 15 significant digits: what a double holds reliably.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));
  // buf = "d.dddddddddddddde+XX"
  std::string mant;
  const char* p = buf;
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') mant += *p;
  int exp10 = *p == 'e' ? std::atoi(p + 1) : 0;
  Decimal d;
  d.negative = value < 0;
  while (!mant.empty() && mant.back() == '0') mant.pop_back();
  d.digits = mant;
  d.exponent = exp10 + 1;
  if (d.exponent > 60 || d.exponent < -50) {  // outside what byte 0 can hold
    Decimal zero;
    Store(zero, 0, out);
    return;
  }
  Store(d, digit_count, out);
}

double DecodeNumeric(const uint8_t key[12]) {
  if (IsZero(key)) return 0;
  int count = (key[1] >> 2) & 0x1F;
  if (count == 0 || count > 20) count = 20;
  double v = 0;
  for (int i = 0; i < 20; ++i) {
    int digit = (i % 2 == 0) ? key[2 + i / 2] >> 4 : key[2 + i / 2] & 0x0F;
    v = v * 10 + digit;
  }
  int exponent = static_cast<int>(key[0]) - 52;
  v *= std::pow(10.0, exponent - 20);
  return (key[1] & 0x80) ? -v : v;
}

std::string NumericKeyText(const uint8_t key[12]) {
  if (IsZero(key)) return "0";
  std::string digits;
  for (int i = 0; i < 20; ++i)
    digits += static_cast<char>('0' + ((i % 2 == 0) ? key[2 + i / 2] >> 4 : key[2 + i / 2] & 0x0F));
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  int exponent = static_cast<int>(key[0]) - 52;
  std::string out = (key[1] & 0x80) ? "-" : "";
  if (exponent <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-exponent), '0');
    out += digits;
  } else if (static_cast<size_t>(exponent) >= digits.size()) {
    out += digits;
    out.append(static_cast<size_t>(exponent) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<size_t>(exponent));
    out += '.';
    out += digits.substr(static_cast<size_t>(exponent));
  }
  return out;
}

void EncodeDate(double julian_day, uint8_t out[8]) {
  uint64_t bits;
  std::memcpy(&bits, &julian_day, 8);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(bits >> (8 * i));
}

double DecodeDate(const uint8_t key[8]) { return LoadDouble(key); }

int CompareKeys(char key_type, const uint8_t* a, const uint8_t* b, size_t length) {
  if (key_type == 'N' && length >= 12) return CompareNumeric(a, b);
  if (key_type == 'D' && length >= 8) {
    double x = LoadDouble(a), y = LoadDouble(b);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  int c = std::memcmp(a, b, length);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

void SortableKey(char key_type, const uint8_t* key, size_t length, uint8_t* out) {
  if (key_type == 'N' && length >= 12) {
    int s = SignClass(key);
    std::memset(out, 0, length);
    out[0] = static_cast<uint8_t>(s + 1);
    if (s == 0) return;
    out[1] = key[0];
    std::memcpy(out + 2, key + 2, 10);
    if (s < 0)
      for (size_t i = 1; i < 12; ++i) out[i] = static_cast<uint8_t>(~out[i]);
    return;
  }
  if (key_type == 'D' && length >= 8) {
    double d = LoadDouble(key);
    if (d == 0) d = 0;  // -0.0 sorts with 0.0
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    bits = (bits & 0x8000000000000000ull) ? ~bits : (bits | 0x8000000000000000ull);
    for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    return;
  }
  std::memcpy(out, key, length);
}

}  // namespace morv::xbase::mdx
