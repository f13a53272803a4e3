// Key and FOR expressions of index tags: compiled once against a table's
// Schema, then evaluated on each record.
//
// Compile fixes the result type (C, N, D or L) and, for character results,
// the declared width, before any record is read: the key length of a tag
// follows from its expression. Anything the compiler does not understand is
// an InvalidArgument naming the expression and the reason; an expression is
// never guessed at.
//
// Values: C results are text (possibly shorter than the declared width after
// TRIM(); the key code pads them); N results are doubles; D results are the
// Julian day number as a double, 0 for an empty date; L results are bools.
//
// A compiled Expression keeps per-node scratch values, so one instance must
// not be evaluated from two threads at once (the engine is single-threaded).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"
#include "xbase/record.h"

namespace morv::xbase::expr {

enum class Type : char { kChar = 'C', kNumeric = 'N', kDate = 'D', kLogical = 'L' };

struct Value {
  Type type = Type::kChar;
  std::string text;   // kChar
  double number = 0;  // kNumeric; kDate: Julian day number, 0 = empty
  bool logical = false;
};

struct Node;

class Expression {
 public:
  ~Expression();
  Expression(const Expression&) = delete;
  Expression& operator=(const Expression&) = delete;

  // Compiles `text` against `schema`. Field names may carry the table alias
  // ("BCCLAIM->C_CLAIM"); letter case is ignored everywhere.
  static Status Compile(std::string_view text, const Schema& schema,
                        std::unique_ptr<Expression>* out);

  const std::string& text() const { return text_; }
  Type type() const;
  // Declared width of a character result (0 for other types).
  int width() const;
  // The field when the whole expression is one bare field name, else null.
  const FieldInfo* bare_field() const;
  // One piece of a key made by joining fields with "+": a C field's raw
  // bytes (str_width 0), or STR(field, str_width) of an N or F field
  // without decimals.
  struct ConcatPart {
    const FieldInfo* field = nullptr;
    int str_width = 0;
  };
  // When the expression is such pieces joined by "+" ("A", "A+B",
  // "STR(CLAIM,10)+TYPE"), the pieces in order; else false.
  bool FieldConcat(std::vector<ConcatPart>* parts) const;

  // Evaluates on one record. The returned value lives until the next call.
  const Value& Evaluate(const RecordView& record) const;

 private:
  Expression() = default;
  const Value& Eval(int node, const RecordView& record) const;

  std::string text_;
  std::vector<Node> nodes_;
  int root_ = -1;
  mutable std::vector<Value> scratch_;
};

// Julian day numbers (astronomical, 2000-01-01 = 2451545) of the proleptic
// Gregorian calendar.
double JulianDay(int year, int month, int day);
void CivilFromJulian(double jdn, int* year, int* month, int* day);
// "YYYYMMDD" to a Julian day; blanks or anything invalid give 0 (empty).
double JulianFromDtos(std::string_view text);
// A Julian day as "YYYYMMDD"; 0 gives eight blanks.
std::string DtosFromJulian(double jdn);
// The number in a field's text ("  -12.25"); blanks and junk read as 0.
double NumberFromText(std::string_view text);
// STR(field, width) of a numeric field's text that holds a whole number in
// the usual form (blanks, an optional "-", at most 15 significant digits,
// or only blanks): writes the width bytes Evaluate would give and returns
// true. Any other text gives false, and the caller evaluates.
bool StrOfWholeNumber(std::string_view text, int width, char* out);

}  // namespace morv::xbase::expr
