#include <cstdlib>

#include "platform/temp_dir.h"

namespace morv::platform {

Status TempDirectory(std::string* path) {
  const char* dir = std::getenv("TMPDIR");
  *path = dir != nullptr && dir[0] == '/' ? dir : "/tmp";
  if (path->back() != '/') *path += '/';
  return Status::OK();
}

const char* TempDirectoryVariables() { return "TMPDIR"; }

}  // namespace morv::platform
