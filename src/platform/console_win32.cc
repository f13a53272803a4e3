#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/console.h"

namespace morv::platform {

// A console handle answers GetConsoleMode; a file or a pipe does not.
bool StandardOutputIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

}  // namespace morv::platform
