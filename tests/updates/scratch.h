// The scratch folder and byte snapshots of directory trees for the update
// tests, all through an Env.
#pragma once

#include <map>
#include <string>

#include "platform/env.h"
#include "scratch_folder.h"

namespace morv::testing {

// A fresh, empty scratch folder for `name` ("\"-separated, ending in "\").
std::string ScratchDirectory(platform::Env& env, const std::string& name);

// Every file below a directory: relative path (lower case) -> bytes.
using Snapshot = std::map<std::string, std::string>;
Snapshot TakeSnapshot(platform::Env& env, const std::string& directory);
// Writes every file of a snapshot below a directory, creating folders.
void WriteSnapshot(platform::Env& env, const std::string& directory, const Snapshot& snapshot);

}  // namespace morv::testing
