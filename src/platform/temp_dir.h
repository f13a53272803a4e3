// The folder for this user's temporary files, for tools that need a scratch
// folder of their own.
#pragma once

#include <string>

#include "platform/status.h"

namespace morv::platform {

// The temporary folder (TMPDIR or /tmp natively, GetTempPathA on Windows),
// ending in a separator. NotFound when the system names none.
Status TempDirectory(std::string* path);

// The environment variables TempDirectory reads, for help texts: "TMPDIR"
// natively, "TMP, TEMP" on Windows.
const char* TempDirectoryVariables();

}  // namespace morv::platform
