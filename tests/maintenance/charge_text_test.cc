// The number texts of the charge dump, checked under a locale whose decimal
// separator is ",": the C locale (setlocale) when a comma locale exists on
// this machine, and always the C++ global locale through a numpunct facet.
#include "maintenance/charge_text.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <string>

#include "comma_locale.h"
#include "gtest/gtest.h"

namespace morv {
namespace {

using testing::CommaLocale;

struct TextCase {
  double value;
  const char* text;
};

const TextCase kTexts[] = {
    {125.5, "125.5"},
    {1000, "1000"},
    {-12.25, "-12.25"},
    {0.000001, "1E-6"},
    {1e20, "1E20"},
    {0.00001, "0.00001"},
    {-0.0000025, "-2.5E-6"},
    {-0.000025, "-0.000025"},
    {0.1 + 0.2, "0.3"},
    {1.0 / 3, "0.333333333333333"},
    {123456789012345.0, "123456789012345"},
    {1234567890123456.0, "1.23456789012346E15"},
    {99.99, "99.99"},
    {0.5, "0.5"},
};

TEST(ChargeTextTest, FormatsAndParsesWithPointUnderCommaLocale) {
  CommaLocale comma;
  if (comma.c_locale().empty()) {
    std::printf("note: no comma-decimal C locale here; only the C++ global locale is switched\n");
  }
  for (const TextCase& c : kTexts) {
    EXPECT_EQ(FormatCharge(c.value), c.text) << c.value;
    // The text was written from a double rounded to 15 digits.
    EXPECT_NEAR(ParseCharge(c.text), c.value, std::fabs(c.value) * 1e-14) << c.text;
  }
}

TEST(ChargeTextTest, CommaLocaleExists) {
  CommaLocale comma;
  if (comma.c_locale().empty())
    GTEST_SKIP() << "no C locale with a \",\" decimal separator on this machine";
  EXPECT_EQ(std::localeconv()->decimal_point[0], ',');
  EXPECT_EQ(FormatCharge(-12.25), "-12.25");
  EXPECT_DOUBLE_EQ(ParseCharge("-12.25"), -12.25);
  EXPECT_EQ(ParseCharge("12,25"), 0);
}

TEST(ChargeTextTest, ParsesOnlyPlainNumbers) {
  struct ParseCase {
    const char* text;
    double value;
  };
  const ParseCase cases[] = {
      {" 125.5 ", 125.5}, {"+3", 3},  {"-0.5", -0.5}, {".5", 0.5},  {"1e3", 1000},
      {"2.5E-7", 2.5e-7}, {"abc", 0}, {"", 0},        {"12,25", 0}, {"1,000", 0},
      {"12abc", 0},       {"inf", 0}, {"nan", 0},     {"0x10", 0},  {"1e400", 0},
      {"-", 0},           {"--1", 0}, {"1 2", 0},
  };
  for (const ParseCase& c : cases) EXPECT_DOUBLE_EQ(ParseCharge(c.text), c.value) << c.text;
}

TEST(ChargeTextTest, TrimControlsDropsCodesUpTo32) {
  EXPECT_EQ(TrimControls(" \t0450\r\n "), "0450");
  EXPECT_EQ(TrimControls(std::string("\0 x", 3)), "x");
  EXPECT_EQ(TrimControls("   "), "");
  EXPECT_EQ(TrimControls("\xA0x\xA0"), "\xA0x\xA0");
}

}  // namespace
}  // namespace morv
