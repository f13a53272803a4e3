// A file's fingerprint: its size and a 64-bit hash of its bytes (XXH3), read
// a block at a time. Cheap next to the copies an update makes of the same
// file, and enough to tell a table as an update left it from one changed
// since (a record added, edited or removed).
#pragma once

#include <cstdint>
#include <string>

#include "platform/env.h"

namespace morv {

struct Fingerprint {
  uint64_t size = 0;
  uint64_t hash = 0;
};

// NotFound when there is no file.
Status FingerprintFile(platform::Env& env, const std::string& path, Fingerprint* out);

}  // namespace morv
