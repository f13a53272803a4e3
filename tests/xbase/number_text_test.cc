// Numbers as fields store them: the quick forms of whole numbers and of
// amounts must give exactly the text of the general conversion (to_chars,
// halves rounded away from zero, no sign on zero), whatever the value.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "xbase/field_value.h"

namespace morv::xbase {
namespace {

// The general conversion, right-aligned in `width` ('*' when it does not fit).
std::string Reference(double value, int width, int decimals) {
  char buf[400];
  if (std::trunc(value) != value) {
    double scaled = std::ldexp(value, decimals + 1);
    if (std::trunc(scaled) == scaled) {
      auto e = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals + 1);
      if (e.ec == std::errc() && e.ptr > buf && e.ptr[-1] == '5') {
        value = std::nextafter(value, value > 0 ? HUGE_VAL : -HUGE_VAL);
      }
    }
  }
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  std::string text(buf, r.ptr);
  if (!text.empty() && text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos) {
    text.erase(0, 1);
  }
  if (text.size() > static_cast<size_t>(width)) return std::string(width, '*');
  return std::string(width - text.size(), ' ') + text;
}

std::string Formatted(double value, int width, int decimals) {
  std::string out(width, '?');
  FormatNumber(value, width, decimals, out.data());
  return out;
}

TEST(NumberText, QuickFormsGiveTheGeneralConversionsText) {
  std::vector<double> values = {
      0.5,    1.5,        2.5,        -2.5,     0.125,  0.375,  1.005,  2.675,           1.045,
      -1.005, 0.0049,     -0.0049,    1e-12,    -1e-12, 123.45, -99.99, 1234.565,        0.1,
      0.7,    999999.995, 1e11 + 0.5, 1e12 / 3, 4.35,   8.675,  -0.001, 1099511627775.75};
  std::mt19937_64 rng(42);
  for (int i = 0; i < 20000; ++i) {
    // Amounts in cents, halves of cents, and values of every magnitude.
    const long long cents = static_cast<long long>(rng() % 2000000000ull) - 1000000000ll;
    values.push_back(static_cast<double>(cents) / 100.0);
    values.push_back((static_cast<double>(cents) + 0.5) / 100.0);
    const double mantissa = std::ldexp(static_cast<double>(rng() >> 11), -53);
    values.push_back(std::ldexp(mantissa, static_cast<int>(rng() % 90) - 40) * (i % 2 ? 1 : -1));
  }
  int checked = 0;
  for (double v : values) {
    for (int decimals = 0; decimals <= 10; ++decimals) {
      ASSERT_EQ(Formatted(v, 24, decimals), Reference(v, 24, decimals))
          << "value " << v << " decimals " << decimals;
      ++checked;
    }
    ASSERT_EQ(Formatted(v, 8, 2), Reference(v, 8, 2)) << "value " << v;
  }
  EXPECT_GT(checked, 600000);
}

}  // namespace
}  // namespace morv::xbase
