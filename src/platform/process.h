// Child processes and an abrupt end of this one, for the tools and tests that
// run the library in another process (the kill and two-process tests): start
// a program, wait for it, and end the current process at once, as a kill
// from outside would (no destructors, no flushing of buffers of ours).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/status.h"

namespace morv::platform {

class ChildProcess {
 public:
  // A child not waited for is left running.
  virtual ~ChildProcess() = default;
  // Waits for the child to end; *exit_code is its exit code (posix: 128 +
  // the signal's number for a child ended by a signal).
  virtual Status Wait(int* exit_code) = 0;
};

// Starts `argv[0]` (a path) with the arguments argv[1..], inheriting the
// environment and the standard handles.
Status StartProcess(const std::vector<std::string>& argv, std::unique_ptr<ChildProcess>* child);

// The exit code this process shows when it ends through KillThisProcess.
inline constexpr int kKilledExitCode = 137;

// Ends this process at once: SIGKILL to itself (posix), TerminateProcess
// with kKilledExitCode (win32). Files it holds open are closed by the
// operating system; nothing else runs.
[[noreturn]] void KillThisProcess();

}  // namespace morv::platform
