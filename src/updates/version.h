// The installed application version: the record, its text form, and the two
// readers (a dotted text from the host, the version resource of the
// application's executable).
#pragma once

#include <cstdint>
#include <string>

#include "platform/env.h"
#include "platform/status.h"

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

// Reads "2.45.0.300" (blanks around each part allowed); InvalidArgument,
// naming the text, for anything else.
[[nodiscard]] Status ParseVersionText(const std::string& text, TFileVersion* version);

// The file version of an executable's version resource; not OK when it has
// none or cannot be read, naming the path and the error.
[[nodiscard]] Status ReadExeVersion(platform::Env& env, const std::string& path,
                                    TFileVersion* version);

}  // namespace morv
