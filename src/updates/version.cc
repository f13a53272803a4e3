// The installed application version: the dotted text the host passes and the
// file version of the executable's version resource. The caller has the one
// message for both; why a reader failed is the Status it returns.
#include "updates/version.h"

#include <charconv>
#include <string_view>

#include "common/failure.h"

namespace morv {

namespace {

std::string_view TrimControls(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) s.remove_suffix(1);
  return s;
}

// A decimal integer with an optional sign, blanks around it allowed, within
// 0 .. 65535 ("-0" is 0).
bool ParsePart(std::string_view text, uint16_t* value) {
  std::string_view s = TrimControls(text);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  uint32_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint32_t>(c - '0');
    if (v > 65535) return false;
  }
  if (negative && v != 0) return false;
  *value = static_cast<uint16_t>(v);
  return true;
}

Status NotAVersion(const std::string& text) {
  return Status::InvalidArgument("the installed version \"" + text +
                                 "\" is not four numbers from 0 to 65535 separated by dots");
}

}  // namespace

std::string TFileVersion::ToText() const {
  char buf[24];
  char* p = buf;
  char* end = buf + sizeof(buf);
  for (uint16_t part : {Major, Minor, Release, Build}) {
    if (p != buf) *p++ = '.';
    p = std::to_chars(p, end, part).ptr;
  }
  return std::string(buf, p);
}

Status ParseVersionText(const std::string& text, TFileVersion* version) {
  std::string_view rest = TrimControls(text);
  uint16_t parts[4];
  for (int i = 0; i < 3; ++i) {
    size_t dot = rest.find('.');
    if (dot == std::string_view::npos || !ParsePart(rest.substr(0, dot), &parts[i]))
      return NotAVersion(text);
    rest.remove_prefix(dot + 1);
  }
  if (!ParsePart(rest, &parts[3])) return NotAVersion(text);
  *version = TFileVersion{parts[0], parts[1], parts[2], parts[3]};
  return Status::OK();
}

Status ReadExeVersion(platform::Env& env, const std::string& path, TFileVersion* version) {
  platform::FixedFileVersion fixed;
  Status s = env.ReadFileVersion(path, &fixed);
  if (!s.ok()) return StepFailed("reading the version resource of " + path, s);
  *version = TFileVersion{static_cast<uint16_t>(fixed.file_version_ms >> 16),
                          static_cast<uint16_t>(fixed.file_version_ms & 0xFFFF),
                          static_cast<uint16_t>(fixed.file_version_ls >> 16),
                          static_cast<uint16_t>(fixed.file_version_ls & 0xFFFF)};
  return Status::OK();
}

}  // namespace morv
