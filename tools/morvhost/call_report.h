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
  // After a failed call: why, as far as the library's own checks tell it
  // (the directory a setting leads to, the dump line the restore refuses,
  // an index the reindex could not rebuild), for the lines under MORV_ERR.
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
  void StartProgress(const char* parameter);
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
  bool terminal_ = false;
};

}  // namespace morv::host
