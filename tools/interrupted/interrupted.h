// What a runner of the exports (morvhost, morvrun) says when the person
// interrupts it while an export runs (platform/interrupt.h), before it ends
// with status 130: what the next call will do. The runner does nothing
// else: the library's state is what its journal says, and the next call
// goes by that.
#pragma once

#include <ostream>
#include <string>

#include "common/directories.h"
#include "platform/env.h"

namespace morv::tools {

// The line for an interrupted export (no line end): for the update, from
// the journal the next call will find (read with the library's reader),
// "interrupted: the next call will roll back update 0167 and go on", or
// that there is nothing to roll back, or that the journal cannot be read;
// for the other exports that the next call does their work again.
std::string InterruptedCallText(platform::Env& env, const Directories& dirs,
                                const std::string& export_name);

// While it lives, an interruption prints InterruptedCallText (on a line of
// its own) to `out` and ends the process with status 130. The directories
// are read when it is made.
class InterruptReport {
 public:
  InterruptReport(platform::Env& env, const std::string& export_name, std::ostream& out);
  ~InterruptReport();
  InterruptReport(const InterruptReport&) = delete;
  InterruptReport& operator=(const InterruptReport&) = delete;

 private:
  bool caught_ = false;
};

}  // namespace morv::tools
