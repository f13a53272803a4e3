// The person's interruption of a tool while an export runs: Ctrl-C or a
// SIGTERM (posix: SIGINT, SIGTERM; Windows: the console's Ctrl-C,
// Ctrl-Break and close events). The export cannot be stopped safely from
// outside, and needs not be: the library's journal is what the next call
// goes by. So a tool only says what that call will do, and ends.
//
// While interruptions are caught, the first one runs `report` once on a
// thread of its own (never inside a signal handler, so it may read files
// and allocate), while the export goes on; then the process ends at once
// with kInterruptedExitCode, as a kill would end it (no destructors, no
// exit handlers, no library unload code). One catcher at a time. On posix
// a signal the process was started with ignored stays ignored.
#pragma once

#include <functional>

#include "platform/status.h"

namespace morv::platform {

// 128 + SIGINT, as shells report a program ended by Ctrl-C.
inline constexpr int kInterruptedExitCode = 130;

// InvalidArgument while interruptions are caught already.
[[nodiscard]] Status CatchInterrupts(std::function<void()> report);
// Gives interruptions back to what handled them before (the default: they
// end the process). Waits for a report under way, which ends the process.
void ReleaseInterrupts();

}  // namespace morv::platform
