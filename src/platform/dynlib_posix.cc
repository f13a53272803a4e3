// Dynamic library loading through the ELF loader. Paths are used as given
// (the host runner passes native paths to its library).
#include <dlfcn.h>

#include "platform/dynlib.h"

namespace morv::platform {

namespace {

std::string LastError() {
  const char* e = dlerror();
  return e ? e : "unknown error";
}

class PosixLibrary : public DynamicLibrary {
 public:
  explicit PosixLibrary(void* handle) : handle_(handle) {}
  ~PosixLibrary() override { dlclose(handle_); }

  Status FindSymbol(const std::string& name, void** address) override {
    dlerror();
    void* sym = dlsym(handle_, name.c_str());
    if (sym == nullptr) return Status::NotFound(name, "no such export: " + LastError());
    *address = sym;
    return Status::OK();
  }

 private:
  void* handle_;
};

}  // namespace

Status LoadDynamicLibrary(const std::string& path, std::unique_ptr<DynamicLibrary>* library) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return Status::NotFound(path, "cannot load library: " + LastError());
  *library = std::make_unique<PosixLibrary>(handle);
  return Status::OK();
}

std::string SharedLibraryFileName(const std::string& base) { return "lib" + base + ".so"; }

}  // namespace morv::platform
