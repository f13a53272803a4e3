// The installed application version: the record, its text form, and the two
// readers (a dotted text from the host, the version resource of the
// application's executable).
#pragma once

#include <cstdint>
#include <string>

#include "platform/env.h"

namespace morv {

struct TFileVersion {
  uint16_t Major = 0;
  uint16_t Minor = 0;
  uint16_t Release = 0;
  uint16_t Build = 0;
  // "2.45.0.300"
  std::string ToText() const;
  friend bool operator==(const TFileVersion&, const TFileVersion&) = default;
};

// Reads "2.45.0.300" (blanks around each part allowed); false for anything
// else, with the text in CallErrorCause.
bool ParseVersionText(const std::string& text, TFileVersion* version);

// The file version of an executable's version resource; false when it has
// none or cannot be read, with the path and error in CallErrorCause.
bool ReadExeVersion(platform::Env& env, const std::string& path, TFileVersion* version);

}  // namespace morv
