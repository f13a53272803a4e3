// Tokenizer of key and FOR expressions; see lexer.h.
#include "xbase/expr/lexer.h"

#include "platform/ascii.h"

namespace morv::xbase::expr {
namespace {

// Splits expression text into a flat token list in one left-to-right pass. Each turn of the loop
// in Tokenize skips blanks, notes the offset, picks the token kind from the first character and
// moves past what it read. Success ends the list with kEnd, so a reader can look at the current
// token without a bounds check. A failure returns at once and leaves the tokens read so far in the
// output, so the list is usable only after an OK status.
bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Offsets count from 0 inside the code but from 1 in messages: a bad first character is reported
// at position 1.
Status Fail(std::string_view text, size_t pos, std::string_view why) {
  return Status::InvalidArgument("expression \"" + std::string(text) + "\"",
                                 std::string(why) + " at position " + std::to_string(pos + 1));
}

}  // namespace

Status Tokenize(std::string_view text, std::vector<Token>* tokens) {
  tokens->clear();
  size_t i = 0;
  while (true) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    Token t;
    t.pos = i;
    if (i >= text.size()) {
      t.kind = Tok::kEnd;
      tokens->push_back(std::move(t));
      return Status::OK();
    }
    char c = text[i];
    if (IsNameStart(c)) {
      size_t j = i;
      // Names are stored in upper case, so "c_claim" and "C_CLAIM" give the same token and the
      // parser can compare function names exactly.
      while (j < text.size() && (IsNameStart(text[j]) || IsDigit(text[j])))
        t.text += platform::AsciiUpper(text[j++]);
      t.kind = Tok::kName;
      i = j;
    } else if (IsDigit(c) || (c == '.' && i + 1 < text.size() && IsDigit(text[i + 1]))) {
      size_t j = i;
      bool dot = false;
      // A dot directly before a letter is left for a word operator: "5.AND." reads as 5 and .AND.,
      // while "1.5" stays one number. A second dot also ends the number.
      while (j < text.size() &&
             (IsDigit(text[j]) ||
              (text[j] == '.' && !dot && !(j + 1 < text.size() && IsNameStart(text[j + 1]))))) {
        if (text[j] == '.') dot = true;
        t.text += text[j++];
      }
      t.kind = Tok::kNumber;
      i = j;
    } else if (c == '"' || c == '\'' || c == '[') {
      // There is no escape character; a quote can appear inside a string only when another
      // delimiter encloses it, as in "it's".
      char close = c == '[' ? ']' : c;
      size_t end = text.find(close, i + 1);
      if (end == std::string_view::npos) return Fail(text, i, "unterminated string");
      t.kind = Tok::kString;
      t.text = std::string(text.substr(i + 1, end - i - 1));
      i = end + 1;
    } else if (c == '.') {
      // Everything up to the next dot is the word, blanks included, so ". AND ." is refused while
      // ".and." is accepted.
      size_t end = text.find('.', i + 1);
      if (end == std::string_view::npos) return Fail(text, i, "unexpected '.'");
      std::string word;
      for (size_t j = i + 1; j < end; ++j) word += platform::AsciiUpper(text[j]);
      if (word == "T" || word == "Y")
        t.kind = Tok::kTrue;
      else if (word == "F" || word == "N")
        t.kind = Tok::kFalse;
      else if (word == "AND")
        t.kind = Tok::kAnd;
      else if (word == "OR")
        t.kind = Tok::kOr;
      else if (word == "NOT")
        t.kind = Tok::kNot;
      else
        return Fail(text, i, "unknown operator ." + word + ".");
      i = end + 1;
    } else {
      // Looks one character ahead so that the longer symbol wins: "<=" becomes one kLe, not kLt
      // followed by kEq.
      auto next = [&](char n) { return i + 1 < text.size() && text[i + 1] == n; };
      size_t len = 1;
      switch (c) {
        case '+':
          t.kind = Tok::kPlus;
          break;
        case '-':
          if (next('>')) {
            t.kind = Tok::kArrow;
            len = 2;
          } else
            t.kind = Tok::kMinus;
          break;
        case '*':
          t.kind = Tok::kStar;
          break;
        case '/':
          t.kind = Tok::kSlash;
          break;
        case '(':
          t.kind = Tok::kLParen;
          break;
        case ')':
          t.kind = Tok::kRParen;
          break;
        case ',':
          t.kind = Tok::kComma;
          break;
        case '$':
          t.kind = Tok::kDollar;
          break;
        case '#':
          t.kind = Tok::kNe;
          break;
        case '=':
          if (next('=')) {
            t.kind = Tok::kEqEq;
            len = 2;
          } else
            t.kind = Tok::kEq;
          break;
        case '!':
          if (!next('=')) return Fail(text, i, "unexpected '!'");
          t.kind = Tok::kNe;
          len = 2;
          break;
        case '<':
          if (next('=')) {
            t.kind = Tok::kLe;
            len = 2;
          } else if (next('>')) {
            t.kind = Tok::kNe;
            len = 2;
          } else
            t.kind = Tok::kLt;
          break;
        case '>':
          if (next('=')) {
            t.kind = Tok::kGe;
            len = 2;
          } else
            t.kind = Tok::kGt;
          break;
        default:
          return Fail(text, i, std::string("unexpected character '") + c + "'");
      }
      i += len;
    }
    tokens->push_back(std::move(t));
  }
}

}  // namespace morv::xbase::expr
