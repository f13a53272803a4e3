// DllMain of morv.dll: runs the library's load and unload hooks when a
// process attaches and detaches. Linked only into the DLL.
#include <windows.h>

#include "platform/library_entry.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    morv::platform::OnLibraryLoad();
  } else if (reason == DLL_PROCESS_DETACH) {
    morv::platform::OnLibraryUnload();
  }
  return TRUE;
}
