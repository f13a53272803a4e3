// What happens when the library is loaded and unloaded: nothing. No
// directory, registry or table access at load; the number and date texts
// need no conventions fixed, since every conversion of the library is
// locale-free (std::to_chars, std::from_chars and its own); and nothing of
// a call outlives it, so there is nothing to release at unload.
#include "platform/library_entry.h"

namespace morv::platform {

void OnLibraryLoad() {}

void OnLibraryUnload() {}

}  // namespace morv::platform
