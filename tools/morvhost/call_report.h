// What an export call did, told by the host. The loaded library answers
// only with its result and MORV_ERR, so the host looks at the installation
// before and after the call, with the library's own code linked in:
//   UpdateDatabaseStructures: progress while the call runs, from the run
//     log the library writes as it goes, counted against the plan of the
//     call (the updates it is to apply); on a terminal one line that
//     rewrites itself, otherwise a plain line per update;
//   ReindexAllDatabaseFiles: the tables reindexed (those the reindex visits
//     up to the one MORV_ERR names), skipped, not reached, and the headers
//     repaired (found by the header check before, gone after);
//   BackupRevenueCodeChargeData: the charges in the dump and its path;
//   RestoreRevenueCodeChargeData: the dump's charges and how many of them
//     revcode holds afterwards.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/directories.h"
#include "platform/env.h"
#include "run_log_follower.h"

namespace morv::host {

class RunLogFollower;

class CallReport {
 public:
  // Looks before the call (and, for the update, starts following its log).
  CallReport(platform::Env& env, const std::string& export_name, const char* parameter,
             std::ostream& out);
  ~CallReport();
  // After the call: tells what it did.
  void Finish(int32_t result, const std::string& morv_err);
  // After Finish of a failed call: why. For an update, the cause of the
  // update whose message MORV_ERR holds and how many roll-back steps failed
  // (the progress showed each with its cause); otherwise, or when the run
  // told no cause, what the library's own checks tell (the directory a
  // setting leads to, the dump line the restore refuses, an index the
  // reindex could not rebuild).
  std::vector<std::string> Causes(const std::string& morv_err) const;

 private:
  struct LiveTable {
    std::string path;   // its ".DBF", as the reindex names it
    std::string where;  // the text of MORV_ERR that names it
    bool has_index = true;
    bool may_lack_index = false;
    std::string index_problem;        // why its index could not be opened before the call
    std::vector<std::string> header;  // the header check's findings before the call
  };

  void BeforeReindex();
  void AfterReindex(int32_t result, const std::string& morv_err);
  void AfterBackup();
  void BeforeRestore();
  void AfterRestore(int32_t result);
  std::string IndexProblem(const std::string& dbf) const;
  std::vector<std::string> UpdateCauses(const std::string& morv_err) const;
  std::vector<std::string> CheckedCauses(const std::string& morv_err) const;
  void StartProgress(const char* parameter);
  // One event of the call's run log, shown: counted against the plan's
  // updates, or, in a roll-back, against the updates it rolls back.
  void Tell(const RunLogEvent& event);
  // A progress line: on a terminal one that rewrites itself, unless
  // `permanent` (a failure, a roll-back's start and end); else a line each.
  void Show(const std::string& text, bool permanent);
  std::string NextPlanned(const std::string& done) const;
  void FinishProgress();

  platform::Env& env_;
  const std::string export_;
  std::ostream& out_;
  bool have_dirs_ = false;
  Directories dirs_;
  std::vector<LiveTable> tables_;
  long dump_lines_ = -1;  // restore: the dump's charge lines before the call
  std::unique_ptr<RunLogFollower> follower_;
  std::vector<int> planned_;  // update: the numbers the plan says it applies
  std::string version_note_;  // update: what the version table says, when no update runs
  // False once the call rolled an interrupted call back: the plan was made
  // over the tables that call left; the count is then of the updates done
  // (applied or not needed) of the catalogue's in the run's range.
  bool plan_counts_ = true;
  bool terminal_ = false;
  bool line_open_ = false;  // the terminal's last line rewrites itself
  std::vector<RunLogEvent> events_;
  size_t applied_ = 0, done_ = 0, range_total_ = 0;
  int rollback_total_ = 0, rollback_done_ = 0;
};

}  // namespace morv::host
