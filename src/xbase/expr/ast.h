// The compiled form of an expression: a pool of nodes, children by index.
// Every node carries its result type and, for character results, the width
// fixed at compile time.
#pragma once

#include <string>
#include <vector>

#include "xbase/expr/expr.h"

namespace morv::xbase::expr {

enum class Op {
  kField,
  kString,
  kNumber,
  kLogical,
  kAdd,
  kSub,
  kMul,
  kDiv,
  kNeg,
  kEq,
  kEqEq,
  kNe,
  kLt,
  kLe,
  kGt,
  kGe,
  kContains,
  kAnd,
  kOr,
  kNot,
  // functions
  kStr,
  kDtos,
  kDtoc,
  kCtod,
  kUpper,
  kLower,
  kSubstr,
  kLeft,
  kRight,
  kTrim,
  kLtrim,
  kAlltrim,
  kIif,
  kVal,
  kRecno,
  kDeleted,
  kYear,
  kMonth,
  kDay,
  kSpace,
  kReplicate,
  kInt,
  kAbs,
  kRound,
  kLen,
  kAt,
  kMax,
  kMin,
};

struct Node {
  Op op = Op::kString;
  Type type = Type::kChar;
  int width = 0;  // kChar results: declared width
  const FieldInfo* field = nullptr;
  std::string text;         // kString
  double number = 0;        // kNumber
  bool logical = false;     // kLogical
  std::vector<int> args;    // operands / function arguments
  std::vector<int> consts;  // constant integer arguments (STR len/dec, SUBSTR ...)
};

}  // namespace morv::xbase::expr
