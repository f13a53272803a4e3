// Loading a shared library and finding its exported functions, as a host
// program does (LoadLibraryA / GetProcAddress on Windows, dlopen / dlsym
// elsewhere). Used by the host runner, so that both builds drive the library
// through the same path the installer uses.
#pragma once

#include <memory>
#include <string>

#include "platform/status.h"

namespace morv::platform {

class DynamicLibrary {
 public:
  // Unloads the library.
  virtual ~DynamicLibrary() = default;
  // The address of the exported symbol `name` (undecorated, exact case);
  // NotFound when the library has none.
  virtual Status FindSymbol(const std::string& name, void** address) = 0;
};

// Loads a library by path. A bare file name is searched as the system
// searches (Windows: the program's directory first; elsewhere the program's
// run path and the loader's path). NotFound (with the system's reason) when
// it cannot be loaded.
Status LoadDynamicLibrary(const std::string& path, std::unique_ptr<DynamicLibrary>* library);

// The file name of a shared library on this system: "morv" gives
// "morv.dll" on Windows and "libmorv.so" elsewhere.
std::string SharedLibraryFileName(const std::string& base);

}  // namespace morv::platform
