// Scratch folders below MORV_TEST_TMP, which ctest sets for every test, and
// the tree helpers to empty and make them, all through the platform Env.
// Paths are Windows-style ("\" separators, folders ending in "\"), which both
// Env implementations accept; the helpers also take folders without the
// trailing "\".
#pragma once

#include <string>

#include "platform/env.h"
#include "platform/status.h"

namespace morv::testing {

// MORV_TEST_TMP ("testtmp" when unset) with "\" separators, ending in "\".
std::string TestTmpRoot();

// A posix absolute path ("\work\...") with Wine's drive "Z:" in front, for
// code that wants a drive-qualified root; the posix Env takes any drive
// letter for the root, so the same text serves the native build.
std::string WithDriveLetter(const std::string& path);

// Removes a folder with everything below it, read-only files included.
// Best effort: what cannot be removed is left, and a missing folder is fine.
void RemoveTree(platform::Env& env, const std::string& folder);

// Creates every missing folder of the path (the last part is a folder too).
Status MakeFolders(platform::Env& env, const std::string& path);

// TestTmpRoot() + area\name\, emptied of an earlier run and created. A
// failure to create it is reported to the running test.
std::string ScratchFolder(platform::Env& env, const std::string& area, const std::string& name);

// "<suite>.<test>" of the running GoogleTest test, usable as a folder name.
std::string CurrentTestName();

}  // namespace morv::testing
