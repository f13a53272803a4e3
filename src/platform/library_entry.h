// The load and unload hooks of the shared library (morv.dll, libmorv.so).
// The platform's entry code (DllMain at process attach and detach on
// Windows; ELF constructors and destructors elsewhere) calls these; the
// library that is loaded defines them. Programs that link the code
// statically never run them.
#pragma once

namespace morv::platform {

void OnLibraryLoad();
void OnLibraryUnload();

}  // namespace morv::platform
