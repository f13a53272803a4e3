// A file's name as the file system stores it. Both systems find a file
// whatever the letter case of the name asked for ("BCCLAIM.MDX" opens
// "bcclaim.mdx"), but a file made anew takes the case it is given: a
// rewrite that puts a new file in place of an old one asks for the stored
// name first, so the file keeps the name it had.
#pragma once

#include <string>

#include "platform/env.h"

namespace morv::platform {

// *stored := path with its last component spelled as stored (an exact
// match first, else one that differs in ASCII letter case only), or path as
// given when no such file is there or the Env cannot list folders
// (Unsupported). The listing's error when the folder cannot be listed.
Status StoredName(Env& env, const std::string& path, std::string* stored);

}  // namespace morv::platform
