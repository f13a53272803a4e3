#include "xbase/field_value.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "xbase/short_copy.h"

namespace morv::xbase {
namespace {

char* At(const FieldInfo& f, uint8_t* record) { return reinterpret_cast<char*>(record + f.offset); }
std::string_view View(const FieldInfo& f, const uint8_t* record) {
  return std::string_view(reinterpret_cast<const char*>(record + f.offset), f.length);
}

// A whole number below 10^15 in magnitude (claim numbers, sequences,
// counts: most numbers the updates write) as to_chars writes it with that
// many zero decimals, without its general conversion; "-0" is "0".
size_t WholeNumberText(double value, int decimals, char* buf, size_t cap) {
  const long long whole = static_cast<long long>(value);
  unsigned long long m = whole < 0 ? 0ull - static_cast<unsigned long long>(whole)
                                   : static_cast<unsigned long long>(whole);
  char digits[24];
  size_t d = 0;
  do {
    digits[d++] = static_cast<char>('0' + m % 10);
    m /= 10;
  } while (m != 0);
  const size_t n = (whole < 0 ? 1 : 0) + d + (decimals > 0 ? 1 + static_cast<size_t>(decimals) : 0);
  if (n > cap) return 0;
  size_t at = 0;
  if (whole < 0) buf[at++] = '-';
  while (d > 0) buf[at++] = digits[--d];
  if (decimals > 0) {
    buf[at++] = '.';
    FillShort(buf + at, '0', static_cast<size_t>(decimals));
  }
  return n;
}

// A number with up to 9 decimals (amounts) whose scaled value is not near
// a halfway point, as to_chars writes it, without its general conversion;
// 0 when it is not such a number. Below 2^40 the product with the power of
// ten is within 2^-13 of the exact one, so an exact product that lies within
// 3/8 of an integer rounds to it whatever the rule for halves.
size_t ScaledNumberText(double value, int decimals, char* buf, size_t cap) {
  static constexpr double kScale[10] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
  static constexpr uint64_t kPow10[10] = {1,      10,      100,      1000,      10000,
                                          100000, 1000000, 10000000, 100000000, 1000000000};
  if (decimals < 0 || decimals > 9) return 0;
  const double scaled = value * kScale[decimals];
  if (!(scaled > -0x1p40 && scaled < 0x1p40)) return 0;
  const double rounded = std::round(scaled);
  if (std::fabs(scaled - rounded) > 0.375) return 0;
  const long long q = static_cast<long long>(rounded);
  const uint64_t m = q < 0 ? 0ull - static_cast<uint64_t>(q) : static_cast<uint64_t>(q);
  uint64_t whole = m / kPow10[decimals];
  uint64_t frac = m % kPow10[decimals];
  char digits[24];
  size_t d = 0;
  do {
    digits[d++] = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole != 0);
  const bool negative = q < 0;  // a value that rounds to zero has no sign
  const size_t n = (negative ? 1 : 0) + d + (decimals > 0 ? 1 + static_cast<size_t>(decimals) : 0);
  if (n > cap) return 0;
  size_t at = 0;
  if (negative) buf[at++] = '-';
  while (d > 0) buf[at++] = digits[--d];
  if (decimals > 0) {
    buf[at++] = '.';
    for (int k = decimals - 1; k >= 0; --k) {
      buf[at + static_cast<size_t>(k)] = static_cast<char>('0' + frac % 10);
      frac /= 10;
    }
  }
  return n;
}

// The number as text (no padding); empty when it is not finite.
size_t NumberText(double value, int decimals, char* buf, size_t cap) {
  if (!std::isfinite(value)) return 0;
  if (value > -1e15 && value < 1e15 && std::trunc(value) == value) {
    return WholeNumberText(value, decimals, buf, cap);
  }
  if (size_t n = ScaledNumberText(value, decimals, buf, cap); n != 0) return n;
  // to_chars rounds a value lying exactly halfway to the even digit (2.5 ->
  // "2", 0.125 -> "0.12"); dBASE rounds halves away from zero. Only a value
  // with at most decimals + 1 fraction digits can lie halfway, and for it
  // the text with one more digit is exact: when that digit is 5, the value
  // is moved one step away from zero, past the halfway point.
  if (std::trunc(value) != value) {
    double scaled = std::ldexp(value, decimals + 1);
    if (std::trunc(scaled) == scaled) {
      auto e = std::to_chars(buf, buf + cap, value, std::chars_format::fixed, decimals + 1);
      if (e.ec == std::errc() && e.ptr > buf && e.ptr[-1] == '5') {
        value = std::nextafter(value, value > 0 ? HUGE_VAL : -HUGE_VAL);
      }
    }
  }
  auto r = std::to_chars(buf, buf + cap, value, std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) return 0;
  size_t n = static_cast<size_t>(r.ptr - buf);
  // "-0.00" is zero: dBASE writes it without the sign.
  if (n > 0 && buf[0] == '-') {
    bool zero = true;
    for (size_t i = 1; i < n; ++i) zero &= buf[i] == '0' || buf[i] == '.';
    if (zero) {
      std::memmove(buf, buf + 1, n - 1);
      --n;
    }
  }
  return n;
}

// Re-formats a stored number for another width or decimals in decimal
// arithmetic (exact, and rounding half away from zero as dBASE does). False
// when the text is not a plain decimal of at most 18 digits; the caller then
// goes through a double.
bool ReformatDecimal(std::string_view text, int width, int decimals, char* out) {
  size_t i = 0, n = text.size();
  while (i < n && (text[i] == ' ' || text[i] == '\0')) ++i;
  while (n > i && (text[n - 1] == ' ' || text[n - 1] == '\0')) --n;
  if (i == n) return false;
  bool negative = false;
  if (text[i] == '-' || text[i] == '+') negative = text[i++] == '-';
  uint64_t m = 0;
  int digits = 0, scale = 0;
  bool point = false, any = false;
  for (; i < n; ++i) {
    char c = text[i];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return false;
    any = true;
    if (m == 0 && c == '0' && !point) continue;  // leading zeros
    if (++digits > 18) return false;
    m = m * 10 + static_cast<uint64_t>(c - '0');
    if (point) ++scale;
  }
  if (!any || decimals > 18) return false;
  static const uint64_t kPow10[19] = {1ull,
                                      10ull,
                                      100ull,
                                      1000ull,
                                      10000ull,
                                      100000ull,
                                      1000000ull,
                                      10000000ull,
                                      100000000ull,
                                      1000000000ull,
                                      10000000000ull,
                                      100000000000ull,
                                      1000000000000ull,
                                      10000000000000ull,
                                      100000000000000ull,
                                      1000000000000000ull,
                                      10000000000000000ull,
                                      100000000000000000ull,
                                      1000000000000000000ull};
  if (decimals >= scale) {
    int up = decimals - scale;
    if (digits + up > 18) return false;
    m *= kPow10[up];
  } else {
    uint64_t div = kPow10[scale - decimals];
    m = (m + div / 2) / div;
  }
  char buf[48];
  size_t len = 0;
  uint64_t whole = m / kPow10[decimals], frac = m % kPow10[decimals];
  char rev[24];
  size_t r = 0;
  do {
    rev[r++] = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole != 0);
  if (negative && m != 0) buf[len++] = '-';
  while (r > 0) buf[len++] = rev[--r];
  if (decimals > 0) {
    buf[len++] = '.';
    for (int k = decimals - 1; k >= 0; --k) {
      buf[len + static_cast<size_t>(k)] = static_cast<char>('0' + frac % 10);
      frac /= 10;
    }
    len += static_cast<size_t>(decimals);
  }
  if (len > static_cast<size_t>(width)) {
    FillShort(out, '*', static_cast<size_t>(width));
  } else {
    FillShort(out, ' ', static_cast<size_t>(width) - len);
    CopyShort(out + (width - len), buf, len);
  }
  return true;
}

}  // namespace

std::string_view Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

void FormatNumber(double value, int width, int decimals, char* out) {
  char buf[400];
  size_t n = NumberText(value, decimals, buf, sizeof buf);
  if (n == 0 || n > static_cast<size_t>(width)) {
    FillShort(out, '*', static_cast<size_t>(width));
    return;
  }
  size_t pad = static_cast<size_t>(width) - n;
  FillShort(out, ' ', pad);
  CopyShort(out + pad, buf, n);
}

bool ParseNumber(std::string_view text, double* value) {
  *value = 0;
  std::string_view t = Trim(text);
  if (t.empty()) return false;
  bool negative = false;
  if (t[0] == '+' || t[0] == '-') {
    negative = t[0] == '-';
    t.remove_prefix(1);
    while (!t.empty() && t[0] == ' ') t.remove_prefix(1);
  }
  // Only digits may start the number: the library parser would also take
  // words such as "Nancy" or "info" for not-a-number or infinity.
  if (t.empty() || !((t[0] >= '0' && t[0] <= '9') || t[0] == '.')) return false;
  double v = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::fixed);
  if (r.ec != std::errc() || r.ptr == t.data()) return false;
  *value = negative ? -v : v;
  return true;
}

void AssignText(const FieldInfo& field, uint8_t* record, std::string_view text) {
  char* p = At(field, record);
  size_t n = text.size() < field.length ? text.size() : field.length;
  CopyShort(p, text.data(), n);
  FillShort(p + n, ' ', field.length - n);
}

bool AssignNumber(const FieldInfo& field, uint8_t* record, double value) {
  char* p = At(field, record);
  if (IsNumberType(field.type)) {
    FormatNumber(value, field.length, field.decimals, p);
    return true;
  }
  if (!IsTextType(field.type)) return false;
  char buf[400];
  double whole = std::trunc(value);
  size_t n = NumberText(value, whole == value ? 0 : 6, buf, sizeof buf);
  if (whole != value) {  // drop trailing zeros of the fraction
    while (n > 0 && buf[n - 1] == '0') --n;
    if (n > 0 && buf[n - 1] == '.') --n;
  }
  if (n == 0 || n > field.length) {
    FillShort(p, '*', field.length);
  } else {
    AssignText(field, record, std::string_view(buf, n));
  }
  return true;
}

void ConvertField(const FieldInfo& target, uint8_t* to_record, const FieldInfo& source,
                  const uint8_t* from_record) {
  char* out = At(target, to_record);
  std::string_view in = View(source, from_record);
  if (target.type == source.type && target.length == source.length &&
      target.decimals == source.decimals) {
    CopyShort(out, in.data(), target.length);
    return;
  }
  const FieldType tt = target.type, st = source.type;
  auto blank = [&] { FillShort(out, ' ', target.length); };
  switch (tt) {
    case FieldType::kCharacter:
    case FieldType::kOther:
      if (IsNumberType(st)) {
        std::string_view num = Trim(in);
        if (num.size() > target.length) {
          FillShort(out, '*', target.length);
        } else {
          AssignText(target, to_record, num);
        }
        return;
      }
      AssignText(target, to_record, in);
      return;
    case FieldType::kNumber:
    case FieldType::kFloat: {
      if (!IsNumberType(st) && !IsTextType(st)) return blank();
      if (ReformatDecimal(in, target.length, target.decimals, out)) return;
      double v = 0;
      if (!ParseNumber(in, &v)) return blank();
      FormatNumber(v, target.length, target.decimals, out);
      return;
    }
    case FieldType::kDate:
      if (st == FieldType::kDate) return AssignText(target, to_record, in);
      if (IsTextType(st)) {
        std::string_view t = Trim(in);
        bool digits = t.size() == 8;
        for (char c : t) digits &= c >= '0' && c <= '9';
        if (digits) return AssignText(target, to_record, t);
      }
      return blank();
    case FieldType::kLogical:
      blank();
      if (st == FieldType::kLogical) {
        out[0] = in.empty() ? ' ' : in[0];
      } else if (IsTextType(st)) {
        std::string_view t = Trim(in);
        char c = t.empty() ? ' ' : t[0];
        if (c == 'T' || c == 't' || c == 'Y' || c == 'y') out[0] = 'T';
        if (c == 'F' || c == 'f' || c == 'N' || c == 'n') out[0] = 'F';
      }
      return;
    case FieldType::kMemo:
      return blank();  // memo targets are written by the caller
  }
}

}  // namespace morv::xbase

namespace morv::xbase {
namespace {

bool AllBlank(std::string_view s) {
  for (char c : s)
    if (!IsBlank(c)) return false;
  return true;
}

// A sign, digits and at most one point, nothing else: the whole text is the
// number the conversion reads.
bool IsPlainNumber(std::string_view t) {
  size_t i = 0;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) i = 1;
  bool point = false, digit = false;
  for (; i < t.size(); ++i) {
    if (t[i] == '.' && !point) {
      point = true;
    } else if (t[i] >= '0' && t[i] <= '9') {
      digit = true;
    } else {
      return false;
    }
  }
  return digit;
}

// Room for the digits before the point (and a sign) in N/F(length, decimals).
int WholeRoom(const FieldInfo& f) {
  return static_cast<int>(f.length) - (f.decimals > 0 ? f.decimals + 1 : 0);
}

}  // namespace

bool ConversionCanLoseValue(const FieldInfo& target, const FieldInfo& source) {
  const FieldType tt = target.type, st = source.type;
  if (target.letter() == source.letter() && target.length == source.length &&
      target.decimals == source.decimals)
    return false;
  if (tt == FieldType::kMemo) return false;
  if (st == FieldType::kMemo) return true;
  switch (tt) {
    // Text, and the texts of numbers, dates and logicals, into text of at
    // least their width.
    case FieldType::kCharacter:
    case FieldType::kOther:
      return source.length > target.length;
    case FieldType::kNumber:
    case FieldType::kFloat:
      // A stored number may use the whole width for digits before the point.
      if (IsNumberType(st))
        return target.decimals < source.decimals ||
               WholeRoom(target) < static_cast<int>(source.length);
      return true;
    case FieldType::kDate:
      return st != FieldType::kDate;
    case FieldType::kLogical:
      return st != FieldType::kLogical;
    case FieldType::kMemo:
      return false;
  }
  return true;
}

bool ConvertFieldKeeping(const FieldInfo& target, uint8_t* to_record, const FieldInfo& source,
                         const uint8_t* from_record) {
  ConvertField(target, to_record, source, from_record);
  const std::string_view in = View(source, from_record);
  const std::string_view out(At(target, to_record), target.length);
  const FieldType tt = target.type, st = source.type;
  if (target.letter() == source.letter() && target.length == source.length &&
      target.decimals == source.decimals)
    return true;
  if (AllBlank(in)) return true;  // blank stays blank in every conversion
  switch (tt) {
    case FieldType::kCharacter:
    case FieldType::kOther:
      if (IsNumberType(st)) return Trim(in).size() <= target.length;
      return in.size() <= target.length || AllBlank(in.substr(target.length));
    case FieldType::kNumber:
    case FieldType::kFloat:
      return (IsNumberType(st) || IsTextType(st)) && IsPlainNumber(Trim(in)) &&
             out.find('*') == std::string_view::npos;
    case FieldType::kDate:
      return st == FieldType::kDate || !AllBlank(out);
    case FieldType::kLogical:
      // "?" is dBASE's unknown logical, which the blank also means.
      return st == FieldType::kLogical || !AllBlank(out) || Trim(in) == "?";
    case FieldType::kMemo:
      return false;
  }
  return false;
}

bool ConversionKeepsValue(const FieldInfo& target, const FieldInfo& source,
                          const uint8_t* from_record) {
  uint8_t out[256];
  FieldInfo scratch = target;
  scratch.offset = 0;
  return ConvertFieldKeeping(scratch, out, source, from_record);
}

}  // namespace morv::xbase
