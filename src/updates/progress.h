// An optional observer of an update call, for a runner that shows what the
// call does (which update runs, which table of which claim directory it
// fills, with how many records). The library never prints anything itself;
// with no sink set (the production case) a report costs one test of an empty
// function and nothing is kept.
//
// The sink is process-wide, like the rest of a call's state, and is called on
// the call's own thread. A sink must not throw.
#pragma once

#include <functional>
#include <string>

#include "platform/env.h"

namespace morv {

struct UpdateProgress {
  enum class Step {
    kStarted,      // the row's procedure began
    kNotNeeded,    // the update-needed test found nothing to do
    kTableFilled,  // one table of one claim directory was filled by the common copy
    kTableAdded,   // a new-table row added one table to one claim directory
    kApplied,      // the row's procedure returned true after changing tables
    kFailed,       // the row's procedure returned false (`message`, `cause`)
    // A roll-back begins (number 0): of the run's `count` updates past
    // their point of no return, or, with `recovery`, of the `count` updates
    // an interrupted call left in its journal (`message`: which call).
    kRollBackStarted,
    kRestoreFailed,  // one step of the row's roll-back could not be done (`cause`);
                     // the roll-back goes on with the others
    kRestored,       // every table of the row was put back
    kNotRestored,    // the row's roll-back ended with `count` steps not done
    // The roll-back ended (number 0): `count` steps not done in all (kept in
    // the journal for the next call), 0 when every table is back.
    kRollBackEnded,
    kLogNotWritten,  // morv.log could not be written (`cause`); number 0
  };
  Step step = Step::kStarted;
  int number = 0;               // the update
  std::string table;            // kTableFilled, kTableAdded
  std::string claim_directory;  // "" (the data directory) or "archub92\name\"
  long records = -1;            // kTableFilled: records of the filled table; -1 unknown
  std::string message;          // kFailed; kRollBackStarted with `recovery`
  // kFailed, kRestoreFailed, kLogNotWritten: why, naming the path and the
  // platform's or the engine's error; empty when not known.
  std::string cause;
  int count = 0;          // kRollBackStarted, kNotRestored, kRollBackEnded
  bool recovery = false;  // the roll-back steps: those of the recovery before the run
};

using UpdateProgressSink = std::function<void(const UpdateProgress&)>;

// Sets the sink (an empty function removes it).
void SetUpdateProgressSink(UpdateProgressSink sink);

// Tells the sink, if one is set.
void ReportUpdateProgress(const UpdateProgress& progress);
bool UpdateProgressWanted();

// The record count in a .dbf header (bytes 4-7), -1 when it cannot be read;
// for kTableFilled reports, read only when a sink is set.
long DbfHeaderRecordCount(platform::Env& env, const std::string& dbf_path);

}  // namespace morv
