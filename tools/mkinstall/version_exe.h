// The application's executable as far as an installation's version goes: a
// small valid 32-bit PE image with no code, whose only content is a version
// resource (VS_VERSIONINFO) carrying the installed version as file and
// product version, so the library finds the version the way a real
// installation gives it, through the version resource of TAVIK32.EXE.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/status.h"
#include "updates/version.h"

namespace morv::mkinstall {

// The image's bytes: DOS header, PE32 headers, one ".rsrc" section holding
// RT_VERSION / 1 / language 0x0409 with the fixed file information, a
// StringFileInfo block (040904E4: FileDescription, FileVersion,
// ProductName, ProductVersion) and the VarFileInfo translation.
std::vector<uint8_t> VersionedExeImage(const TFileVersion& version);

// Writes the image for a dotted version text to path (replacing a file
// there); InvalidArgument when the text is not a version.
Status WriteVersionedExe(platform::Env& env, const std::string& path,
                         const std::string& version_text);

}  // namespace morv::mkinstall
