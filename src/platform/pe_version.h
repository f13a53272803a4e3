// Reads the fixed part of a PE executable's version resource
// (VS_FIXEDFILEINFO of the RT_VERSION resource) without any OS call, so the
// posix Env can answer ReadFileVersion and both builds can test the parser.
//
// Every offset and size taken from the file is checked against the file's
// size before it is used: a damaged or hostile file gives Corrupt, never an
// out-of-range read. Results:
//   OK         the version was read
//   NotFound   a valid PE without a resource table, without an RT_VERSION
//              resource, or whose VS_VERSIONINFO carries no fixed part
//   Corrupt    not a PE file, or a structure that runs off the file or
//              contradicts its format
//   other      a read of the file failed (passed up unchanged)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/env.h"

namespace morv::platform {

// `path` only names the file in messages.
Status ReadPeFileVersion(File& file, const std::string& path, FixedFileVersion* version);

// The same over bytes in memory (tests; callers that hold the image).
Status ParsePeFileVersion(const uint8_t* data, size_t size, const std::string& name,
                          FixedFileVersion* version);

}  // namespace morv::platform
