// Child processes through posix_spawn and waitpid; the abrupt end is
// SIGKILL sent to ourselves.
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/process.h"

extern char** environ;

namespace morv::platform {
namespace {

class PosixChild : public ChildProcess {
 public:
  explicit PosixChild(pid_t pid) : pid_(pid) {}
  Status Wait(int* exit_code) override {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0) {
      if (errno != EINTR) return Status::IoError("waitpid", strerror(errno));
    }
    if (WIFEXITED(status)) {
      *exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      *exit_code = 128 + WTERMSIG(status);
    } else {
      *exit_code = -1;
    }
    return Status::OK();
  }

 private:
  pid_t pid_;
};

}  // namespace

Status StartProcess(const std::vector<std::string>& argv, std::unique_ptr<ChildProcess>* child) {
  if (argv.empty()) return Status::InvalidArgument("StartProcess", "no program");
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0].c_str(), nullptr, nullptr, args.data(), environ);
  if (rc != 0) return Status::IoError(argv[0], strerror(rc));
  *child = std::make_unique<PosixChild>(pid);
  return Status::OK();
}

void KillThisProcess() {
  kill(getpid(), SIGKILL);
  std::_Exit(kKilledExitCode);  // not reached
}

}  // namespace morv::platform
