// StepFaultEnv: counts every file-system operation that passes through it
// (Env calls and the reads, writes and other calls on the files it opened)
// and fails the one with number `fail_at`, or the first call that `fail_if`
// picks. Beside the platform's FaultEnv it offers a predicate over operation
// and path, and a failed copy leaves half the source in the target, as a copy
// broken off by a full disk does.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/env.h"

namespace morv::testing {

class StepFaultEnv : public platform::EnvWrapper {
 public:
  explicit StepFaultEnv(platform::Env& target) : EnvWrapper(target) {}

  int fail_at = 0;  // 0: no countdown fault
  // op is the method name ("RemoveFile", "File::Write" ...); path the first
  // path argument (for file calls: the path the file was opened with).
  std::function<bool(const std::string& op, const std::string& path)> fail_if;
  int count = 0;
  int fired = 0;
  int open_files = 0;  // files opened through this Env and not yet destroyed
  std::string fired_op, fired_path;

  // True when this call is to fail.
  bool Hit(const std::string& op, const std::string& path);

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
