// StepFaultEnv: counts every file-system operation that passes through it
// (Env calls and the reads, writes and other calls on the files it opened)
// and fails the one with number `fail_at`, or the first call that `fail_if`
// picks. Operations are named by the platform FaultEnv's bits. Beside
// FaultEnv it offers a predicate over operation and path (a copy is picked by
// its target alone), counts existence tests and every Close in the one
// countdown, leaves unlocking alone, and a failed copy leaves half the source
// in the target, as a copy broken off by a full disk does.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/env.h"
#include "platform/fault_env.h"

namespace morv::testing {

class StepFaultEnv : public platform::EnvWrapper {
 public:
  explicit StepFaultEnv(platform::Env& target) : EnvWrapper(target) {}

  int fail_at = 0;  // 0: no countdown fault
  // op is the operation bit (platform::kFaultRemove, kFaultWrite ...); path
  // the first path argument (a copy's target; for file calls the path the
  // file was opened with).
  std::function<bool(uint32_t op, const std::string& path)> fail_if;
  int count = 0;
  int fired = 0;
  int open_files = 0;                // files opened through this Env and not yet destroyed
  std::string fired_op, fired_path;  // fired_op: the FaultOpName of the call

  // True when this call is to fail.
  bool Hit(uint32_t op, const std::string& path);

  Status OpenFile(const std::string& path, platform::OpenMode mode, platform::Share share,
                  std::unique_ptr<platform::File>* file) override;
  Status GetAttributes(const std::string& path, uint32_t* attributes) override;
  Status SetAttributes(const std::string& path, uint32_t attributes) override;
  bool FileExists(const std::string& path) override;
  bool DirectoryExists(const std::string& path) override;
  Status MakeDirectory(const std::string& path) override;
  Status RemoveEmptyDirectory(const std::string& path) override;
  Status CopyFileOver(const std::string& from, const std::string& to) override;
  Status Rename(const std::string& from, const std::string& to) override;
  Status RemoveFile(const std::string& path) override;
  Status ListDirectory(const std::string& directory,
                       std::vector<platform::DirEntry>* entries) override;
};

}  // namespace morv::testing
