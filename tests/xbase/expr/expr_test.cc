// Key and FOR expressions: type and width at compile time, values on a
// record, and clear errors for what cannot be read.
#include "xbase/expr/expr.h"

#include <gtest/gtest.h>

#include "mem_table.h"
#include "status_matchers.h"

namespace morv::xbase::expr {
namespace {

using morv::indextest::MemTable;

// Record 1 fills every field, and record 2 is a deleted row left blank except for FLAG, so a case
// picks either state by record number. The field lengths feed the expected widths below: NAME (10)
// plus TYPE (4) gives 14.
MemTable Sample() {
  MemTable t({{"NAME", 'C', 10, 0},
              {"CLAIM", 'N', 10, 0},
              {"AMT", 'N', 9, 2},
              {"DOB", 'D', 8, 0},
              {"FLAG", 'L', 1, 0},
              {"TYPE", 'C', 4, 0}},
             "BSRECID");
  // -12.25 is exact in binary and lies halfway between two one-decimal values, so the rounding
  // direction shows: STR(AMT,5,1) and ROUND(AMT,1) must both go away from zero, to -12.3.
  t.Append({"Smith", "471", "-12.25", "19601007", "T", "MSCP"});
  t.Append({"", "", "", "", "F", ""}, /*deleted=*/true);
  return t;
}

// Only the result fields that belong to type are compared; the rest, such as width 0 in an N row,
// are filler.
struct Case {
  const char* expr;
  uint32_t recno;
  char type;
  // The width is known after Compile and can exceed the length of the text: TRIM(NAME)+TYPE has
  // width 10 + 4 = 14 but yields the 9 characters SmithMSCP.
  int width;         // C results
  const char* text;  // C results (unpadded value)
  double number;     // N and D results
  bool logical;      // L results
};

TEST(Expression, TypesWidthsAndValues) {
  MemTable t = Sample();
  // Some rows rest on rules that are easy to miss. NAME-TYPE moves the trailing blanks of NAME
  // behind TYPE. STR gives asterisks when the whole part does not fit, as with -12 in 2 columns.
  // INT cuts toward zero, so INT(AMT)+ABS(AMT) is -12 + 12.25 = 0.25. AT counts from 1, which
  // makes its row 5 + 3 = 8. TYPE = 'MS' accepts a matching beginning, while == does not.
  const Case cases[] = {
      {"NAME", 1, 'C', 10, "Smith     ", 0, false},
      {"bsrecid->name", 1, 'C', 10, "Smith     ", 0, false},
      {"STR(CLAIM,10)+TYPE", 1, 'C', 14, "       471MSCP", 0, false},
      {"STR(CLAIM)", 1, 'C', 10, "       471", 0, false},
      {"STR(AMT,8,2)", 1, 'C', 8, "  -12.25", 0, false},
      {"STR(AMT,5,1)", 1, 'C', 5, "-12.3", 0, false},
      {"STR(AMT,3)", 1, 'C', 3, "-12", 0, false},
      {"STR(AMT,2)", 1, 'C', 2, "**", 0, false},
      {"STR(2.5,3)", 1, 'C', 3, "  3", 0, false},
      {"DTOS(DOB)", 1, 'C', 8, "19601007", 0, false},
      {"DTOS(DOB)", 2, 'C', 8, "        ", 0, false},
      {"DTOC(DOB)", 1, 'C', 8, "10/07/60", 0, false},
      {"UPPER(NAME)", 1, 'C', 10, "SMITH     ", 0, false},
      {"SUBSTR(NAME,2,3)", 1, 'C', 3, "mit", 0, false},
      {"SUBSTR(NAME,4)", 1, 'C', 7, "th     ", 0, false},
      {"LEFT(TYPE,2)+RIGHT(TYPE,2)", 1, 'C', 4, "MSCP", 0, false},
      {"TRIM(NAME)+TYPE", 1, 'C', 14, "SmithMSCP", 0, false},
      {"NAME-TYPE", 1, 'C', 14, "SmithMSCP     ", 0, false},
      {"LTRIM(STR(CLAIM,5))", 1, 'C', 5, "471", 0, false},
      {"IIF(FLAG,'Y','NO')", 1, 'C', 2, "Y", 0, false},
      {"IIF(FLAG,'Y','NO')", 2, 'C', 2, "NO", 0, false},
      {"[a]+\"b\"+'c'", 1, 'C', 3, "abc", 0, false},
      {"CLAIM", 1, 'N', 0, nullptr, 471, false},
      {"CLAIM*2+AMT", 1, 'N', 0, nullptr, 929.75, false},
      {"-CLAIM/2", 1, 'N', 0, nullptr, -235.5, false},
      {"VAL(' 12.5abc')", 1, 'N', 0, nullptr, 12.5, false},
      {"RECNO()", 2, 'N', 0, nullptr, 2, false},
      {"YEAR(DOB)", 1, 'N', 0, nullptr, 1960, false},
      {"INT(AMT)+ABS(AMT)", 1, 'N', 0, nullptr, 0.25, false},
      {"ROUND(AMT,1)", 1, 'N', 0, nullptr, -12.3, false},
      {"LEN(TRIM(NAME))+AT('CP',TYPE)", 1, 'N', 0, nullptr, 8, false},
      {"MAX(CLAIM,AMT)-MIN(CLAIM,AMT)", 1, 'N', 0, nullptr, 483.25, false},
      {"DOB", 1, 'D', 0, nullptr, 2437215, false},
      {"DOB+1", 1, 'D', 0, nullptr, 2437216, false},
      {"CTOD('12/22/2026')", 1, 'D', 0, nullptr, 2461397, false},
      {"CTOD('02/30/2026')", 1, 'D', 0, nullptr, 0, false},
      {"DELETED()", 2, 'L', 0, nullptr, 0, true},
      {".NOT. DELETED()", 2, 'L', 0, nullptr, 0, false},
      {"TYPE = 'MS'", 1, 'L', 0, nullptr, 0, true},
      {"TYPE == 'MS'", 1, 'L', 0, nullptr, 0, false},
      {"TYPE <> 'MSCP'", 1, 'L', 0, nullptr, 0, false},
      {"'SC' $ TYPE .AND. CLAIM > 400 .OR. .F.", 1, 'L', 0, nullptr, 0, true},
      {"CLAIM >= 472 .or. AMT < 0", 1, 'L', 0, nullptr, 0, true},
      {"DOB < CTOD('01/01/61')", 1, 'L', 0, nullptr, 0, true},
      {"FLAG", 2, 'L', 0, nullptr, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.expr) + " on record " + std::to_string(c.recno));
    std::unique_ptr<Expression> e;
    Status s = Expression::Compile(c.expr, t.schema(), &e);
    // The lines below dereference e, so a failed compile must end the test here.
    ASSERT_OK(s) << s.ToString();
    EXPECT_EQ(static_cast<char>(e->type()), c.type);
    const Value& v = e->Evaluate(t.View(c.recno));
    switch (c.type) {
      case 'C':
        EXPECT_EQ(e->width(), c.width);
        EXPECT_EQ(v.text, c.text);
        break;
      case 'L':
        EXPECT_EQ(v.logical, c.logical);
        break;
      default:
        EXPECT_DOUBLE_EQ(v.number, c.number);
        break;
    }
  }
}

// A numeric field read as a key value: words that the library's number
// parser would take for not-a-number or infinity are no number at all.
TEST(Expression, NumberFromTextTakesOnlyDigits) {
  // The last text has 22 digits, more than a 64-bit integer can hold, so its value must not pass
  // through one on the way to the double.
  const struct {
    const char* text;
    double value;
  } cases[] = {{"  471", 471},
               {" -12.25", -12.25},
               {"", 0},
               {"Nancy", 0},
               {"info", 0},
               {"-inf", 0},
               {"1234567890123456789012", 1.234567890123456789012e21}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(NumberFromText(c.text), c.value) << c.text;
}

TEST(Expression, ErrorsNameTheExpressionAndTheReason) {
  MemTable t = Sample();
  // STR(CLAIM,LEN) reports an unknown field because a name without parentheses is read as a field,
  // even if a function has that name. SUBSTR(NAME,CLAIM,2) is refused for its start argument
  // although its length is constant.
  const struct {
    const char* expr;
    const char* reason;
  } cases[] = {
      {"NOSUCH", "unknown field NOSUCH"},
      {"OTHER->NAME", "unknown table alias OTHER"},
      {"NAME+CLAIM", "operands of + do not match"},
      {"STR(CLAIM,LEN)", "unknown field LEN"},
      {"SUBSTR(NAME,CLAIM,2)", "constant"},
      {"FOO(NAME)", "unknown function FOO()"},
      {"UPPER(NAME", "expected ',' or ')'"},
      {"NAME 'x'", "unexpected text"},
      {"'open", "unterminated string"},
      {".XOR. FLAG", "unknown operator .XOR."},
      {"NAME = CLAIM", "comparison of different types"},
      {"", "expected a value"},
      {"STR(CLAIM,30)", "out of range"},
  };
  for (const auto& c : cases) {
    std::unique_ptr<Expression> e;
    Status s = Expression::Compile(c.expr, t.schema(), &e);
    EXPECT_EQ(s.code(), Status::Code::kInvalidArgument) << c.expr;
    // Looks for the whole expression between double quotes, so a message that names only the
    // failing part does not pass.
    EXPECT_NE(s.message().find(std::string("\"") + c.expr + "\""), std::string::npos)
        << s.message();
    EXPECT_NE(s.message().find(c.reason), std::string::npos) << s.message();
  }
}

TEST(Expression, DateConversions) {
  EXPECT_EQ(JulianDay(2000, 1, 1), 2451545);
  // Gregorian leap years are counted back to year 1: 1999 years of 365 days plus 484 leap days
  // make 730119, the distance to the day number of 2000-01-01 above.
  EXPECT_EQ(JulianDay(1, 1, 1), 1721426);
  EXPECT_EQ(DtosFromJulian(2461397), "20261222");
  EXPECT_EQ(JulianFromDtos("20260230"), 0);
  EXPECT_EQ(JulianFromDtos("        "), 0);
  EXPECT_EQ(DtosFromJulian(0), "        ");
  // Runs from 1900-01-01 up to but not including 2100-01-01, so it covers 1900, which is no leap
  // year, and 2000, which is one.
  for (double j = 2415021; j < 2488070; j += 97.0) EXPECT_EQ(JulianFromDtos(DtosFromJulian(j)), j);
}

}  // namespace
}  // namespace morv::xbase::expr
