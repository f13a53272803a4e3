// CallErrorText: the one error text of the exported call in progress. Emptied
// when an export starts, set (replaced, never appended to) by the operation
// that fails, copied into the host's MORV_ERR when the call fails. The host
// calls one export at a time from one thread, so one process-wide text is
// enough.
#pragma once

#include <string>

#include "platform/status.h"

namespace morv {

std::string& CallErrorText();

// What lies behind CallErrorText when the failing step knows it: the path
// and the platform's or the engine's error. Never shown to the host (MORV_ERR
// keeps its fixed texts); kept for the run's log and progress report.
// Emptied with CallErrorText when an export starts.
std::string& CallErrorCause();

// Keeps why a step failed as the call's cause and returns false: what the
// step did, naming its paths ("copying A to B"), and the Status it met.
bool FailCause(const std::string& step, const Status& status);
bool FailCause(const std::string& why);

// Sets CallErrorText and returns false, for "fail with" steps.
inline bool FailWith(const std::string& message) {
  CallErrorText() = message;
  return false;
}

}  // namespace morv
