// What happens when the library is loaded and unloaded: the number and date
// conventions are fixed at load, before any export runs, and nothing else
// (no directory, registry or table access); the error text is released at
// unload.
#include "platform/library_entry.h"

#include <string>

#include "common/call_error.h"
#include "common/format_settings.h"

namespace morv::platform {

void OnLibraryLoad() { FixLibraryFormatSettings(); }

void OnLibraryUnload() { std::string().swap(CallErrorText()); }

}  // namespace morv::platform
