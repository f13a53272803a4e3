// Load and unload hooks of libmorv.so, run by the dynamic loader. Linked only
// into the shared library.
#include "platform/library_entry.h"

namespace {

__attribute__((constructor)) void MorvLibraryLoaded() { morv::platform::OnLibraryLoad(); }
__attribute__((destructor)) void MorvLibraryUnloaded() { morv::platform::OnLibraryUnload(); }

}  // namespace
