// Compiles expression text into nodes, deciding every node's type and width.
// Grammar, lowest precedence first:
//   or      := and { .OR. and }
//   and     := not { .AND. not }
//   not     := .NOT. not | compare
//   compare := sum [ (= == # <> < <= > >= $) sum ]
//   sum     := product { (+ | -) product }
//   product := unary { (* | /) unary }
//   unary   := - unary | + unary | primary
//   primary := number | string | .T. | .F. | ( or ) | name ( args ) |
//              [alias ->] field
#include <algorithm>
#include <cstdlib>

#include "platform/ascii.h"
#include "xbase/expr/ast.h"
#include "xbase/expr/lexer.h"

namespace morv::xbase::expr {
namespace {

// The widest character result that joining, SUBSTR, LEFT, RIGHT, SPACE and REPLICATE may declare.
// It matches the longest C field in the field type table.
constexpr int kMaxCharWidth = 254;

// A recursive descent parser with one method per grammar level, each calling the next tighter one.
// A method hands back the index of its result node through an int pointer, and the type and width
// of that node are final once it is added, so the level above can check its operands at once.
// Children go into the pool before their parent, which makes a child's index smaller than its
// parent's. The first error returns through every level and ends the parse.
class Parser {
 public:
  Parser(std::string_view text, const Schema& schema, std::vector<Token> tokens,
         std::vector<Node>* nodes)
      : text_(text), schema_(schema), tokens_(std::move(tokens)), nodes_(*nodes) {}

  // Or stops at the first token it cannot use, so anything before kEnd is an error. "A = B = C"
  // ends here, because Compare takes one comparison and leaves the second "=" unread.
  Status Parse(int* root) {
    MORV_RETURN_IF_ERROR(Or(root));
    if (Peek().kind != Tok::kEnd) return Fail("unexpected text");
    return Status::OK();
  }

 private:
  const Token& Peek() const { return tokens_[pos_]; }
  // The last token, kEnd, is handed out but not passed, so Peek stays inside the vector however
  // often Take is called at the end.
  const Token& Take() { return tokens_[pos_ < tokens_.size() - 1 ? pos_++ : pos_]; }
  bool Accept(Tok k) {
    if (Peek().kind != k) return false;
    Take();
    return true;
  }
  // The position is that of the next unread token, counted from 1. Type checks run after the
  // operands are read, so their messages point just past the offending operand, not at it.
  Status Fail(std::string_view why) const {
    return Status::InvalidArgument(
        "expression \"" + std::string(text_) + "\"",
        std::string(why) + " at position " + std::to_string(Peek().pos + 1));
  }
  Status Expect(Tok k, std::string_view what) {
    if (!Accept(k)) return Fail("expected " + std::string(what));
    return Status::OK();
  }
  // May reallocate the pool, so a reference obtained from N() must not be used after a call to
  // Add. Indices stay good, which is why the parser passes those around.
  int Add(Node n) {
    nodes_.push_back(std::move(n));
    return static_cast<int>(nodes_.size() - 1);
  }
  const Node& N(int i) const { return nodes_[static_cast<size_t>(i)]; }

  // The operands come in by value, so a caller may pass *out as an operand and out as the
  // destination; the loops below do this to build left-leaning chains.
  Status Binary(Op op, Type type, int width, int a, int b, int* out) {
    Node n;
    n.op = op;
    n.type = type;
    n.width = width;
    n.args = {a, b};
    *out = Add(std::move(n));
    return Status::OK();
  }

  // A lone operand passes through with whatever type it has; the logical check applies only once
  // an .OR. is present. This lets the top rule, parentheses and function arguments share this
  // method for all types.
  Status Or(int* out) {
    MORV_RETURN_IF_ERROR(And(out));
    while (Peek().kind == Tok::kOr) {
      Take();
      int rhs;
      MORV_RETURN_IF_ERROR(And(&rhs));
      if (N(*out).type != Type::kLogical || N(rhs).type != Type::kLogical)
        return Fail(".OR. needs logical operands");
      MORV_RETURN_IF_ERROR(Binary(Op::kOr, Type::kLogical, 0, *out, rhs, out));
    }
    return Status::OK();
  }
  Status And(int* out) {
    MORV_RETURN_IF_ERROR(Not(out));
    while (Peek().kind == Tok::kAnd) {
      Take();
      int rhs;
      MORV_RETURN_IF_ERROR(Not(&rhs));
      if (N(*out).type != Type::kLogical || N(rhs).type != Type::kLogical)
        return Fail(".AND. needs logical operands");
      MORV_RETURN_IF_ERROR(Binary(Op::kAnd, Type::kLogical, 0, *out, rhs, out));
    }
    return Status::OK();
  }
  // .NOT. sits above the comparisons, so ".NOT. A = B" negates the whole comparison. Calling
  // itself for the operand allows ".NOT. .NOT. A".
  Status Not(int* out) {
    if (Accept(Tok::kNot)) {
      int a;
      MORV_RETURN_IF_ERROR(Not(&a));
      if (N(a).type != Type::kLogical) return Fail(".NOT. needs a logical operand");
      Node n;
      n.op = Op::kNot;
      n.type = Type::kLogical;
      n.args = {a};
      *out = Add(std::move(n));
      return Status::OK();
    }
    return Compare(out);
  }
  // Takes at most one comparison operator; without one the sum is returned unchanged.
  Status Compare(int* out) {
    MORV_RETURN_IF_ERROR(Sum(out));
    Op op;
    switch (Peek().kind) {
      case Tok::kEq:
        op = Op::kEq;
        break;
      case Tok::kEqEq:
        op = Op::kEqEq;
        break;
      case Tok::kNe:
        op = Op::kNe;
        break;
      case Tok::kLt:
        op = Op::kLt;
        break;
      case Tok::kLe:
        op = Op::kLe;
        break;
      case Tok::kGt:
        op = Op::kGt;
        break;
      case Tok::kGe:
        op = Op::kGe;
        break;
      case Tok::kDollar:
        op = Op::kContains;
        break;
      default:
        return Status::OK();
    }
    Take();
    int rhs;
    MORV_RETURN_IF_ERROR(Sum(&rhs));
    Type a = N(*out).type, b = N(rhs).type;
    // Nothing is converted implicitly: a date compared with a text needs CTOD() or DTOS() written
    // out.
    if (a != b) return Fail("comparison of different types");
    if (op == Op::kContains && a != Type::kChar) return Fail("$ needs character operands");
    if (a == Type::kLogical && op != Op::kEq && op != Op::kEqEq && op != Op::kNe)
      return Fail("logical values can only be tested for equality");
    return Binary(op, Type::kLogical, 0, *out, rhs, out);
  }
  Status Sum(int* out) {
    MORV_RETURN_IF_ERROR(Product(out));
    while (Peek().kind == Tok::kPlus || Peek().kind == Tok::kMinus) {
      bool plus = Take().kind == Tok::kPlus;
      int rhs;
      MORV_RETURN_IF_ERROR(Product(&rhs));
      Type a = N(*out).type, b = N(rhs).type;
      Op op = plus ? Op::kAdd : Op::kSub;
      if (a == Type::kChar && b == Type::kChar) {
        // Both + and - declare the sum of the two widths, whatever the texts hold in a given
        // record. Widths 200 and 54 give 254 and pass; 200 and 55 are refused.
        int w = N(*out).width + N(rhs).width;
        if (w > kMaxCharWidth) return Fail("character result too wide");
        MORV_RETURN_IF_ERROR(Binary(op, Type::kChar, w, *out, rhs, out));
      } else if (a == Type::kNumeric && b == Type::kNumeric) {
        MORV_RETURN_IF_ERROR(Binary(op, Type::kNumeric, 0, *out, rhs, out));
      } else if (a == Type::kDate && b == Type::kNumeric) {
        MORV_RETURN_IF_ERROR(Binary(op, Type::kDate, 0, *out, rhs, out));
      } else if (a == Type::kNumeric && b == Type::kDate && plus) {
        // Number + date is stored with its operands swapped, so a date node made by + or - has the
        // date as args[0] and the number as args[1].
        MORV_RETURN_IF_ERROR(Binary(op, Type::kDate, 0, rhs, *out, out));
      } else if (a == Type::kDate && b == Type::kDate && !plus) {
        // Two dates subtract to a number of days. A number minus a date has no meaning and falls
        // through to the error.
        MORV_RETURN_IF_ERROR(Binary(op, Type::kNumeric, 0, *out, rhs, out));
      } else {
        return Fail(plus ? "operands of + do not match" : "operands of - do not match");
      }
    }
    return Status::OK();
  }
  Status Product(int* out) {
    MORV_RETURN_IF_ERROR(Unary(out));
    while (Peek().kind == Tok::kStar || Peek().kind == Tok::kSlash) {
      bool mul = Take().kind == Tok::kStar;
      int rhs;
      MORV_RETURN_IF_ERROR(Unary(&rhs));
      if (N(*out).type != Type::kNumeric || N(rhs).type != Type::kNumeric)
        return Fail(mul ? "* needs numeric operands" : "/ needs numeric operands");
      MORV_RETURN_IF_ERROR(Binary(mul ? Op::kMul : Op::kDiv, Type::kNumeric, 0, *out, rhs, out));
    }
    return Status::OK();
  }
  Status Unary(int* out) {
    // A unary plus leaves no node behind, so "+5" still counts as a bare constant for ConstInt.
    if (Accept(Tok::kPlus)) return Unary(out);
    if (Accept(Tok::kMinus)) {
      int a;
      MORV_RETURN_IF_ERROR(Unary(&a));
      if (N(a).type != Type::kNumeric) return Fail("unary - needs a number");
      Node n;
      n.op = Op::kNeg;
      n.type = Type::kNumeric;
      n.args = {a};
      *out = Add(std::move(n));
      return Status::OK();
    }
    return Primary(out);
  }

  Status Primary(int* out) {
    // The reference stays good across Take, which moves only pos_; tokens_ itself is not changed
    // during the parse.
    const Token& t = Peek();
    Node n;
    switch (t.kind) {
      case Tok::kNumber:
        n.op = Op::kNumber;
        n.type = Type::kNumeric;
        n.number = std::strtod(t.text.c_str(), nullptr);
        Take();
        *out = Add(std::move(n));
        return Status::OK();
      case Tok::kString:
        n.op = Op::kString;
        n.type = Type::kChar;
        n.text = t.text;
        n.width = static_cast<int>(t.text.size());
        Take();
        *out = Add(std::move(n));
        return Status::OK();
      case Tok::kTrue:
      case Tok::kFalse:
        n.op = Op::kLogical;
        n.type = Type::kLogical;
        n.logical = t.kind == Tok::kTrue;
        Take();
        *out = Add(std::move(n));
        return Status::OK();
      case Tok::kLParen:
        Take();
        // Parentheses add no node; grouping shows only in the shape of the tree. "(NAME)"
        // therefore compiles to the same single field node as "NAME".
        MORV_RETURN_IF_ERROR(Or(out));
        return Expect(Tok::kRParen, "')'");
      case Tok::kName:
        break;
      default:
        return Fail("expected a value");
    }
    std::string name = Take().text;
    // The parenthesis decides between function and field, so a field called YEAR or LEFT can still
    // be used by its plain name.
    if (Peek().kind == Tok::kLParen) return Function(name, out);
    if (Accept(Tok::kArrow)) {
      if (Peek().kind != Tok::kName) return Fail("expected a field name after ->");
      std::string alias = name;
      name = Take().text;
      // The lexer gives names in upper case, so the schema's alias is raised to match. A schema
      // without an alias accepts any alias in the text.
      const std::string own = platform::AsciiUppercase(schema_.alias);
      if (!own.empty() && alias != own) return Fail("unknown table alias " + alias);
    }
    const FieldInfo* f = schema_.Find(name);
    if (f == nullptr) return Fail("unknown field " + name);
    n.op = Op::kField;
    // The node keeps a bare pointer to the field's description, which must therefore outlive the
    // compiled expression.
    n.field = f;
    // There is no default, so the compiler can point out a field type that is added later and
    // missed here.
    switch (f->type) {
      case FieldType::kNumber:
      case FieldType::kFloat:
        n.type = Type::kNumeric;
        break;
      case FieldType::kDate:
        n.type = Type::kDate;
        break;
      case FieldType::kLogical:
        n.type = Type::kLogical;
        break;
      case FieldType::kMemo:
        // The record holds only a block number for a memo, not its text, so there is nothing
        // useful to build a key from.
        return Fail("memo field " + name + " cannot be indexed");
      case FieldType::kCharacter:
      // Fields with an unknown type letter are handled as text of their full stored length.
      case FieldType::kOther:
        n.type = Type::kChar;
        n.width = f->length;
        break;
    }
    *out = Add(std::move(n));
    return Status::OK();
  }

  // A constant integer argument (widths must be known at compile time).
  Status ConstInt(int arg, std::string_view fn, int* value) {
    // Accepts a literal or one minus sign before a literal; "5+5" is refused although its value is
    // known. Fractions are cut off toward zero: 2.9 gives 2 and -2.9 gives -2. Callers check the
    // range, and only ROUND lets a negative value through.
    const Node& a = N(arg);
    if (a.op == Op::kNumber) {
      *value = static_cast<int>(a.number);
      return Status::OK();
    }
    if (a.op == Op::kNeg && N(a.args[0]).op == Op::kNumber) {
      *value = -static_cast<int>(N(a.args[0]).number);
      return Status::OK();
    }
    return Fail(std::string(fn) + "() needs a constant number here");
  }

  // The arguments are parsed, and their nodes added, before the name is looked at, so an error
  // inside an argument is reported ahead of an unknown function name.
  Status Function(const std::string& name, int* out) {
    Take();  // (
    std::vector<int> args;
    if (!Accept(Tok::kRParen)) {
      while (true) {
        int a;
        // A comma must be followed by another value: "LEFT(A,)" fails in Primary at the closing
        // parenthesis.
        MORV_RETURN_IF_ERROR(Or(&a));
        args.push_back(a);
        if (Accept(Tok::kRParen)) break;
        MORV_RETURN_IF_ERROR(Expect(Tok::kComma, "',' or ')'"));
      }
    }
    auto type_of = [&](size_t i) { return N(args[i]).type; };
    // Must come before need_type and type_of in each branch, since those index args without a
    // bounds check.
    auto need = [&](size_t lo, size_t hi) -> Status {
      if (args.size() < lo || args.size() > hi)
        return Fail("wrong number of arguments to " + name + "()");
      return Status::OK();
    };
    auto need_type = [&](size_t i, Type t) -> Status {
      if (type_of(i) != t)
        return Fail("argument " + std::to_string(i + 1) + " of " + name + "() has the wrong type");
      return Status::OK();
    };
    Node n;
    // Constant arguments stay in args as nodes too; consts holds their integer values, already
    // checked.
    n.args = args;
    if (name == "STR") {
      MORV_RETURN_IF_ERROR(need(1, 3));
      MORV_RETURN_IF_ERROR(need_type(0, Type::kNumeric));
      int len = 10, dec = 0;
      if (args.size() >= 2) MORV_RETURN_IF_ERROR(ConstInt(args[1], name, &len));
      if (args.size() >= 3) MORV_RETURN_IF_ERROR(ConstInt(args[2], name, &dec));
      if (len < 1 || len > 20 || dec < 0 || dec > 18)
        return Fail("STR() width or decimals out of range");
      n.op = Op::kStr;
      n.type = Type::kChar;
      n.width = len;
      // Both values are stored even when defaulted, so STR(X) gives {10, 0}. FieldConcat relies on
      // there being exactly two.
      n.consts = {len, dec};
    } else if (name == "DTOS" || name == "DTOC") {
      MORV_RETURN_IF_ERROR(need(1, 1));
      MORV_RETURN_IF_ERROR(need_type(0, Type::kDate));
      n.op = name == "DTOS" ? Op::kDtos : Op::kDtoc;
      n.type = Type::kChar;
      n.width = 8;
    } else if (name == "CTOD") {
      MORV_RETURN_IF_ERROR(need(1, 1));
      MORV_RETURN_IF_ERROR(need_type(0, Type::kChar));
      n.op = Op::kCtod;
      n.type = Type::kDate;
    } else if (name == "UPPER" || name == "LOWER" || name == "TRIM" || name == "RTRIM" ||
               name == "LTRIM" || name == "ALLTRIM") {
      MORV_RETURN_IF_ERROR(need(1, 1));
      MORV_RETURN_IF_ERROR(need_type(0, Type::kChar));
      n.op = name == "UPPER"     ? Op::kUpper
             : name == "LOWER"   ? Op::kLower
             : name == "LTRIM"   ? Op::kLtrim
             : name == "ALLTRIM" ? Op::kAlltrim
                                 : Op::kTrim;
      n.type = Type::kChar;
      // Trimming can only shorten the text, so the argument's width stays the declared upper bound
      // and the key length does not vary by record.
      n.width = N(args[0]).width;
    } else if (name == "SUBSTR") {
      MORV_RETURN_IF_ERROR(need(2, 3));
      MORV_RETURN_IF_ERROR(need_type(0, Type::kChar));
      int start, len;
      MORV_RETURN_IF_ERROR(ConstInt(args[1], name, &start));
      int w = N(args[0]).width;
      // Start counts from 1. Checking it first keeps the default length at 1 or more: a text of
      // width 10 with start 4 leaves 10 - 4 + 1 = 7.
      if (start < 1 || start > w) return Fail("SUBSTR() start outside the text");
      len = w - start + 1;
      if (args.size() == 3) MORV_RETURN_IF_ERROR(ConstInt(args[2], name, &len));
      if (len < 0 || len > kMaxCharWidth) return Fail("SUBSTR() length out of range");
      n.op = Op::kSubstr;
      n.type = Type::kChar;
      // An explicit length is taken as the declared width even when it runs past the end of the
      // argument: SUBSTR(A,4,20) on a width of 10 declares 20.
      n.width = len;
      n.consts = {start, len};
    } else if (name == "LEFT" || name == "RIGHT") {
      MORV_RETURN_IF_ERROR(need(2, 2));
      MORV_RETURN_IF_ERROR(need_type(0, Type::kChar));
      int len;
      MORV_RETURN_IF_ERROR(ConstInt(args[1], name, &len));
      if (len < 0 || len > kMaxCharWidth) return Fail(name + "() length out of range");
      n.op = name == "LEFT" ? Op::kLeft : Op::kRight;
      n.type = Type::kChar;
      n.width = len;
      n.consts = {len};
    } else if (name == "IIF") {
      MORV_RETURN_IF_ERROR(need(3, 3));
      MORV_RETURN_IF_ERROR(need_type(0, Type::kLogical));
      if (type_of(1) != type_of(2)) return Fail("IIF() branches of different types");
      n.op = Op::kIif;
      n.type = type_of(1);
      // The wider branch sets the width, so the key length is the same whichever branch a record
      // takes. For other types both widths are 0.
      n.width = std::max(N(args[1]).width, N(args[2]).width);
    } else if (name == "VAL") {
      MORV_RETURN_IF_ERROR(need(1, 1));
      MORV_RETURN_IF_ERROR(need_type(0, Type::kChar));
      n.op = Op::kVal;
      n.type = Type::kNumeric;
    } else if (name == "RECNO" || name == "DELETED") {
      MORV_RETURN_IF_ERROR(need(0, 0));
      n.op = name == "RECNO" ? Op::kRecno : Op::kDeleted;
      n.type = name == "RECNO" ? Type::kNumeric : Type::kLogical;
    } else if (name == "YEAR" || name == "MONTH" || name == "DAY") {
      MORV_RETURN_IF_ERROR(need(1, 1));
      MORV_RETURN_IF_ERROR(need_type(0, Type::kDate));
      n.op = name == "YEAR" ? Op::kYear : name == "MONTH" ? Op::kMonth : Op::kDay;
      n.type = Type::kNumeric;
    } else if (name == "SPACE") {
      MORV_RETURN_IF_ERROR(need(1, 1));
      int len;
      MORV_RETURN_IF_ERROR(ConstInt(args[0], name, &len));
      if (len < 0 || len > kMaxCharWidth) return Fail("SPACE() length out of range");
      n.op = Op::kSpace;
      n.type = Type::kChar;
      n.width = len;
      n.consts = {len};
    } else if (name == "REPLICATE") {
      MORV_RETURN_IF_ERROR(need(2, 2));
      MORV_RETURN_IF_ERROR(need_type(0, Type::kChar));
      int count;
      MORV_RETURN_IF_ERROR(ConstInt(args[1], name, &count));
      // A width of 10 repeated 25 times gives 250 and passes; 26 times gives 260 and is refused.
      long w = static_cast<long>(N(args[0]).width) * count;
      if (count < 0 || w > kMaxCharWidth) return Fail("REPLICATE() result too wide");
      n.op = Op::kReplicate;
      n.type = Type::kChar;
      n.width = static_cast<int>(w);
      n.consts = {count};
    } else if (name == "INT" || name == "ABS") {
      MORV_RETURN_IF_ERROR(need(1, 1));
      MORV_RETURN_IF_ERROR(need_type(0, Type::kNumeric));
      n.op = name == "INT" ? Op::kInt : Op::kAbs;
      n.type = Type::kNumeric;
    } else if (name == "ROUND") {
      MORV_RETURN_IF_ERROR(need(2, 2));
      MORV_RETURN_IF_ERROR(need_type(0, Type::kNumeric));
      int dec;
      MORV_RETURN_IF_ERROR(ConstInt(args[1], name, &dec));
      // Negative decimals are allowed here and are stored as given.
      if (dec < -15 || dec > 15) return Fail("ROUND() decimals out of range");
      n.op = Op::kRound;
      n.type = Type::kNumeric;
      n.consts = {dec};
    } else if (name == "LEN") {
      MORV_RETURN_IF_ERROR(need(1, 1));
      MORV_RETURN_IF_ERROR(need_type(0, Type::kChar));
      n.op = Op::kLen;
      n.type = Type::kNumeric;
    } else if (name == "AT") {
      MORV_RETURN_IF_ERROR(need(2, 2));
      MORV_RETURN_IF_ERROR(need_type(0, Type::kChar));
      MORV_RETURN_IF_ERROR(need_type(1, Type::kChar));
      n.op = Op::kAt;
      n.type = Type::kNumeric;
    } else if (name == "MAX" || name == "MIN") {
      MORV_RETURN_IF_ERROR(need(2, 2));
      // The two arguments must share a type, which also becomes the result type; texts and
      // logicals are refused.
      if (type_of(0) != type_of(1) || (type_of(0) != Type::kNumeric && type_of(0) != Type::kDate))
        return Fail(name + "() needs two numbers or two dates");
      n.op = name == "MAX" ? Op::kMax : Op::kMin;
      n.type = type_of(0);
    } else {
      return Fail("unknown function " + name + "()");
    }
    *out = Add(std::move(n));
    return Status::OK();
  }

  // Used only to quote the expression in error messages. It is a view, so the caller's text must
  // live as long as the parser.
  std::string_view text_;
  const Schema& schema_;
  std::vector<Token> tokens_;
  size_t pos_ = 0;
  // The pool of the Expression being compiled, filled in place.
  std::vector<Node>& nodes_;
};

}  // namespace

// Defined here because the header only declares Node; destroying the vector of nodes needs the
// full type from ast.h.
Expression::~Expression() = default;

// On any error the half-built expression is destroyed and *out is left untouched.
Status Expression::Compile(std::string_view text, const Schema& schema,
                           std::unique_ptr<Expression>* out) {
  std::vector<Token> tokens;
  MORV_RETURN_IF_ERROR(Tokenize(text, &tokens));
  // The constructor is private, which rules out std::make_unique.
  std::unique_ptr<Expression> e(new Expression());
  e->text_ = std::string(text);
  Parser p(text, schema, std::move(tokens), &e->nodes_);
  MORV_RETURN_IF_ERROR(p.Parse(&e->root_));
  // One scratch value per node under the same index. It is sized after parsing, when the node
  // count is final, and each value's type is set once here because it does not depend on the
  // record.
  e->scratch_.resize(e->nodes_.size());
  for (size_t i = 0; i < e->nodes_.size(); ++i) e->scratch_[i].type = e->nodes_[i].type;
  *out = std::move(e);
  return Status::OK();
}

// root_ is valid in any finished Expression, since Compile is the only maker and hands out none
// whose parse failed.
Type Expression::type() const { return nodes_[static_cast<size_t>(root_)].type; }
int Expression::width() const { return nodes_[static_cast<size_t>(root_)].width; }
// Walks the tree with an explicit stack. When it returns false, parts may still hold the pieces
// found before the mismatch, so callers must not use them.
bool Expression::FieldConcat(std::vector<ConcatPart>* parts) const {
  parts->clear();
  // Left to right: a "+" chain parses as ((a + b) + c).
  std::vector<int> todo{root_};
  while (!todo.empty()) {
    const Node& n = nodes_[static_cast<size_t>(todo.back())];
    todo.pop_back();
    // Turns away numeric and date sums, which share kAdd with text joining.
    if (n.type != Type::kChar) return false;
    if (n.op == Op::kField) {
      // Only true C fields count; a field of unknown type also compiles to kChar but is refused.
      if (n.field == nullptr || n.field->type != FieldType::kCharacter) return false;
      parts->push_back({n.field, 0});
    } else if (n.op == Op::kStr && n.consts.size() == 2 && n.consts[1] == 0 && n.args.size() >= 1) {
      const Node& a = nodes_[static_cast<size_t>(n.args[0])];
      if (a.op != Op::kField || a.field == nullptr || !IsNumberType(a.field->type) ||
          a.field->decimals != 0)
        return false;
      parts->push_back({a.field, n.consts[0]});
    } else if (n.op == Op::kAdd && n.args.size() == 2) {
      // The right operand goes on first so that the left is popped first. For A+B+C the stack
      // holds C and (A+B), then C, B and A, and the parts come out as A, B, C.
      todo.push_back(n.args[1]);
      todo.push_back(n.args[0]);
    } else {
      return false;
    }
  }
  return !parts->empty();
}

// Works for a field of any type. A parenthesised field also qualifies, as the parentheses left no
// node.
const FieldInfo* Expression::bare_field() const {
  const Node& n = nodes_[static_cast<size_t>(root_)];
  return n.op == Op::kField ? n.field : nullptr;
}

}  // namespace morv::xbase::expr
