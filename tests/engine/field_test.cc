// Field values through the engine operations: number formatting with '*'
// overflow, number parsing, and the conversion table of f4assignField, each
// as a table of cases on one record of a table with a sentinel field on
// either side (so a write past a field's width shows).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/engine.h"
#include "status_matchers.h"
#include "support/mem_env.h"
#include "xbase/create.h"
#include "xbase/field_value.h"

namespace morv::engine {
namespace {

using morv::testing::MemEnv;

class Fields : public ::testing::Test {
 protected:
  void SetUp() override {
    c4 = code4initP(env);
    code4autoOpen(c4, 0);
    ASSERT_OK(xbase::CreateTable(env, "F.DBF",
                                 {{"L1", 'C', 1, 0},
                                  {"C10", 'C', 10, 0},
                                  {"C3", 'C', 3, 0},
                                  {"N8", 'N', 8, 2},
                                  {"N5", 'N', 5, 0},
                                  {"F10", 'F', 10, 3},
                                  {"D", 'D', 8, 0},
                                  {"L", 'L', 1, 0},
                                  {"M", 'M', 10, 0},
                                  {"R1", 'C', 1, 0}}));
    d = d4open(c4, "F.DBF");
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d4appendBlank(d), 0);
    f4assign(F("L1"), "<");
    f4assign(F("R1"), ">");
  }
  void TearDown() override {
    EXPECT_STREQ(f4str(F("L1")), "<");
    EXPECT_STREQ(f4str(F("R1")), ">");
    EXPECT_EQ(d4close(d), 0);
    EXPECT_EQ(code4initUndo(c4), 0);
  }
  FIELD4* F(const char* name) { return d4field(d, name); }

  MemEnv env;
  CODE4* c4 = nullptr;
  DATA4* d = nullptr;
};

TEST_F(Fields, NumbersAreRightAlignedWithTheFieldsDecimalsOrStars) {
  struct Case {
    const char* field;
    double value;
    const char* stored;
  } cases[] = {
      {"N8", 1.5, "    1.50"},
      {"N8", -1234.567, "-1234.57"},
      {"N8", 0.004, "    0.00"},
      {"N8", -0.001, "    0.00"},
      {"N8", 99999.99, "99999.99"},
      {"N8", 100000, "********"},
      {"N8", -10000, "********"},
      {"N5", 42, "   42"},
      {"N5", 2.5, "    3"},
      {"N5", 99999, "99999"},
      // exact halves round away from zero, as dBASE and the decimal
      // conversion of f4assignField do
      {"N5", 0.5, "    1"},
      {"N5", -2.5, "   -3"},
      {"N8", 0.125, "    0.13"},
      {"N8", -1.375, "   -1.38"},
      {"N8", 0.25, "    0.25"},
      {"N5", 1.25, "    1"},
      {"N5", 123456, "*****"},
      {"F10", 3.14159, "     3.142"},
      {"C3", 7, "7  "},
      {"C3", 1234, "***"},
      {"C10", 2.25, "2.25      "},
  };
  for (const Case& c : cases) {
    f4assignDouble(F(c.field), c.value);
    EXPECT_STREQ(f4str(F(c.field)), c.stored) << c.field << " <- " << c.value;
  }
  f4assignInt(F("N5"), -42);
  EXPECT_STREQ(f4str(F("N5")), "  -42");
  EXPECT_EQ(f4int(F("N5")), -42);
}

// Whole numbers take a shorter way to their text: it must be the general
// one's, decimals, signs, zero, overflow and the edge of that way included.
TEST_F(Fields, WholeNumbersReadAsTheGeneralFormattingWritesThem) {
  struct Case {
    const char* field;
    double value;
    const char* stored;
  } cases[] = {
      {"N8", 0, "    0.00"},
      {"N8", -0.0, "    0.00"},
      {"N5", -0.0, "    0"},
      {"N8", 12345, "12345.00"},
      {"N8", -1234, "-1234.00"},
      {"N8", 123456, "********"},
      {"N5", -9999, "-9999"},
      {"N5", -10000, "*****"},
      {"F10", 7, "     7.000"},
      {"F10", 999999, "999999.000"},
      {"F10", 1000000, "**********"},
      {"C10", -7, "-7        "},
      {"C10", 1234567890, "1234567890"},
      {"C10", 12345678901, "**********"},
      {"N5", 1e15, "*****"},
  };
  for (const Case& c : cases) {
    f4assignDouble(F(c.field), c.value);
    EXPECT_STREQ(f4str(F(c.field)), c.stored) << c.field << " <- " << c.value;
  }
  // Against the C library's text of the same numbers, up to and past the
  // largest the shorter way takes.
  for (double v : {1.0, 9.0, 10.0, 99999.0, 123456789.0, 999999999999999.0, 1e15,
                   4503599627370497.0, -1.0, -999999999999999.0, -1e15}) {
    for (int decimals : {0, 2}) {
      char expected[64];
      std::snprintf(expected, sizeof expected, "%.*f", decimals, v);
      const xbase::FieldInfo wide{"W", xbase::FieldType::kNumber, 30,
                                  static_cast<uint8_t>(decimals), 0};
      uint8_t record[30];
      ASSERT_TRUE(xbase::AssignNumber(wide, record, v));
      const std::string_view stored(reinterpret_cast<const char*>(record), sizeof record);
      EXPECT_EQ(xbase::Trim(stored), expected) << v << " with " << decimals << " decimals";
    }
  }
}

TEST_F(Fields, TextIsCutOrPaddedAndNumbersParseFromTheText) {
  f4assign(F("C3"), "abcdef");
  EXPECT_STREQ(f4str(F("C3")), "abc");
  f4assign(F("C10"), "ab");
  EXPECT_STREQ(f4str(F("C10")), "ab        ");
  struct Case {
    const char* text;
    double value;
  } cases[] = {{"   12.75", 12.75},
               {"-3", -3},
               {"        ", 0},
               {"+4.5", 4.5},
               {"1x", 1},
               {"x", 0},
               {" .5", 0.5},
               {"-.25", -0.25},
               // words the C library would read as infinity or not-a-number
               {"nancy", 0},
               {"Info", 0},
               {"-inf", 0},
               {"NAN", 0}};
  for (const Case& c : cases) {
    f4assign(F("N8"), c.text);
    double v = -1;
    EXPECT_EQ(f4double2(F("N8"), &v), 0);
    EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    EXPECT_EQ(f4int(F("N8")), static_cast<long>(c.value)) << c.text;
  }
  f4assign(F("N8"), "   12.75");
  EXPECT_EQ(f4int(F("N8")), 12);
}

TEST_F(Fields, AssignFieldConvertsByType) {
  // A second table holds the sources, so the copy runs between tables as in
  // the common field copy.
  ASSERT_OK(xbase::CreateTable(env, "S.DBF",
                               {{"C10", 'C', 10, 0},
                                {"N8", 'N', 8, 2},
                                {"N12", 'N', 12, 4},
                                {"D", 'D', 8, 0},
                                {"L", 'L', 1, 0},
                                {"M", 'M', 10, 0}}));
  DATA4* s = d4open(c4, "S.DBF");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(d4appendBlank(s), 0);
  struct Case {
    const char* source;
    const char* source_value;  // assigned with f4assign (memo: f4memoAssign)
    const char* target;
    const char* expected;  // f4str of the target (memo: f4memoStr)
  } cases[] = {
      // same type, width and decimals: the bytes as they are
      {"N8", "  12.5  ", "N8", "  12.5  "},
      {"D", "20261222", "D", "20261222"},
      {"L", "y", "L", "y"},
      // text
      {"C10", "hello world", "C3", "hel"},
      {"C10", "  42.129", "N8", "   42.13"},
      {"C10", "abc", "N8", "        "},
      {"C10", "Nancy", "N8", "        "},
      {"C10", "info", "N5", "     "},
      {"C10", "", "N8", "        "},
      {"C10", "19991231", "D", "19991231"},
      {"C10", "1999-12-31", "D", "        "},
      {"C10", " yes", "L", "T"},
      {"C10", "n", "L", "F"},
      {"C10", "maybe", "L", " "},
      {"C10", "memo text", "M", "memo text"},
      // numbers
      {"N8", "   -1.25", "C10", "-1.25     "},
      {"N8", "12345.67", "C3", "***"},
      {"N8", "   -1.25", "N5", "   -1"},
      {"N12", "  123.4567", "N8", "  123.46"},
      {"N12", "123456.0000", "N8", "********"},
      {"N12", "2.675", "N8", "    2.68"},  // decimal rounding, half away from zero
      {"N12", "-2.675", "N8", "   -2.68"},
      {"N12", "  -0.0040", "N8", "    0.00"},
      {"N12", "007.5", "N5", "    8"},
      {"N8", "        ", "N5", "     "},
      {"N8", "    7.00", "F10", "     7.000"},
      {"N8", "    7.00", "D", "        "},
      {"N8", "    1.00", "L", " "},
      // dates and logicals
      {"D", "20261222", "C10", "20261222  "},
      {"D", "20261222", "C3", "202"},
      {"D", "20261222", "N8", "        "},
      {"L", "T", "C3", "T  "},
      {"L", "T", "N5", "     "},
      // memo source
      {"M", "a long memo", "C3", "a l"},
      {"M", "copied", "M", "copied"},
      {"M", " 12.5 ", "N8", "   12.50"},
      {"M", "20261222", "D", "20261222"},
      {"M", "yes", "L", "T"},
      {"M", "", "N5", "     "},
  };
  for (const Case& c : cases) {
    FIELD4* from = d4field(s, c.source);
    FIELD4* to = F(c.target);
    if (f4type(from) == 'M') {
      ASSERT_EQ(f4memoAssign(from, c.source_value), 0);
    } else {
      f4assign(from, c.source_value);
    }
    f4assign(to, "?");
    if (f4type(to) == 'M') f4memoAssign(to, "?");
    f4assignField(to, from);
    const char* got = f4type(to) == 'M' ? f4memoStr(to) : f4str(to);
    EXPECT_STREQ(got, c.expected) << c.source << " '" << c.source_value << "' -> " << c.target;
  }
  EXPECT_EQ(code4errorCode(c4, 0), 0);
  EXPECT_EQ(d4close(s), 0);
}

}  // namespace
}  // namespace morv::engine
