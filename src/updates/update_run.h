// What one run of structure updates shares between the driver and the update
// procedures: the file system, the installation directories, the engine
// context, the backup register, the applied flags, the run's log and its
// journal. Created when an update call starts and discarded when it
// ends, so nothing of it reaches into a later call.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/directories.h"
#include "engine/engine.h"
#include "platform/env.h"
#include "updates/disk_space.h"
#include "updates/journal.h"
#include "updates/run_log.h"
#include "updates/table_files.h"

namespace morv {

// One flag per update of the run, found by its number: 1 once the update
// has passed its point of no return in this run. Sized from the updates the
// run walks (Reset), so every number of the catalogue has a flag of its own;
// a number the run does not hold has none (std::out_of_range), rather than a
// place another update could share.
class AppliedFlags {
 public:
  // Every flag 0, one for each number given.
  void Reset(const std::vector<int>& numbers);
  uint8_t& operator[](int number);
  bool IsSet(int number) const;
  size_t size() const { return flags_.size(); }
  // How many flags are set.
  int Count() const;

 private:
  std::vector<std::pair<int, uint8_t>> flags_;  // ascending by number
};

struct UpdateRun {
  // With a log of its own (begun by no one: it writes nothing).
  UpdateRun(platform::Env& env_, const Directories& dirs_, engine::CODE4* c4_)
      : env(env_), dirs(dirs_), c4(c4_), own_log(env_), log(own_log) {}
  // With the call's log.
  UpdateRun(platform::Env& env_, const Directories& dirs_, engine::CODE4* c4_, RunLog& log_)
      : env(env_), dirs(dirs_), c4(c4_), own_log(env_), log(log_) {}
  UpdateRun(const UpdateRun&) = delete;
  UpdateRun& operator=(const UpdateRun&) = delete;

  platform::Env& env;
  const Directories& dirs;
  engine::CODE4* c4;
  // A forecast's `env` shows the tables as the updates before would leave
  // them; the files as they are (the live data the bounds of the
  // translations read) are here then. Null in a run.
  platform::Env* real_env = nullptr;
  platform::Env& RealEnv() { return real_env != nullptr ? *real_env : env; }
  // What the rest of the call needs from each update on, forecast before
  // its first (disk_space.h).
  CallSpace call_space;
  BackedUpTableRegister backed_up;
  AppliedFlags applied;
  RunLog own_log;
  // Every outcome and every roll-back step that failed, for morv.log and the
  // progress sink.
  RunLog& log;
  // The updates past their point of no return with the steps that put their
  // tables back, as the journal on disk has them (updates/run_journal.h).
  Journal journal;
  bool journal_written = false;
  bool marker_written = false;
  // A step of the roll-back failed: the journal and the marker stay for the
  // next call's recovery, the journal naming only what is still to be put
  // back (`unrestored`, in the order applied).
  bool restore_incomplete = false;
  // Every restore step that failed did for want of space.
  bool restore_space_only = true;
  std::vector<JournalEntry> unrestored;
  // The roll-back has begun (its start was reported); the steps of it that
  // could not be done.
  bool rolling_back = false;
  int restore_failures = 0;
  // The tables whose restore failed; later restore steps on them are kept
  // too (run_journal.cc).
  std::set<std::string> blocked_targets;
};

}  // namespace morv
