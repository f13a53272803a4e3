// Dynamic library loading through the Windows loader.
#include <windows.h>

#include "platform/dynlib.h"

namespace morv::platform {

namespace {

class Win32Library : public DynamicLibrary {
 public:
  explicit Win32Library(HMODULE module) : module_(module) {}
  // Gives back the one reference LoadLibraryA took; when the last goes, the DLL is unmapped and
  // addresses from FindSymbol dangle.
  ~Win32Library() override { FreeLibrary(module_); }

  Status FindSymbol(const std::string& name, void** address) override {
    FARPROC proc = GetProcAddress(module_, name.c_str());
    // On failure *address keeps its old value.
    if (proc == nullptr) {
      return Status::NotFound(name,
                              "no such export (error " + std::to_string(GetLastError()) + ")");
    }
    *address = reinterpret_cast<void*>(proc);
    return Status::OK();
  }

 private:
  HMODULE module_;
};

}  // namespace

Status LoadDynamicLibrary(const std::string& path, std::unique_ptr<DynamicLibrary>* library) {
  HMODULE module = LoadLibraryA(path.c_str());
  // Every load failure becomes NotFound, so only the number tells causes apart: 126 for a missing
  // DLL or dependency, 193 for a 64-bit DLL in a 32-bit process.
  if (module == nullptr) {
    return Status::NotFound(path,
                            "cannot load library (error " + std::to_string(GetLastError()) + ")");
  }
  *library = std::make_unique<Win32Library>(module);
  return Status::OK();
}

std::string SharedLibraryFileName(const std::string& base) { return base + ".dll"; }

}  // namespace morv::platform
