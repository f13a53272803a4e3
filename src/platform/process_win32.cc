// Child processes through CreateProcessA; the abrupt end is TerminateProcess
// of ourselves.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cstdlib>

#include "platform/process.h"

namespace morv::platform {
namespace {

class Win32Child : public ChildProcess {
 public:
  explicit Win32Child(HANDLE process) : process_(process) {}
  ~Win32Child() override { CloseHandle(process_); }
  Status Wait(int* exit_code) override {
    if (WaitForSingleObject(process_, INFINITE) != WAIT_OBJECT_0)
      return Status::IoError("WaitForSingleObject", std::to_string(GetLastError()));
    DWORD code = 0;
    if (!GetExitCodeProcess(process_, &code))
      return Status::IoError("GetExitCodeProcess", std::to_string(GetLastError()));
    *exit_code = static_cast<int>(code);
    return Status::OK();
  }

 private:
  HANDLE process_;
};

// One argument as the C runtime splits a command line: quoted when it holds
// a blank or a quote, backslashes before a quote doubled.
std::string Quote(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

}  // namespace

Status StartProcess(const std::vector<std::string>& argv, std::unique_ptr<ChildProcess>* child) {
  if (argv.empty()) return Status::InvalidArgument("StartProcess", "no program");
  std::string line;
  for (const std::string& a : argv) line += (line.empty() ? "" : " ") + Quote(a);
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessA(argv[0].c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &si, &pi))
    return Status::IoError(argv[0],
                           "CreateProcessA failed, error " + std::to_string(GetLastError()));
  CloseHandle(pi.hThread);
  *child = std::make_unique<Win32Child>(pi.hProcess);
  return Status::OK();
}

void KillThisProcess() {
  TerminateProcess(GetCurrentProcess(), kKilledExitCode);
  std::_Exit(kKilledExitCode);  // not reached
}

}  // namespace morv::platform
