// What happens when the library is loaded and unloaded: nothing at load (no
// directory, registry or table access; the number and date texts need no
// conventions fixed, since every conversion of the library is locale-free:
// std::to_chars, std::from_chars and its own); the error text is released
// at unload.
#include "platform/library_entry.h"

#include <string>

#include "common/call_error.h"

namespace morv::platform {

void OnLibraryLoad() {}

void OnLibraryUnload() { std::string().swap(CallErrorText()); }

}  // namespace morv::platform
