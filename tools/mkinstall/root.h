// The folder an installation is written to, checked before anything is
// written: an installation spreads server\, local\ and two files over its
// root, so a drive's top folder or a folder already in use would be
// littered, and an earlier installation left below would mix with the new
// one (its backups, journal and added tables stay behind and a later
// update call would find them).
#pragma once

#include <string>

#include "platform/env.h"
#include "platform/status.h"

namespace morv::mkinstall {

// The files mkinstall writes beside server\ and local\.
inline constexpr const char* kRegFileName = "registry.reg";
inline constexpr const char* kWineRegFileName = "wine-reg.sh";

// Whether an absolute Windows-form path names the top folder of a drive or
// a share ("Z:\", "C:", "/", "\", "\\srv\share\"), "." and ".." taken
// into account ("Z:\tmp\..").
bool IsTopFolder(const std::string& root);

enum class RootState { kNew, kEmpty, kReplaced };

// Makes `root` ready for a new installation. Refused (InvalidArgument): a
// top folder, a file, and a folder that holds anything unless `replace`.
// With `replace`, an installation mkinstall wrote there before (its
// registry.reg beside server\ or local\) is removed first; server\ or
// local\ of anything else is never removed, and refused; other entries
// stay as they are.
Status PrepareRoot(platform::Env& env, const std::string& root, bool replace, RootState* state);

}  // namespace morv::mkinstall
