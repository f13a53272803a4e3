// Evaluation of compiled expressions on one record, and the date and number
// conversions the key code shares. Character results are produced without
// padding to the declared width; the key code pads.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/ascii.h"
#include "xbase/expr/ast.h"

namespace morv::xbase::expr {
namespace {

// Strips blanks only, not tabs or NULs. The result points into the caller's text and lives no
// longer than it does.
std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}
std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

// n blanks at out (n up to a few dozen) in overlapping fixed-size stores.
void FillBlanks(char* out, size_t n) {
  const uint64_t b8 = 0x2020202020202020u;
  const uint32_t b4 = 0x20202020u;
  const uint16_t b2 = 0x2020u;
  if (n >= 8) {
    // The loop stops short of the last 8 bytes, which the store after it covers, overlapping if
    // need be. For n = 10 the stores go to 0..7 and 2..9; nothing is written past n.
    for (size_t j = 0; j + 8 < n; j += 8) std::memcpy(out + j, &b8, 8);
    std::memcpy(out + n - 8, &b8, 8);
  } else if (n >= 4) {
    std::memcpy(out, &b4, 4);
    std::memcpy(out + n - 4, &b4, 4);
  } else if (n >= 2) {
    std::memcpy(out, &b2, 2);
    std::memcpy(out + n - 2, &b2, 2);
  } else if (n == 1) {
    out[0] = ' ';
  }
}

// Compares two texts as if the shorter were padded with blanks.
int ComparePadded(std::string_view a, std::string_view b) {
  // Bytes compare as unsigned, so those from 0x80 up sort after ASCII. "AB" equals "AB  ", but is
  // greater than "AB" followed by a control character, since the missing byte counts as a blank.
  size_t n = std::max(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : ' ';
    unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : ' ';
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// STR(n, len, dec): right-aligned, rounded half away from zero; fewer
// decimals when only they do not fit; asterisks when the integer part does
// not fit.
void FormatStr(double v, int len, int dec, std::string* out) {
  // Below 1e15 the rounded value is exact in a double and fits the integer type. Digits are
  // collected last first and then reversed: -42.5 at length 6 rounds to 43, fills buf with "34-"
  // and gives "   -43".
  if (dec == 0 && std::fabs(v) < 1e15) {
    // Whole numbers (claim numbers in keys): no detour through printf.
    double r = std::floor(std::fabs(v) + 0.5);
    unsigned long long u = static_cast<unsigned long long>(r);
    char buf[24];
    int n = 0;
    do {
      buf[n++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u != 0);
    // A negative value that rounds to zero, such as -0.4, prints without a sign.
    if (v < 0 && r != 0) buf[n++] = '-';
    if (n <= len) {
      out->assign(static_cast<size_t>(len - n), ' ');
      while (n > 0) out->push_back(buf[--n]);
      return;
    }
    out->assign(static_cast<size_t>(len), '*');
    return;
  }
  // Each pass rounds the original value again, not the result of the pass before. STR(1234.56, 6,
  // 2) gives "1234.56", one character too long, then "1234.6", which fits.
  for (int d = dec; d >= 0; --d) {
    double p = std::pow(10.0, d);
    double scaled = std::fabs(v) * p;
    // The tiny relative term lifts values that binary storage put just under a half. 1.005 * 100
    // comes out slightly below 100.5; with the term it rounds to 1.01, without it to 1.00.
    double r = std::floor(scaled + 0.5 + scaled * 1e-13) / p;
    if (v < 0 && r != 0) r = -r;
    char buf[400];
    int n = std::snprintf(buf, sizeof buf, "%.*f", d, r);
    if (n > 0 && n <= len) {
      out->assign(static_cast<size_t>(len - n), ' ');
      out->append(buf, static_cast<size_t>(n));
      return;
    }
  }
  out->assign(static_cast<size_t>(len), '*');
}

double CtodValue(std::string_view s) {
  // MM/DD/YY or MM/DD/YYYY; two-digit years are of the 1900s.
  int part[3] = {0, 0, 0};
  int digits[3] = {0, 0, 0};
  int k = 0;
  for (char c : s) {
    if (c >= '0' && c <= '9') {
      if (digits[k] >= 4) return 0;
      part[k] = part[k] * 10 + (c - '0');
      ++digits[k];
    } else if (c == '/' || c == '-' || c == '.') {
      if (++k > 2) return 0;
    } else if (c != ' ') {
      return 0;
    }
  }
  // All three parts need digits, so the blank date "  /  /  " that DTOC produces comes back as 0,
  // the value for no date.
  if (k != 2 || digits[0] == 0 || digits[1] == 0 || digits[2] == 0) return 0;
  // The count of digits matters, not just the value: "24" means 1924, while "0024" means the year
  // 24.
  int year = part[2] < 100 && digits[2] <= 2 ? 1900 + part[2] : part[2];
  int m = part[0], d = part[1];
  if (m < 1 || m > 12 || d < 1 || d > 31) return 0;
  double j = JulianDay(year, m, d);
  int y2, m2, d2;
  CivilFromJulian(j, &y2, &m2, &d2);
  // JulianDay accepts days a month does not have and rolls them over, so converting back and
  // comparing catches them. "02/29/00" is 1900, no leap year, becomes March 1 and yields 0.
  return (y2 == year && m2 == m && d2 == d) ? j : 0;
}

}  // namespace

// Counts years from March, so that the leap day falls at the end and (153 * m + 2) / 5 gives the
// days before month m: 0, 31, 61 and so on. January 1, 2000 has a = 1, y = 6799, m = 10 and gives
// 2451545. The date is not checked: February 30, 2023 gives the same number as March 2.
double JulianDay(int year, int month, int day) {
  long a = (14 - month) / 12;
  long y = year + 4800 - a;
  long m = month + 12 * a - 3;
  return static_cast<double>(day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045);
}

// Inverse of JulianDay by integer division: b is the century, d the year within it, e the day of
// the year counted from March and m the month counted from March. For 2451545 these are 67, 99,
// 306 and 10, which give January 1, 2000. Any fraction of a day is dropped.
void CivilFromJulian(double jdn, int* year, int* month, int* day) {
  long j = static_cast<long>(jdn);
  long a = j + 32044;
  long b = (4 * a + 3) / 146097;
  long c = a - 146097 * b / 4;
  long d = (4 * c + 3) / 1461;
  long e = c - 1461 * d / 4;
  long m = (5 * e + 2) / 153;
  *day = static_cast<int>(e - (153 * m + 2) / 5 + 1);
  *month = static_cast<int>(m + 3 - 12 * (m / 10));
  *year = static_cast<int>(100 * b + d - 4800 + m / 10);
}

// Reads YYYYMMDD from the first 8 characters and ignores what follows. Blank, malformed or
// impossible dates all give 0, so callers can test for that one value.
double JulianFromDtos(std::string_view t) {
  if (t.size() < 8) return 0;
  int v[8];
  for (int i = 0; i < 8; ++i) {
    if (t[static_cast<size_t>(i)] < '0' || t[static_cast<size_t>(i)] > '9') return 0;
    v[i] = t[static_cast<size_t>(i)] - '0';
  }
  int year = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3];
  int month = v[4] * 10 + v[5];
  int day = v[6] * 10 + v[7];
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > 31) return 0;
  double j = JulianDay(year, month, day);
  int y2, m2, d2;
  CivilFromJulian(j, &y2, &m2, &d2);
  return (m2 == month && d2 == day) ? j : 0;
}

std::string DtosFromJulian(double jdn) {
  if (jdn <= 0) return std::string(8, ' ');
  int y, m, d;
  CivilFromJulian(jdn, &y, &m, &d);
  // A year outside four digits would break the fixed width of 8, so it turns into blanks like a
  // missing date.
  if (y < 0 || y > 9999) return std::string(8, ' ');
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
  return buf;
}

double NumberFromText(std::string_view s) {
  s = TrimRight(TrimLeft(s));
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
    // Blanks between sign and digits are accepted: "- 5" reads as -5.
    s = TrimLeft(s);
  }
  // Fast exact path: up to 18 digits with an optional point.
  uint64_t mant = 0;
  int digits = 0, frac = 0;
  bool point = false, ok = !s.empty();
  for (char c : s) {
    if (c >= '0' && c <= '9') {
      // 18 digits fit the 64-bit mant without overflow, and they keep frac within the 19 entries
      // of kPow. Leading zeros count as digits too.
      if (++digits > 18) {
        ok = false;
        break;
      }
      mant = mant * 10 + static_cast<uint64_t>(c - '0');
      if (point) ++frac;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      ok = false;
      break;
    }
  }
  double v;
  if (ok) {
    static const double kPow[] = {1,    1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8, 1e9,
                                  1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};
    // One division by an exact power of ten, so no error builds up digit by digit: "12.50" is 1250
    // / 100. Blank text does not get here and reads as 0.
    v = static_cast<double>(mant) / kPow[frac];
  } else {
    // The leading number, if the text starts with one. Only a digit or a
    // point may start it: the library parser would also take words such as
    // "Nancy" or "info" for not-a-number or infinity, which no key may hold.
    v = 0;
    if (!s.empty() && ((s[0] >= '0' && s[0] <= '9') || s[0] == '.'))
      std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
  }
  return neg ? -v : v;
}

// Gives the characters FormatStr would give for the number in s with no decimals, without going
// through a double. On true exactly width bytes are written, with no NUL; on false out is
// untouched and the caller has to convert another way. "-42" at width 5 gives "  -42", and "12345"
// at width 4 gives "****".
bool StrOfWholeNumber(std::string_view s, int width, char* out) {
  s = TrimRight(TrimLeft(s));
  bool neg = false;
  if (!s.empty() && s[0] == '-') {
    neg = true;
    s.remove_prefix(1);
    if (s.empty()) return false;
  }
  while (s.size() > 1 && s[0] == '0') s.remove_prefix(1);
  // Counted after the leading zeros are gone. Up to 15 digits stay below the 1e15 limit of
  // FormatStr's whole-number path, so both agree.
  if (s.size() > 15) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  if (s.empty()) s = "0";  // blanks read as 0
  // "-0" and "-000" must come out as "0", as they do in FormatStr.
  if (s == "0") neg = false;
  const size_t n = s.size() + (neg ? 1 : 0);
  const size_t w = static_cast<size_t>(width);
  if (n > w) {
    std::memset(out, '*', w);
    return true;
  }
  // Blanks, then the sign and digits over them, in a few fixed-size stores:
  // the texts are a few bytes long, and library calls (which the 32-bit
  // DLL pays dearly for) would cost more than the work.
  FillBlanks(out, w);
  size_t i = w;
  // Fills from the right end; the check of n against w above keeps i from running below 0.
  for (size_t k = s.size(); k > 0;) out[--i] = s[--k];
  if (neg) out[--i] = '-';
  return true;
}

const Value& Expression::Evaluate(const RecordView& record) const { return Eval(root_, record); }

// Evaluates the node's operands recursively and leaves the result in the node's own scratch_ slot.
// Only the member that matches the node's type is meaningful; the others may hold old values. The
// returned reference is overwritten when the node is evaluated again, so a caller that needs the
// value longer must copy it.
const Value& Expression::Eval(int id, const RecordView& rec) const {
  const Node& n = nodes_[static_cast<size_t>(id)];
  Value& out = scratch_[static_cast<size_t>(id)];
  auto arg = [&](size_t i) -> const Value& { return Eval(n.args[i], rec); };
  switch (n.op) {
    case Op::kField: {
      std::string_view raw = rec.field(*n.field);
      switch (n.type) {
        case Type::kChar:
          out.text.assign(raw.data(), raw.size());
          break;
        case Type::kNumeric:
          out.number = NumberFromText(raw);
          break;
        case Type::kDate:
          out.number = JulianFromDtos(raw);
          break;
        case Type::kLogical: {
          char c = raw.empty() ? ' ' : raw[0];
          // Anything else, including a blank or '?', counts as false.
          out.logical = c == 'T' || c == 't' || c == 'Y' || c == 'y';
          break;
        }
      }
      break;
    }
    case Op::kString:
      out.text = n.text;
      break;
    case Op::kNumber:
      out.number = n.number;
      break;
    case Op::kLogical:
      out.logical = n.logical;
      break;
    case Op::kAdd:
    case Op::kSub: {
      const Value& a = arg(0);
      if (n.type == Type::kChar) {
        if (n.op == Op::kAdd) {
          out.text = a.text;
          out.text += arg(1).text;
        } else {
          // a - b: a's trailing blanks move to the end of the result.
          std::string_view t = TrimRight(a.text);
          // With a = "AB  " and b = "CD" the result is "ABCD  ": the length is the same as for a +
          // b, only the blanks move.
          size_t blanks = a.text.size() - t.size();
          out.text.assign(t.data(), t.size());
          out.text += arg(1).text;
          out.text.append(blanks, ' ');
        }
      } else {
        double x = a.number, y = arg(1).number;
        // A blank date is 0 and must stay blank; adding 30 to it would otherwise make it day 30 of
        // the Julian count.
        if (nodes_[static_cast<size_t>(n.args[0])].type == Type::kDate && n.type == Type::kDate) {
          out.number = x == 0 ? 0 : (n.op == Op::kAdd ? x + y : x - y);
        } else {
          out.number = n.op == Op::kAdd ? x + y : x - y;
        }
      }
      break;
    }
    case Op::kMul:
      out.number = arg(0).number * arg(1).number;
      break;
    case Op::kDiv: {
      double x = arg(0).number, y = arg(1).number;
      // Division by zero yields 0, so no infinity or not-a-number arises from it.
      out.number = y == 0 ? 0 : x / y;
      break;
    }
    case Op::kNeg:
      out.number = -arg(0).number;
      break;
    case Op::kEq:
    case Op::kEqEq:
    case Op::kNe:
    case Op::kLt:
    case Op::kLe:
    case Op::kGt:
    case Op::kGe:
    case Op::kContains: {
      const Value& a = arg(0);
      const Value& b = arg(1);
      Type t = nodes_[static_cast<size_t>(n.args[0])].type;
      int c = 0;
      if (t == Type::kChar) {
        if (n.op == Op::kContains) {
          // The left operand is the text searched for. Its trailing blanks count, as nothing is
          // trimmed or padded here.
          out.logical = b.text.find(a.text) != std::string::npos;
          break;
        }
        if (n.op == Op::kEq || n.op == Op::kNe) {
          // '=' compares only as much of the left side as the right has.
          std::string_view l(a.text);
          // Makes '=' a prefix test: "SMITH" = "SM" is true, while "SM" = "SMITH" is false because
          // the missing characters count as blanks. The ordering operators and '==' compare the
          // full texts.
          if (l.size() > b.text.size()) l = l.substr(0, b.text.size());
          c = ComparePadded(l, b.text);
          if (c == 0 && a.text.size() < b.text.size()) c = ComparePadded(a.text, b.text);
        } else {
          c = ComparePadded(a.text, b.text);
        }
      } else if (t == Type::kLogical) {
        c = a.logical == b.logical ? 0 : 1;
      } else {
        // Dates compare by day number, so a blank date (0) sorts before all real ones.
        c = a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
      }
      switch (n.op) {
        case Op::kEq:
        case Op::kEqEq:
          out.logical = c == 0;
          break;
        case Op::kNe:
          out.logical = c != 0;
          break;
        case Op::kLt:
          out.logical = c < 0;
          break;
        case Op::kLe:
          out.logical = c <= 0;
          break;
        case Op::kGt:
          out.logical = c > 0;
          break;
        default:
          out.logical = c >= 0;
          break;
      }
      break;
    }
    case Op::kAnd:
      out.logical = arg(0).logical && arg(1).logical;
      break;
    case Op::kOr:
      out.logical = arg(0).logical || arg(1).logical;
      break;
    case Op::kNot:
      out.logical = !arg(0).logical;
      break;
    case Op::kStr:
      FormatStr(arg(0).number, n.consts[0], n.consts[1], &out.text);
      break;
    case Op::kDtos:
      out.text = DtosFromJulian(arg(0).number);
      break;
    case Op::kDtoc: {
      double j = arg(0).number;
      if (j <= 0) {
        out.text = "  /  /  ";
      } else {
        int y, m, d;
        CivilFromJulian(j, &y, &m, &d);
        char buf[32];
        // The century is dropped to keep the width at 8; the double remainder keeps a negative
        // year from printing a minus sign.
        std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", m, d, ((y % 100) + 100) % 100);
        out.text = buf;
      }
      break;
    }
    case Op::kCtod:
      out.number = CtodValue(arg(0).text);
      break;
    case Op::kUpper:
      out.text = arg(0).text;
      for (char& c : out.text) c = platform::AsciiUpper(c);
      break;
    case Op::kLower:
      out.text = arg(0).text;
      for (char& c : out.text) c = platform::AsciiLower(c);
      break;
    case Op::kTrim: {
      std::string_view s = TrimRight(arg(0).text);
      out.text.assign(s.data(), s.size());
      break;
    }
    case Op::kLtrim: {
      std::string_view s = TrimLeft(arg(0).text);
      out.text.assign(s.data(), s.size());
      break;
    }
    case Op::kAlltrim: {
      std::string_view s = TrimLeft(TrimRight(arg(0).text));
      out.text.assign(s.data(), s.size());
      break;
    }
    case Op::kSubstr: {
      const std::string& s = arg(0).text;
      size_t start = static_cast<size_t>(n.consts[0] - 1);
      // Positions count from 1. The test is needed because assign throws for a start beyond the
      // end, while a length that is too long is simply cut: SUBSTR("ABCDE", 4, 5) gives "DE".
      if (start >= s.size())
        out.text.clear();
      else
        out.text.assign(s, start, static_cast<size_t>(n.consts[1]));
      break;
    }
    case Op::kLeft:
      out.text.assign(arg(0).text, 0, static_cast<size_t>(n.consts[0]));
      break;
    case Op::kRight: {
      const std::string& s = arg(0).text;
      // Without the limit, s.size() - len would wrap around for a text shorter than the count.
      size_t len = std::min(s.size(), static_cast<size_t>(n.consts[0]));
      out.text.assign(s, s.size() - len, len);
      break;
    }
    case Op::kIif: {
      // Only the chosen branch is evaluated. All three members are copied, so the result type need
      // not be looked at.
      const Value& v = arg(0).logical ? arg(1) : arg(2);
      out.text = v.text;
      out.number = v.number;
      out.logical = v.logical;
      break;
    }
    case Op::kVal: {
      // The leading number of the text; the rest is ignored.
      std::string_view s = TrimLeft(arg(0).text);
      size_t k = 0;
      if (k < s.size() && (s[k] == '-' || s[k] == '+')) ++k;
      while (k < s.size() && ((s[k] >= '0' && s[k] <= '9') || s[k] == '.')) ++k;
      // "12.5kg" passes on "12.5". Text such as "1.2.3" is passed on whole, and NumberFromText
      // stops at the second point and gives 1.2.
      out.number = NumberFromText(s.substr(0, k));
      break;
    }
    case Op::kRecno:
      out.number = static_cast<double>(rec.recno);
      break;
    case Op::kDeleted:
      out.logical = rec.deleted();
      break;
    case Op::kYear:
    case Op::kMonth:
    case Op::kDay: {
      double j = arg(0).number;
      if (j <= 0) {
        out.number = 0;
        break;
      }
      int y, m, d;
      CivilFromJulian(j, &y, &m, &d);
      out.number = n.op == Op::kYear ? y : n.op == Op::kMonth ? m : d;
      break;
    }
    case Op::kInt:
      out.number = std::trunc(arg(0).number);
      break;
    case Op::kAbs:
      out.number = std::fabs(arg(0).number);
      break;
    case Op::kRound: {
      double p = std::pow(10.0, n.consts[0]);
      double v = arg(0).number, a = std::fabs(v) * p;
      // Rounds the absolute value with the same small lift as FormatStr, so halves go away from
      // zero: ROUND(-2.5, 0) is -3.
      double r = std::floor(a + 0.5 + a * 1e-13) / p;
      out.number = v < 0 ? -r : r;
      break;
    }
    case Op::kLen:
      // Counts the text as produced, which can be shorter than the node's declared width, for
      // instance after TRIM.
      out.number = static_cast<double>(arg(0).text.size());
      break;
    case Op::kAt: {
      const std::string& needle = arg(0).text;
      size_t at = arg(1).text.find(needle);
      // Positions count from 1, leaving 0 for not found: AT("CD", "ABCD") is 3.
      out.number = at == std::string::npos ? 0 : static_cast<double>(at + 1);
      break;
    }
    case Op::kMax:
    case Op::kMin: {
      double a = arg(0).number, b = arg(1).number;
      // For 3 and 5, a >= b is false: MAX compares true with false and takes b, MIN compares false
      // with false and takes a.
      out.number = (n.op == Op::kMax) == (a >= b) ? a : b;
      break;
    }
    case Op::kSpace:
      out.text.assign(static_cast<size_t>(n.consts[0]), ' ');
      break;
    case Op::kReplicate: {
      const std::string& s = arg(0).text;
      // s lives in the operand's slot and not in out, so clearing out does not lose it. A count of
      // 0 gives an empty text.
      out.text.clear();
      for (int i = 0; i < n.consts[0]; ++i) out.text += s;
      break;
    }
  }
  return out;
}

}  // namespace morv::xbase::expr
