// Number texts of the charge dump, built on std::to_chars / std::from_chars,
// which never consult the locale.
#include "maintenance/charge_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace morv {

std::string FormatCharge(double value) {
  if (value == 0) return "0";
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";

  // Rounded to 15 significant digits: "-d.dddddddddddddde+XXX".
  char buf[64];
  const auto result =
      std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
  const std::string_view text(buf, static_cast<size_t>(result.ptr - buf));
  const bool negative = text.front() == '-';
  const size_t e_pos = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e_pos)) {
    if (c >= '0' && c <= '9') digits += c;
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int exponent = std::atoi(std::string(text.substr(e_pos + 1)).c_str());

  std::string out = negative ? "-" : "";
  if (exponent >= 15 || exponent < -5) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1, std::string::npos);
    }
    out += 'E';
    out += std::to_string(exponent);
  } else if (exponent >= 0) {
    const size_t whole = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= whole) {
      out += digits;
      out.append(whole - digits.size(), '0');
    } else {
      out.append(digits, 0, whole);
      out += '.';
      out.append(digits, whole, std::string::npos);
    }
  } else {
    out += "0.";
    out.append(static_cast<size_t>(-exponent - 1), '0');
    out += digits;
  }
  return out;
}

std::string_view TrimControls(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
  return text.substr(begin, end - begin);
}

namespace {

// sign, whole digits (leading zeros dropped), fraction digits of a plain
// number; false when the text is not one.
bool SplitNumber(std::string_view t, bool* negative, std::string* whole, std::string* fraction) {
  *negative = false;
  whole->clear();
  fraction->clear();
  size_t i = 0;
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
    *negative = t[0] == '-';
    i = 1;
  }
  bool point = false, digit = false;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      digit = true;
      if (point) {
        *fraction += c;
      } else if (!whole->empty() || c != '0') {
        *whole += c;
      }
    } else {
      return false;
    }
  }
  return digit;
}

}  // namespace

Status ParseChargeLine(std::string_view line, const ChargeFields& fields, bool first,
                       ChargeLine* out) {
  auto fail = [](const std::string& text) { return Status::Corrupt(text); };
  if (first && line.substr(0, 3) == "\xEF\xBB\xBF")
    return fail("it begins with a UTF-8 byte-order mark; the dump must be plain text");
  if (first && (line.substr(0, 2) == "\xFF\xFE" || line.substr(0, 2) == "\xFE\xFF"))
    return fail("it begins with a UTF-16 byte-order mark; the dump must be plain text");
  if (line.find('\0') != std::string_view::npos)
    return fail("it holds a NUL character (UTF-16 text?); the dump must be plain text");
  if (line.empty()) return fail("it is empty");
  if (line.size() <= fields.code_width || line[fields.code_width] != '|')
    return fail("it is not a code of " + std::to_string(fields.code_width) +
                " characters followed by \"|\"");
  const std::string_view code = line.substr(0, fields.code_width);
  for (char c : code)
    if (static_cast<unsigned char>(c) < 32) return fail("the code holds a control character");
  const std::string_view charge = line.substr(fields.code_width + 1);
  if (!SplitNumber(charge, &out->negative, &out->whole, &out->fraction))
    return fail("the charge \"" + std::string(charge.substr(0, 40)) +
                "\" is not a number of digits with an optional sign and one \".\"");
  while (!out->fraction.empty() && out->fraction.back() == '0') out->fraction.pop_back();
  out->code = std::string(code);
  return Status::OK();
}

Status StoredCharge(const ChargeLine& line, const ChargeFields& fields, std::string* stored) {
  const size_t decimals = static_cast<size_t>(std::max(fields.charge_decimals, 0));
  std::string text = (line.negative && !line.zero() ? "-" : "") +
                     (line.whole.empty() ? std::string("0") : line.whole);
  std::string shown = text + (line.fraction.empty() ? "" : "." + line.fraction);
  const std::string field = "REV_CHGS (" + std::to_string(fields.charge_width) + "," +
                            std::to_string(fields.charge_decimals) + ")";
  if (line.fraction.size() > decimals)
    return Status::InvalidArgument("the charge " + shown + " has more decimals than " + field +
                                   " holds; it would be rounded");
  if (decimals > 0) text += "." + line.fraction + std::string(decimals - line.fraction.size(), '0');
  if (text.size() > fields.charge_width)
    return Status::InvalidArgument("the charge " + shown + " does not fit " + field);
  *stored = std::string(fields.charge_width - text.size(), ' ') + text;
  return Status::OK();
}

std::string ChargeTextOfField(std::string_view field_text) {
  bool negative = false;
  std::string whole, fraction;
  if (!SplitNumber(TrimControls(field_text), &negative, &whole, &fraction)) return std::string();
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (whole.empty()) whole = "0";
  std::string text = (negative && (whole != "0" || !fraction.empty()) ? "-" : "") + whole;
  if (!fraction.empty()) text += "." + fraction;
  return text;
}

}  // namespace morv
