// Whole-file writes that a kill, a full disk or a power failure cannot leave
// half done: the bytes go to a temporary file beside the target, which is
// flushed to the disk and then renamed over the target in one step. At every
// moment the target is either what it was or the whole new file; a failure
// removes the temporary file and leaves the target as it was.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/env.h"

namespace morv {

// The temporary name used beside `path` (same folder: the rename stays on
// one volume).
std::string TemporaryNameFor(const std::string& path);

// Copies `from` over `to` through TemporaryNameFor(to); the copy reaches the
// disk before it takes the target's place.
Status CopyFileWhole(platform::Env& env, const std::string& from, const std::string& to);

// True when both files can be read and hold the same bytes (read a block at
// a time).
bool SameFileContent(platform::Env& env, const std::string& a, const std::string& b);

// Writes `bytes` as the whole content of `path` the same way.
Status WriteFileWhole(platform::Env& env, const std::string& path, std::string_view bytes);
// The same for a file only the library writes: the temporary file is opened
// only as a regular file (a link planted at its name is not followed).
Status WriteRegularFileWhole(platform::Env& env, const std::string& path, std::string_view bytes);

// Removes a file and makes the removal durable (a flush of its folder);
// OK when it is missing already.
Status RemoveFileDurably(platform::Env& env, const std::string& path);

// The folder that holds `path` ("C:\A\b.txt" -> "C:\A\").
std::string FolderOf(const std::string& path);

// The whole content of a small file; Corrupt when it is larger than `limit`.
Status ReadSmallFile(platform::Env& env, const std::string& path, size_t limit, std::string* bytes);
// The same for a file that must be a regular file (no FIFO, device, link).
Status ReadSmallRegularFile(platform::Env& env, const std::string& path, size_t limit,
                            std::string* bytes);

}  // namespace morv
