#include <windows.h>

#include "platform/temp_dir.h"

namespace morv::platform {

Status TempDirectory(std::string* path) {
  char buf[MAX_PATH + 1];
  const DWORD n = GetTempPathA(sizeof buf, buf);
  if (n == 0 || n > MAX_PATH) {
    return Status::NotFound("temporary folder",
                            "GetTempPathA failed (error " + std::to_string(GetLastError()) + ")");
  }
  path->assign(buf, n);
  return Status::OK();
}

// GetTempPathA's own order.
const char* TempDirectoryVariables() { return "TMP, TEMP"; }

}  // namespace morv::platform
