// Letter case of ASCII text. Names in these files (tables, fields, tags,
// paths, registry keys) compare without regard to case in ASCII only: a
// byte above 127 is a character of the table's code page and keeps its
// case, whatever the C library's locale says.
#pragma once

#include <string>
#include <string_view>

namespace morv::platform {

inline char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
inline char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string AsciiUppercase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

inline std::string AsciiLowercase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

inline bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

inline bool ContainsIgnoreCase(std::string_view hay, std::string_view needle) {
  if (needle.size() > hay.size()) return false;
  for (size_t at = 0; at + needle.size() <= hay.size(); ++at) {
    if (EqualsIgnoreCase(hay.substr(at, needle.size()), needle)) return true;
  }
  return false;
}

}  // namespace morv::platform
