// Interruptions on posix: SIGINT and SIGTERM write a byte to a pipe (the
// one thing a signal handler may safely do); a watching thread reads it,
// reports and ends the process with _exit. The handlers restart the calls
// they interrupt (SA_RESTART), so the export's file operations never see
// EINTR. A signal the process was started with ignored stays ignored (a
// shell ignores SIGINT for the programs it runs in the background, so
// that a Ctrl-C meant for the foreground does not end them).
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <mutex>
#include <thread>
#include <utility>

#include "platform/interrupt.h"

namespace morv::platform {
namespace {

constexpr char kInterrupted = 'i';
constexpr char kReleased = 'r';
constexpr int kSignals[] = {SIGINT, SIGTERM};

struct Catcher {
  std::mutex mutex;
  int pipe[2] = {-1, -1};
  struct sigaction before[2];
  bool installed[2] = {false, false};
  std::thread watcher;
  std::function<void()> report;
};

Catcher& TheCatcher() {
  static Catcher* c = new Catcher;
  return *c;
}

void OnSignal(int) {
  const int saved = errno;
  const char c = kInterrupted;
  ssize_t r = write(TheCatcher().pipe[1], &c, 1);
  (void)r;
  errno = saved;
}

void Watch() {
  Catcher& c = TheCatcher();
  char got = 0;
  while (read(c.pipe[0], &got, 1) < 0 && errno == EINTR) {
  }
  if (got != kInterrupted) return;
  c.report();
  _exit(kInterruptedExitCode);
}

}  // namespace

Status CatchInterrupts(std::function<void()> report) {
  Catcher& c = TheCatcher();
  std::lock_guard<std::mutex> guard(c.mutex);
  if (c.watcher.joinable()) return Status::InvalidArgument("interrupts", "caught already");
  if (pipe2(c.pipe, O_CLOEXEC) != 0) return Status::IoError("interrupts", strerror(errno));
  c.report = std::move(report);
  c.watcher = std::thread(Watch);
  struct sigaction on = {};
  on.sa_handler = OnSignal;
  on.sa_flags = SA_RESTART;
  sigemptyset(&on.sa_mask);
  for (int i = 0; i < 2; ++i) {
    c.installed[i] =
        sigaction(kSignals[i], nullptr, &c.before[i]) == 0 &&
        ((c.before[i].sa_flags & SA_SIGINFO) != 0 || c.before[i].sa_handler != SIG_IGN);
    if (c.installed[i]) c.installed[i] = sigaction(kSignals[i], &on, nullptr) == 0;
  }
  return Status::OK();
}

void ReleaseInterrupts() {
  Catcher& c = TheCatcher();
  std::lock_guard<std::mutex> guard(c.mutex);
  if (!c.watcher.joinable()) return;
  for (int i = 0; i < 2; ++i)
    if (c.installed[i]) sigaction(kSignals[i], &c.before[i], nullptr);
  const char r = kReleased;
  ssize_t w = write(c.pipe[1], &r, 1);
  (void)w;
  c.watcher.join();
  close(c.pipe[0]);
  close(c.pipe[1]);
  c.pipe[0] = c.pipe[1] = -1;
}

}  // namespace morv::platform
