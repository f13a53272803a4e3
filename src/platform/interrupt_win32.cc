// Interruptions on Windows: a console control handler, which the system
// runs on a thread of its own for Ctrl-C, Ctrl-Break and the closing of
// the console window (Wine turns SIGINT into Ctrl-C too). It reports and
// ends the process with TerminateProcess: ExitProcess would run the DLLs'
// unload code while the export's thread, stopped anywhere, may hold the
// heap's lock.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <mutex>
#include <utility>

#include "platform/interrupt.h"

namespace morv::platform {
namespace {

struct Catcher {
  std::mutex mutex;
  bool caught = false;
  std::function<void()> report;
};

Catcher& TheCatcher() {
  static Catcher* c = new Catcher;
  return *c;
}

BOOL WINAPI OnControl(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT) return FALSE;
  Catcher& c = TheCatcher();
  std::lock_guard<std::mutex> guard(c.mutex);
  if (!c.caught) return FALSE;
  c.report();
  TerminateProcess(GetCurrentProcess(), kInterruptedExitCode);
  return TRUE;
}

}  // namespace

Status CatchInterrupts(std::function<void()> report) {
  Catcher& c = TheCatcher();
  std::lock_guard<std::mutex> guard(c.mutex);
  if (c.caught) return Status::InvalidArgument("interrupts", "caught already");
  if (!SetConsoleCtrlHandler(OnControl, TRUE))
    return Status::IoError("interrupts", "SetConsoleCtrlHandler failed (error " +
                                             std::to_string(GetLastError()) + ")");
  c.report = std::move(report);
  c.caught = true;
  return Status::OK();
}

void ReleaseInterrupts() {
  Catcher& c = TheCatcher();
  SetConsoleCtrlHandler(OnControl, FALSE);
  std::lock_guard<std::mutex> guard(c.mutex);
  c.caught = false;
}

}  // namespace morv::platform
