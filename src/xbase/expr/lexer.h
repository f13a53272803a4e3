// Tokens of the xBase expression language: names, numbers, strings in "..",
// '..' or [..], the logical constants .T. .F. .Y. .N., the word operators
// .AND. .OR. .NOT., and the symbols + - * / ( ) , = == # <> != < <= > >= $ ->
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace morv::xbase::expr {

enum class Tok {
  kName,
  kNumber,
  kString,
  kTrue,
  kFalse,
  kAnd,
  kOr,
  kNot,
  kPlus,
  kMinus,
  kStar,
  kSlash,
  kLParen,
  kRParen,
  kComma,
  kArrow,
  kEq,
  kEqEq,
  kNe,
  kLt,
  kLe,
  kGt,
  kGe,
  kDollar,
  kEnd,
};

struct Token {
  Tok kind = Tok::kEnd;
  std::string text;  // kName (upper case), kString (contents), kNumber
  size_t pos = 0;    // 0-based offset in the expression
};

// Splits `text` into tokens ending with kEnd, or explains the first
// character it cannot read.
Status Tokenize(std::string_view text, std::vector<Token>* tokens);

}  // namespace morv::xbase::expr
