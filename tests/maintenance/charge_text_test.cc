// The number texts of the charge dump, checked under a locale whose decimal
// separator is ",": the C locale (setlocale) when a comma locale exists on
// this machine, and always the C++ global locale through a numpunct facet.
#include "maintenance/charge_text.h"

#include <clocale>
#include <cstdio>
#include <string>

#include "comma_locale.h"
#include "gtest/gtest.h"
#include "status_matchers.h"

namespace morv {
namespace {

using testing::CommaLocale;

// Checks how charges turn into text and back. FormatCharge writes a double as text; in the other
// direction ParseChargeLine splits a dump line into a ChargeLine and StoredCharge turns that into
// the ten characters the field holds. Tests that need a comma locale keep a CommaLocale object
// alive while they call these functions, since its destructor restores the earlier locales.
struct TextCase {
  double value;
  const char* text;
};

// At most 15 significant digits are kept and trailing zeros dropped: 0.1 + 0.2 gives 0.3, and a
// 16-digit whole number is rounded and gets an exponent. Among small values 0.00001 is still
// written plainly, while 0.000001 becomes 1E-6.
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

TEST(ChargeTextTest, FormatsWithPointUnderCommaLocale) {
  CommaLocale comma;
  if (comma.c_locale().empty()) {
    std::printf("note: no comma-decimal C locale here; only the C++ global locale is switched\n");
  }
  for (const TextCase& c : kTexts) {
    EXPECT_EQ(FormatCharge(c.value), c.text) << c.value;
  }
}

TEST(ChargeTextTest, CommaLocaleExists) {
  CommaLocale comma;
  if (comma.c_locale().empty())
    GTEST_SKIP() << "no C locale with a \",\" decimal separator on this machine";
  // Confirms that the comma is in force, as the checks below would prove nothing without it.
  EXPECT_EQ(std::localeconv()->decimal_point[0], ',');
  EXPECT_EQ(FormatCharge(-12.25), "-12.25");
  EXPECT_EQ(ChargeTextOfField("   -12.25"), "-12.25");
  ChargeLine line;
  std::string stored;
  ASSERT_OK(ParseChargeLine("0450|-12.25", ChargeFields(), true, &line));
  ASSERT_OK(StoredCharge(line, ChargeFields(), &stored));
  // Right-aligned to the field width: four blanks and six characters make ten.
  EXPECT_EQ(stored, "    -12.25");
  EXPECT_FALSE(ParseChargeLine("0450|12,25", ChargeFields(), true, &line).ok());
}

// A charge is a plain decimal number; what REV_CHGS (10,2) stores of it, or
// null when the restore refuses the line.
TEST(ChargeTextTest, ReadsOnlyPlainNumbersTheFieldHoldsExactly) {
  struct Case {
    const char* charge;
    const char* stored;
  };
  // The width of 10 counts the sign and the point, so 9999999.99 fits and -9999999.99, with 11
  // characters, does not. 12.345 is refused because a digit would be lost, whereas 1.500 loses
  // only a zero.
  const Case cases[] = {
      {"125.5", "    125.50"},
      {"+3", "      3.00"},
      {"-0.5", "     -0.50"},
      {".5", "      0.50"},
      {"7.", "      7.00"},
      {"007", "      7.00"},
      {"-0", "      0.00"},
      {"1.500", "      1.50"},
      {"9999999.99", "9999999.99"},
      {"-999999.99", "-999999.99"},
      {"12.345", nullptr},
      {"99999999999", nullptr},
      {"-9999999.99", nullptr},
      {" 1", nullptr},
      {"1 ", nullptr},
      {"1e3", nullptr},
      {"abc", nullptr},
      {"", nullptr},
      {"12,25", nullptr},
      {"1,000", nullptr},
      {"12abc", nullptr},
      {"inf", nullptr},
      {"nan", nullptr},
      {"0x10", nullptr},
      {"-", nullptr},
      {"--1", nullptr},
      {"1.2.3", nullptr},
  };
  for (const Case& c : cases) {
    ChargeLine line;
    std::string stored;
    Status s = ParseChargeLine(std::string("0450|") + c.charge, ChargeFields(), false, &line);
    // A refusal may come from either step; the table does not say which.
    if (s.ok()) s = StoredCharge(line, ChargeFields(), &stored);
    const bool ok = s.ok();
    EXPECT_EQ(ok, c.stored != nullptr) << c.charge << ": " << s.ToString();
    if (ok && c.stored != nullptr) {
      EXPECT_EQ(stored, c.stored) << c.charge;
    }
  }
}

TEST(ChargeTextTest, TrimControlsDropsCodesUpTo32) {
  EXPECT_EQ(TrimControls(" \t0450\r\n "), "0450");
  // The length is given because the text starts with a NUL, where a plain C string would end.
  EXPECT_EQ(TrimControls(std::string("\0 x", 3)), "x");
  EXPECT_EQ(TrimControls("   "), "");
  // 0xA0 is 160 and so is kept, but it is negative where char is signed, so the comparison with 32
  // has to be unsigned.
  EXPECT_EQ(TrimControls("\xA0x\xA0"), "\xA0x\xA0");
}

}  // namespace
}  // namespace morv
