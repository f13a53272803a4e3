// What the reliability tests share: a generated installation with a pristine
// copy to start every attempt from, the call in another process
// (reliability_child), and the outcome an attempt must end in.
//
// The outcome: the call on an untouched copy (the reference) tells what a
// run of that version does today. An attempt that fails (killed, a fault,
// a disk that filled up) followed by a call without faults must end where
// the reference ends: with 0, every table at its final structure with
// every record and a consistent index; or with the reference's message and
// every table of the data directory and the archives byte for byte as
// before. Either way no journal and no run marker are left.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "install.h"
#include "platform/env.h"
#include "platform/fault_env.h"
#include "platform/process.h"
#include "survey.h"

namespace morv::reliability {

struct Installation {
  std::string version;
  std::string scratch;  // the test's scratch root, ending in a backslash
  mkinstall::InstallSummary summary;
  std::string pristine;     // a copy of the whole installation
  std::string before_data;  // a copy of the data directory
  mkinstall::TreeStamp data_stamp;
  // The reference call on a fresh copy.
  int reference_rc = 0;
  std::string reference_error;
  const mkinstall::InstallLayout& layout() const { return summary.layout; }
};

// Writes an installation of `version` (`claims` claims, three archives)
// below the scratch root `name`, keeps a pristine copy, and makes the
// reference call. The registry settings go to `env`. `missing_clone`, when
// given, is a clone file (below the clone root) removed first, so that the
// run fails at the update that needs it.
Status MakeInstallation(e2e::PrivateRegistryEnv& env, const std::string& name,
                        const std::string& version, int claims, Installation* out,
                        const std::string& missing_clone = "");
// Puts every file of the installation back as it was written.
Status Reset(platform::Env& env, const Installation& inst);
// Moves the installation to `root` (its registry settings with it) and puts
// a fresh copy there.
Status MoveInstallation(e2e::PrivateRegistryEnv& env, const std::string& root, Installation* inst);

// The stamps of every file below `root` but the data directory's lock file,
// which the first call makes and leaves, and which cannot be read while a
// call holds it.
Status StampWithoutLock(platform::Env& env, const std::string& root, mkinstall::TreeStamp* stamp);

// Tables a translation of a run from `first_update` writes: compared by
// structure only.
std::set<std::string> TranslatedTables(int first_update);

// Problems of the installation after the call that should have mended it
// (rc, error: that call's outcome); empty when it ends as the reference.
std::vector<std::string> OutcomeProblems(platform::Env& env, const Installation& inst, int rc,
                                         const std::string& error);

struct ChildOptions {
  uint64_t kill_at = 0;   // 0: run to the end
  std::string trace;      // file for the operation trace
  std::string ready, go;  // --hold
  int which = 0;          // the export (host/exports.h Export)
  // A power cut at kill_at: "data" or "folders" (child.cc), the plan file
  // it writes, and flushes of paths holding `ignore_flush` left uncounted.
  std::string power_cut, plan, ignore_flush;
};
struct ChildResult {
  int exit_code = -1;
  bool finished = false;  // wrote its result (was not killed)
  int rc = 0;
  std::string error;
  uint64_t calls = 0;
};
// The path of the child program, in the form this build's processes take.
std::string ChildPath();
// Starts the child on the installation; Finish waits for it and reads its
// result.
Status StartChild(const Installation& inst, const ChildOptions& options,
                  std::unique_ptr<platform::ChildProcess>* child, std::string* result_file);
Status FinishChild(std::unique_ptr<platform::ChildProcess>& child, const std::string& result_file,
                   ChildResult* result);
Status RunChild(const Installation& inst, const ChildOptions& options, ChildResult* result);

// One line of a trace: the operation's number, its name and path.
struct TracedCall {
  uint64_t n = 0;
  std::string op, path;
};
Status ReadTrace(const std::string& file, std::vector<TracedCall>* trace);
// The operations of an uninterrupted call in a child (which must finish),
// for choosing points; the installation is put back after it.
Status ChildTrace(platform::Env& env, const Installation& inst, std::vector<TracedCall>* trace);

// Points of a trace to kill or fail at: of every kind of operation its
// middle call (`every_kind_thrice`: its first, middle and last), and
// `spread` more evenly over the whole run.
std::vector<uint64_t> KillPoints(const std::vector<TracedCall>& trace, size_t spread,
                                 bool every_kind_thrice);
// At most `budget` of `points`, evenly chosen (first and last kept).
std::vector<uint64_t> Thin(const std::vector<uint64_t>& points, size_t budget);

}  // namespace morv::reliability

namespace morv::reliability {

// A disk that fills up as the first table is copied back into the data
// directory: from then on every copy, write and rename into it fails for
// want of space (half the bytes written), so the call fails and so does its
// roll-back, which keeps the journal and the marker.
class FillsUpOnCopyBack : public platform::FaultEnv {
 public:
  FillsUpOnCopyBack(platform::Env& target, std::string data);
  Status ReplaceFile(const std::string& from, const std::string& to) override;

 private:
  std::string data_;
  bool full_ = false;
};

// The sweep: one call per file operation, failing that one operation, on a
// fresh copy each time.
struct SweepOptions {
  uint32_t mask = 0;  // the kinds that count and fail (platform FaultOp bits)
  Status::Code code = Status::Code::kIoError;
  bool partial = false;          // writes and copies leave their first half (a full disk)
  std::vector<uint64_t> points;  // the operations to fail; empty: every one
};
struct SweepResult {
  uint64_t calls = 0;  // operations of a call without faults
  uint64_t runs = 0, succeeded = 0, failed = 0;
  uint64_t kept = 0;  // failed with the roll-back unfinished, mended by the next call
  std::vector<std::string> problems;
};
// Every run must succeed with the installation fully updated, or fail with a
// message and every table as before; a run that leaves its journal or
// marker is followed by a call without faults, which must end as the
// reference does.
SweepResult Sweep(e2e::PrivateRegistryEnv& env, const Installation& inst,
                  const SweepOptions& options);
// The operations of a call without faults, for choosing points.
Status TraceInProcess(e2e::PrivateRegistryEnv& env, const Installation& inst, uint32_t mask,
                      std::vector<TracedCall>* trace);

}  // namespace morv::reliability
