// Following the library's run log while an update call runs. The library
// writes BackupDirectory + "morv.log" line by line as the run goes (format in
// src/updates/run_log.h); a thread of the host reads it a few times a second
// and tells each new event, so the host shows per-update progress with the
// four exports unchanged, whichever library it loaded (libmorv.so, or
// morv.dll under Wine or Windows).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/env.h"

namespace morv::host {

// The tab-separated fields of one log line (its CR LF removed).
std::vector<std::string> RunLogFields(const std::string& line);

// One line of this call after its first one (src/updates/run_log.h).
struct RunLogEvent {
  std::string name;     // "Update0181", "updates", "recovery", "roll-back", "end"
  std::string outcome;  // "applied", "not needed", "failed", "rolled back", "started" ...
  std::string detail;   // "failed": the update's MORV_ERR; "started": "3 updates" ...
  // The fifth field: for "failed" and "roll-back step failed" the cause
  // without its "cause: " ("" when none); for "recovery started" the call
  // rolled back.
  std::string cause;
};

class RunLogFollower {
 public:
  // `since`: the local time ("YYYY-MM-DD HH:MM:SS") at which the call began;
  // only the log's last call, begun then or later, and written after the
  // follower was made, is this call's (a call with nothing to do leaves the
  // log as it is).
  RunLogFollower(platform::Env& env, std::string path, std::string since,
                 std::function<void(const RunLogEvent&)> tell);
  ~RunLogFollower();
  RunLogFollower(const RunLogFollower&) = delete;
  RunLogFollower& operator=(const RunLogFollower&) = delete;

  void Start();
  // A last look at the log, then the thread ends. Events are told on the
  // thread until Stop returns, and never after.
  void Stop();

 private:
  void Poll();
  // The log's write stamp; 0 when it is not there.
  uint64_t WriteStamp();

  platform::Env& env_;
  const std::string path_, since_;
  std::function<void(const RunLogEvent&)> tell_;
  size_t told_ = 0;
  uint64_t stamp_before_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
};

}  // namespace morv::host
