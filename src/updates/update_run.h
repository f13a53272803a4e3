// What one run of structure updates shares between the driver and the update
// procedures: the file system, the installation directories, the engine
// context, the backup register, the applied flags, the tables added by
// new-table updates and the run's log. Created when an update call starts and discarded when it
// ends, so nothing of it reaches into a later call.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/directories.h"
#include "engine/engine.h"
#include "engine/table_files.h"
#include "platform/env.h"
#include "updates/run_log.h"

namespace morv {

inline constexpr int kFirstFlagNumber = 91;
inline constexpr int kLastFlagNumber = 203;

// One byte per update number 91..203; 1 once the update has passed its point
// of no return in this run.
class AppliedFlags {
 public:
  void Clear() { flags_.fill(0); }
  // Numbers outside 91..203 share one scratch byte that nothing reads.
  uint8_t& operator[](int number) {
    if (number < kFirstFlagNumber || number > kLastFlagNumber) return scratch_;
    return flags_[number - kFirstFlagNumber];
  }
  bool IsSet(int number) { return (*this)[number] != 0; }

 private:
  std::array<uint8_t, kLastFlagNumber - kFirstFlagNumber + 1> flags_{};
  uint8_t scratch_ = 0;
};

struct UpdateRun {
  UpdateRun(platform::Env& env_, const Directories& dirs_, engine::CODE4* c4_)
      : env(env_), dirs(dirs_), c4(c4_), log(env_) {}

  platform::Env& env;
  const Directories& dirs;
  engine::CODE4* c4;
  BackedUpTableRegister backed_up;
  AppliedFlags applied;
  // Per new-table update: the files it created in this run, for its restore.
  std::map<int, std::vector<std::string>> added_files;
  // Per claim-archive update: the claim directory entries it worked on. Its
  // restore uses them rather than a fresh listing, which would miss every
  // archive whose list table the update had deleted before it failed.
  std::map<int, std::vector<std::string>> claim_entries;
  // Every outcome and every roll-back step that failed, for morv.log and the
  // progress sink.
  RunLog log;
};

}  // namespace morv
