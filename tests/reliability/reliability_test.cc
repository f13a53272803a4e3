// The update against kills, faults of every operation, a second call at the
// same time (of every export, also while the first is at work), an
// interrupted run of another workstation and a full disk, and the order of
// its flushes, on installations made by tools/mkinstall: runs from
// 2.16.0.100 and from 1.65.0.100, and one from 1.65.0.100 that fails at the
// last update and rolls back. Whatever happens to a call, the next call
// ends as an untouched run does (reliability_support.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/directories.h"
#include "common/messages.h"
#include "e2e_support.h"
#include "host/exports.h"
#include "platform/ascii.h"
#include "platform/fault_env.h"
#include "platform/power_cut.h"
#include "platform/process.h"
#include "reliability_support.h"
#include "scratch_folder.h"
#include "status_matchers.h"
#include "updates/durable_files.h"
#include "updates/journal.h"
#include "updates/progress.h"

namespace morv::reliability {
namespace {

constexpr int kClaims = 8;
const char* const kVersions[] = {"2.16.0.100", "1.65.0.100"};

// A run of the tests: a version, and for the run that fails, its version
// with "-fails": from 1.65.0.100, with the clone file of the last update
// removed, so that every update is applied and then rolled back.
struct RunCase {
  std::string version, missing_clone;
};
RunCase CaseOf(const std::string& param) {
  const size_t dash = param.find('-');
  if (dash == std::string::npos) return {param, ""};
  return {param.substr(0, dash), "updt0073\\bcpoc.dbt"};
}

#ifdef MORV_WINE_BUILD
constexpr bool kWine = true;
#else
constexpr bool kWine = false;
#endif

// MORV_RELIABILITY_ALL=1 runs every point the tests would only sample.
bool Everything() {
  const char* v = std::getenv("MORV_RELIABILITY_ALL");
  return v != nullptr && std::string(v) == "1";
}

std::string Name(const std::string& what, const std::string& version) {
  std::string v = version;
  for (char& c : v)
    if (c == '.' || c == '-') c = '_';
  return what + "-" + v;
}

void ExpectNone(const std::vector<std::string>& problems, const std::string& what) {
  for (size_t i = 0; i < problems.size() && i < 10; ++i)
    ADD_FAILURE() << what << ": " << problems[i];
  EXPECT_TRUE(problems.empty()) << problems.size() << " problems: " << what;
}

// How many points a run of `operations` gets: `most` for the shortest run,
// fewer for the longer ones, which cost as much more per point.
size_t Budget(size_t operations, size_t most) {
  if (operations > 25000) return most / 4;
  if (operations > 6000) return most / 2;
  return most;
}

class ByVersion : public ::testing::TestWithParam<std::string> {};

// A child running the update is killed on entry to its N-th file
// operation, for the first, middle and last operation of every kind and a
// spread of others across the whole run (under Wine: a few points, with
// TerminateProcess); the next call then ends as a run that was never
// interrupted: fully updated with every record, or, for the run that
// fails, every table byte for byte as before.
TEST_P(ByVersion, KilledAnywhereTheNextCallEndsAsAnUninterruptedRun) {
  e2e::PrivateRegistryEnv env;
  Installation inst;
  const RunCase run = CaseOf(GetParam());
  ASSERT_OK(MakeInstallation(env, Name("kill", GetParam()), run.version, kClaims, &inst,
                             run.missing_clone));
  const std::string trace_file = inst.scratch + "trace.txt";
  ChildResult whole;
  ASSERT_OK(RunChild(inst, {0, trace_file}, &whole));
  ASSERT_TRUE(whole.finished);
  EXPECT_EQ(whole.rc, inst.reference_rc);
  std::vector<TracedCall> trace;
  ASSERT_OK(ReadTrace(trace_file, &trace));
  ASSERT_EQ(trace.size(), whole.calls);
  ASSERT_OK(Reset(env, inst));

  std::vector<uint64_t> points = KillPoints(trace, Everything() ? 60 : 8, Everything());
  // Some seconds per run: the runs from 1.65.0.100 are six times as long
  // (and the one that fails twice that, with its roll-back), so they get
  // fewer points. Under Wine a few.
  if (!Everything()) points = Thin(points, kWine ? 4 : Budget(trace.size(), 28));
  for (uint64_t n : points) {
    SCOPED_TRACE("killed at " + std::to_string(n) + " of " + std::to_string(trace.size()) + ": " +
                 trace[n - 1].op + " " + trace[n - 1].path);
    ASSERT_OK(Reset(env, inst));
    ChildResult killed;
    ASSERT_OK(RunChild(inst, {n}, &killed));
    EXPECT_FALSE(killed.finished);
    EXPECT_EQ(killed.exit_code, platform::kKilledExitCode);
    // The journal the kill left, and what the next call says it rolls back.
    Journal left;
    const Status read =
        ReadJournal(env, inst.layout().install + "update\\backup\\" + kJournalName, &left);
    std::vector<UpdateProgress> recovery;
    SetUpdateProgressSink([&](const UpdateProgress& p) {
      if (p.recovery) recovery.push_back(p);
    });
    std::string error;
    const int rc = e2e::CallUpdate(env, inst.version, &error);
    SetUpdateProgressSink(nullptr);
    ExpectNone(OutcomeProblems(env, inst, rc, error), "after the next call");
    if (read.ok()) {
      // Started with the journal's count, each update newest first, ended
      // with every table back.
      ASSERT_EQ(recovery.size(), left.entries.size() + 2);
      EXPECT_EQ(recovery.front().step, UpdateProgress::Step::kRollBackStarted);
      EXPECT_EQ(recovery.front().count, static_cast<int>(left.entries.size()));
      for (size_t i = 0; i < left.entries.size(); ++i) {
        EXPECT_EQ(recovery[i + 1].step, UpdateProgress::Step::kRestored);
        EXPECT_EQ(recovery[i + 1].number, left.entries[left.entries.size() - 1 - i].number);
      }
      EXPECT_EQ(recovery.back().step, UpdateProgress::Step::kRollBackEnded);
      EXPECT_EQ(recovery.back().count, 0);
    } else {
      EXPECT_TRUE(read.IsNotFound()) << read.ToString();
      EXPECT_TRUE(recovery.empty()) << "a recovery without a journal";
    }
    if (::testing::Test::HasFailure()) return;
  }
  std::printf("%s: %zu kill points of %zu operations\n", GetParam().c_str(), points.size(),
              trace.size());
}

// A power failure at a point of the run: the child keeps FaultEnv's model of
// what survives one and, at the point, writes it out and ends; the test puts
// it on the disk (ApplyPowerCut). In both models (only unflushed file data
// lost; unflushed folder entries too) the next call then ends as a run that
// was never interrupted. A spread of points here; every point with
// MORV_RELIABILITY_ALL=1 (every k-th with MORV_RELIABILITY_STEP=k). The
// last point is always a power failure just after the call returned: what
// it reported done must stay done.
// MORV_RELIABILITY_IGNORE_FLUSH=TEXT leaves the flushes of paths holding
// TEXT uncounted: a loss then shows that those flushes are needed.
TEST_P(ByVersion, PowerCutAnywhereTheNextCallEndsAsAnUninterruptedRun) {
  // Under Wine the short run samples the win32 Env's flushes; the model is
  // the same code natively, where the long runs are swept.
  if (kWine && !Everything() && GetParam() != kVersions[0])
    GTEST_SKIP() << "natively only, unless MORV_RELIABILITY_ALL=1";
  e2e::PrivateRegistryEnv env;
  Installation inst;
  const RunCase run = CaseOf(GetParam());
  ASSERT_OK(MakeInstallation(env, Name("power", GetParam()), run.version, kClaims, &inst,
                             run.missing_clone));
  std::vector<TracedCall> trace;
  ASSERT_OK(ChildTrace(env, inst, &trace));
  const char* ignore = std::getenv("MORV_RELIABILITY_IGNORE_FLUSH");
  for (const char* model : {"data", "folders"}) {
    std::vector<uint64_t> points;
    if (Everything()) {
      const char* step = std::getenv("MORV_RELIABILITY_STEP");
      const uint64_t k =
          step != nullptr ? std::max<uint64_t>(1, std::strtoull(step, nullptr, 10)) : 1;
      for (uint64_t n = 1; n <= trace.size(); n += k) points.push_back(n);
    } else {
      points = Thin(KillPoints(trace, 8, false), kWine ? 2 : Budget(trace.size(), 14));
    }
    const uint64_t after_call = trace.size() + 1;
    points.push_back(after_call);
    size_t lost = 0;
    for (uint64_t n : points) {
      SCOPED_TRACE(std::string(model) + " power cut " +
                   (n == after_call
                        ? "after the call returned"
                        : "at " + std::to_string(n) + " of " + std::to_string(trace.size()) + ": " +
                              trace[n - 1].op + " " + trace[n - 1].path));
      ASSERT_OK(Reset(env, inst));
      const std::string plan = inst.scratch + "power-cut.plan";
      ChildOptions options{n};
      options.power_cut = model;
      options.plan = plan;
      if (ignore != nullptr) options.ignore_flush = ignore;
      ChildResult cut;
      ASSERT_OK(RunChild(inst, options, &cut));
      ASSERT_EQ(cut.finished, n == after_call);
      if (cut.finished) {
        EXPECT_EQ(cut.rc, inst.reference_rc);
      }
      ASSERT_OK(platform::ApplyPowerCut(env, plan));
      std::string error;
      const int rc = e2e::CallUpdate(env, inst.version, &error);
      const std::vector<std::string> problems = OutcomeProblems(env, inst, rc, error);
      if (!problems.empty()) ++lost;
      ExpectNone(problems, "after the next call");
      if (::testing::Test::HasFailure() && !Everything()) return;
    }
    std::printf("%s, %s: %zu power cuts of %zu operations, %zu not as an uninterrupted run\n",
                GetParam().c_str(), model, points.size(), trace.size(), lost);
  }
}

// One call per file operation, failing it (every kind the Env has), then
// again for writes and copies cut short by a full disk. The tests take a
// sample; MORV_RELIABILITY_ALL=1 takes every operation, and with
// MORV_RELIABILITY_STEP=k every k-th.
TEST_P(ByVersion, EveryOperationFailingEndsInSuccessOrAMessageWithTablesAsBefore) {
  e2e::PrivateRegistryEnv env;
  Installation inst;
  const RunCase run = CaseOf(GetParam());
  ASSERT_OK(MakeInstallation(env, Name("sweep", GetParam()), run.version, kClaims, &inst,
                             run.missing_clone));
  struct Mode {
    const char* name;
    uint32_t mask;
    Status::Code code;
    bool partial;
  } modes[] = {
      {"any operation", platform::kFaultAll | platform::kFaultExists, Status::Code::kIoError,
       false},
      {"full disk", platform::kFaultWrite | platform::kFaultCopy | platform::kFaultSync,
       Status::Code::kNoSpace, true},
  };
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.name);
    SweepOptions options{m.mask, m.code, m.partial, {}};
    // MORV_RELIABILITY_POINTS=n,m,...: only those operations (to look
    // again at what a sweep reported).
    if (const char* only = std::getenv("MORV_RELIABILITY_POINTS")) {
      for (const char* p = only; *p != '\0';) {
        options.points.push_back(std::strtoull(p, nullptr, 10));
        while (*p != '\0' && *p != ',') ++p;
        if (*p == ',') ++p;
      }
    } else if (Everything() && std::getenv("MORV_RELIABILITY_STEP") != nullptr) {
      // Every k-th operation, for a run too long to take whole.
      const uint64_t k =
          std::max<uint64_t>(1, std::strtoull(std::getenv("MORV_RELIABILITY_STEP"), nullptr, 10));
      std::vector<TracedCall> trace;
      ASSERT_OK(TraceInProcess(env, inst, m.mask, &trace));
      for (uint64_t n = 1; n <= trace.size(); n += k) options.points.push_back(n);
    } else if (!Everything()) {
      std::vector<TracedCall> trace;
      ASSERT_OK(TraceInProcess(env, inst, m.mask, &trace));
      options.points = Thin(KillPoints(trace, 4, false), kWine ? 6 : Budget(trace.size(), 20));
    }
    const SweepResult r = Sweep(env, inst, options);
    ExpectNone(r.problems, m.name);
    if (std::getenv("MORV_RELIABILITY_POINTS") == nullptr) {
      EXPECT_GT(r.runs, 0u);
    }
    std::printf(
        "%s, %s: %llu operations, %llu runs: %llu succeeded, %llu failed (%llu mended "
        "by the next call)\n",
        GetParam().c_str(), m.name, static_cast<unsigned long long>(r.calls),
        static_cast<unsigned long long>(r.runs), static_cast<unsigned long long>(r.succeeded),
        static_cast<unsigned long long>(r.failed), static_cast<unsigned long long>(r.kept));
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, ByVersion,
                         ::testing::Values(std::string(kVersions[0]), std::string(kVersions[1]),
                                           std::string(kVersions[1]) + "-fails"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return Name("v", info.param).substr(2);
                         });

// Keeps which files hold bytes written since their last flush to disk
// (SyncFile), and as each journal is put in place, checks that every backup
// file it names is on disk: a power cut after that moment lets the next
// call restore those backups.
class FlushOrder : public platform::EnvWrapper {
 public:
  explicit FlushOrder(platform::Env& target) : EnvWrapper(target) {}

  std::vector<std::string> problems;
  int journals = 0;                 // journals put in place
  std::set<int> updates;            // the updates they named
  bool named_claim_tables = false;  // a claim directory's table among them

  Status OpenFile(const std::string& path, platform::OpenMode mode, platform::Share share,
                  std::unique_ptr<platform::File>* file) override {
    MORV_RETURN_IF_ERROR(target().OpenFile(path, mode, share, file));
    if (mode == platform::OpenMode::kRead) return Status::OK();
    if (mode != platform::OpenMode::kReadWrite) unflushed_.insert(Key(path));  // made empty
    *file = std::make_unique<Written>(std::move(*file),
                                      [this, key = Key(path)] { unflushed_.insert(key); });
    return Status::OK();
  }
  Status CopyFileOver(const std::string& from, const std::string& to) override {
    Status s = target().CopyFileOver(from, to);
    Mark(to);  // a failed copy may have written part
    return s;
  }
  Status Rename(const std::string& from, const std::string& to) override {
    if (IsJournal(to)) CheckJournal(from);
    Status s = target().Rename(from, to);
    if (s.ok()) Move(from, to);
    return s;
  }
  Status ReplaceFile(const std::string& from, const std::string& to) override {
    if (IsJournal(to)) CheckJournal(from);
    Status s = target().ReplaceFile(from, to);
    if (s.ok()) Move(from, to);
    return s;
  }
  Status RemoveFile(const std::string& path) override {
    Status s = target().RemoveFile(path);
    if (s.ok()) Forget(path);
    return s;
  }
  Status SyncFile(const std::string& path) override {
    Status s = target().SyncFile(path);
    if (s.ok()) Forget(path);
    return s;
  }

 private:
  class Written : public platform::FileWrapper {
   public:
    Written(std::unique_ptr<platform::File> f, std::function<void()> wrote)
        : FileWrapper(std::move(f)), wrote_(std::move(wrote)) {}
    Status Write(uint64_t offset, const void* buf, size_t n) override {
      wrote_();
      return inner().Write(offset, buf, n);
    }
    Status Truncate(uint64_t size) override {
      wrote_();
      return inner().Truncate(size);
    }

   private:
    std::function<void()> wrote_;
  };

  static std::string Key(const std::string& path) {
    std::string k = platform::AsciiUppercase(path);
    for (char& c : k)
      if (c == '/') c = '\\';
    return k;
  }
  static bool IsJournal(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return platform::EqualsIgnoreCase(path.substr(slash == std::string::npos ? 0 : slash + 1),
                                      kJournalName);
  }
  void Mark(const std::string& path) { unflushed_.insert(Key(path)); }
  void Forget(const std::string& path) { unflushed_.erase(Key(path)); }
  void Move(const std::string& from, const std::string& to) {
    if (unflushed_.erase(Key(from)) != 0)
      unflushed_.insert(Key(to));
    else
      unflushed_.erase(Key(to));
  }

  // A journal about to be put in place: each restore step it names takes
  // the files of its backup directory's "original\" copy when that holds
  // the table, else those of the directory; none may be unflushed.
  void CheckJournal(const std::string& path) {
    Journal j;
    Status s = ReadJournal(target(), path, &j);
    if (!s.ok()) {
      problems.push_back("reading the journal about to be put in place: " + s.ToString());
      return;
    }
    ++journals;
    for (const JournalEntry& e : j.entries) {
      updates.insert(e.number);
      for (const RestoreStep& step : e.steps) {
        if (step.kind == RestoreStep::Kind::kRemove) continue;
        named_claim_tables |= step.kind == RestoreStep::Kind::kClaimTable;
        std::string from = AppendTrailingBackslash(step.backup);
        if (target().FileExists(from + "original\\" + step.table + ".dbf")) from += "original\\";
        for (const char* ext : {".dbf", ".dbt", ".mdx"}) {
          const std::string file = from + step.table + ext;
          if (unflushed_.count(Key(file)) != 0)
            problems.push_back("journal " + std::to_string(journals) + " (update " +
                               std::to_string(j.running) + ") names " + file +
                               ", not flushed to disk");
        }
      }
    }
  }

  std::set<std::string> unflushed_;
};

// Over a whole run from the oldest version (single-table, claim-archive and
// new-table updates, each past its point of no return), every backup a
// journal names has been flushed to disk before that journal is put in
// place.
TEST(Durability, BackupsAreOnDiskBeforeTheJournalThatNamesThem) {
  e2e::PrivateRegistryEnv env;
  Installation inst;
  ASSERT_OK(MakeInstallation(env, "flush-order", "1.65.0.100", kClaims, &inst));
  FlushOrder order(env);
  std::string error;
  EXPECT_EQ(e2e::CallUpdate(order, inst.version, &error), inst.reference_rc) << error;
  ExpectNone(order.problems, "the order of flushes");
  EXPECT_GE(order.journals, 10);
  EXPECT_GE(order.updates.size(), 10u);
  EXPECT_TRUE(order.named_claim_tables);
}

// Two processes on one installation: while the first holds the data
// directory, the second fails at once with its message and changes
// nothing; the first then completes untouched.
TEST(TwoCalls, TheSecondFailsAtOnceAndTheFirstCompletes) {
  e2e::PrivateRegistryEnv env;
  Installation inst;
  ASSERT_OK(MakeInstallation(env, "two-calls", "2.16.0.100", kClaims, &inst));
  const std::string ready = inst.scratch + "first-holds", go = inst.scratch + "first-goes-on";
  std::unique_ptr<platform::ChildProcess> first;
  std::string first_result;
  ASSERT_OK(StartChild(inst, {0, "", ready, go}, &first, &first_result));
  for (int i = 0; i < 3000 && !env.FileExists(ready); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(env.FileExists(ready)) << "the first call never took the lock";

  mkinstall::TreeStamp before, after;
  ASSERT_OK(StampWithoutLock(env, inst.layout().root, &before));
  ChildResult second;
  ASSERT_OK(RunChild(inst, {}, &second));
  ASSERT_TRUE(second.finished);
  EXPECT_EQ(second.rc, -1);
  EXPECT_EQ(second.error,
            "Another database update is in progress. Try again when it has finished.");
  ASSERT_OK(StampWithoutLock(env, inst.layout().root, &after));
  EXPECT_TRUE(mkinstall::TreeDifferences(before, after).empty()) << "the second call changed files";

  std::unique_ptr<platform::File> f;
  ASSERT_OK(env.OpenFile(go, platform::OpenMode::kCreate, platform::Share::kAll, &f));
  ASSERT_OK(f->Close());
  ChildResult done;
  ASSERT_OK(FinishChild(first, first_result, &done));
  ASSERT_TRUE(done.finished);
  ExpectNone(OutcomeProblems(env, inst, done.rc, done.error), "the first call");
}

// Every export holds the data directory for its whole call, not only as it
// starts: stopped in the middle of its work (the middle one of the file
// operations an uninterrupted call makes after taking the lock), a call of
// the same export from another process is refused at once with the lock's
// message; the first then ends as the uninterrupted call does.
TEST(TwoCalls, EachExportHoldsTheDataDirectoryForItsWholeCall) {
  e2e::PrivateRegistryEnv env;
  Installation inst;
  ASSERT_OK(MakeInstallation(env, "held", "2.16.0.100", kClaims, &inst));
  const std::string busy = msg::kBusy.text;
  const struct {
    Export which;
    std::string refused;
  } cases[] = {
      {Export::kUpdateDatabaseStructures, busy},
      {Export::kReindexAllDatabaseFiles, busy},
      {Export::kBackupRevenueCodeChargeData,
       "Error backing up Revenue Code charge data [" + busy + "]"},
      {Export::kRestoreRevenueCodeChargeData,
       "Error restoring Revenue Code charge data [" + busy + "]"},
  };
  for (const auto& c : cases) {
    const int which = static_cast<int>(c.which);
    SCOPED_TRACE("export " + std::to_string(which));
    const std::string parameter = c.which == Export::kUpdateDatabaseStructures ? inst.version : "";
    // A fresh installation; the restore reads the dump a backup writes.
    auto fresh = [&] {
      MORV_RETURN_IF_ERROR(Reset(env, inst));
      std::string e;
      if (c.which == Export::kRestoreRevenueCodeChargeData &&
          e2e::CallExport(env, static_cast<int>(Export::kBackupRevenueCodeChargeData), "", &e) != 0)
        return Status::IoError("the backup before the restore", e);
      return Status::OK();
    };
    ASSERT_OK(fresh());
    platform::FaultEnv counted(env);
    uint64_t locked_at = 0;
    counted.set_call_observer([&](uint64_t n, uint32_t op, const std::string&) {
      if (op == platform::kFaultLockFile) locked_at = n;
    });
    counted.FailNth(0, platform::kFaultAll | platform::kFaultExists);
    std::string uninterrupted_error;
    const int uninterrupted = e2e::CallExport(counted, which, parameter, &uninterrupted_error);
    ASSERT_EQ(uninterrupted, 0) << uninterrupted_error;
    ASSERT_GT(locked_at, 0u);
    const uint64_t middle = locked_at + (counted.calls() - locked_at) / 2;
    ASSERT_GT(middle, locked_at + 1) << "a call with no work after the lock";

    ASSERT_OK(fresh());
    platform::FaultEnv held(env);
    std::string stopped_at;
    ChildResult second;
    held.set_call_observer([&](uint64_t n, uint32_t op, const std::string& path) {
      if (n != middle) return;
      stopped_at = std::string(platform::FaultOpName(op)) + " " + path;
      ChildOptions options;
      options.which = which;
      Status s = RunChild(inst, options, &second);
      if (!s.ok()) ADD_FAILURE() << "the second call: " << s.ToString();
    });
    held.FailNth(0, platform::kFaultAll | platform::kFaultExists);
    std::string error;
    const int rc = e2e::CallExport(held, which, parameter, &error);
    SCOPED_TRACE("the first call stopped at " + stopped_at);
    ASSERT_TRUE(second.finished) << "the second call never ran or gave no result";
    EXPECT_EQ(second.rc, -1);
    EXPECT_EQ(second.error, c.refused);
    EXPECT_EQ(rc, uninterrupted);
    EXPECT_EQ(error, uninterrupted_error);
  }
}

// The marker of an interrupted run stops the call before it changes
// anything: another workstation's (that one must run the update), and this
// workstation's without its journal (only a hand makes that: the tables
// may be half updated and nothing can put them back).
TEST(Marker, AnInterruptedRunsMarkerStopsTheCallWithNothingChanged) {
  e2e::PrivateRegistryEnv env;
  Installation inst;
  ASSERT_OK(MakeInstallation(env, "marker", "2.16.0.100", kClaims, &inst));
  const mkinstall::InstallLayout& l = inst.layout();
  std::string me;
  ASSERT_OK(env.ComputerName(&me));
  const std::string other_message =
      " was interrupted. Run the update again on that workstation first.";
  struct Case {
    const char* what;
    std::string computer, install, message;
  } cases[] = {
      {"other computer", me + "-OTHER", l.install,
       "A database update started from " + l.install + other_message},
      {"other installation", me, "C:\\TAVIK\\",
       "A database update started from C:\\TAVIK\\" + other_message},
      // Marker text reaches the message printable and cut short.
      {"control characters", me + "-OTHER", "C:\\\x1b[31mX\r\\",
       "A database update started from C:\\?[31mX?\\" + other_message},
      {"a long folder", me + "-OTHER", "C:\\" + std::string(300, 'A'),
       "A database update started from C:\\" + std::string(117, 'A') + "..." + other_message},
      {"this workstation, its journal gone", me, l.install,
       "The database update marker " + l.data + kRunMarkerName +
           " is left from an interrupted update, but its journal " + l.install +
           "update\\backup\\" + kJournalName +
           " is gone, so the update cannot put the tables back. Put the data directory back from "
           "a backup taken before the update, then run \"morvhost recover --abandon\"."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_OK(Reset(env, inst));
    const std::string marker =
        "morv run 1\n2026-12-24 09:00:00\t" + c.computer + "\t" + c.install + "\t180\n";
    ASSERT_OK(WriteFileWhole(env, l.data + kRunMarkerName, marker));
    // The working folders below InstallDirectory are made by every call;
    // nothing may be written into them.
    mkinstall::TreeStamp before, after;
    ASSERT_OK(StampWithoutLock(env, l.server, &before));
    std::string error;
    const int rc = e2e::CallUpdate(env, inst.version, &error);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(error, c.message);
    ASSERT_OK(StampWithoutLock(env, l.server, &after));
    for (const std::string& d : mkinstall::TreeDifferences(before, after))
      ADD_FAILURE() << d << " changed";
    mkinstall::TreeStamp work;
    ASSERT_OK(mkinstall::StampTree(env, l.install, &work));
    for (const auto& [path, stamp] : work) EXPECT_EQ(path.back(), '\\') << path << " written";
  }
}

// A drive without room for the copies stops the update before any live
// file is touched, with the free-space message.
TEST(DiskFull, TheSpaceCheckStopsTheUpdateBeforeAnyLiveFileIsTouched) {
  class SmallDisk : public platform::EnvWrapper {
   public:
    explicit SmallDisk(platform::Env& target) : EnvWrapper(target) {}
    Status GetVolumeSpace(const std::string& path, platform::VolumeSpace* space) override {
      MORV_RETURN_IF_ERROR(target().GetVolumeSpace(path, space));
      space->free_bytes = 1u << 20;
      return Status::OK();
    }
  };
  e2e::PrivateRegistryEnv env;
  Installation inst;
  ASSERT_OK(MakeInstallation(env, "space-check", "2.16.0.100", kClaims, &inst));
  SmallDisk small(env);
  std::string error;
  EXPECT_EQ(e2e::CallUpdate(small, inst.version, &error), -1);
  const std::string prefix = "Update0177- Not enough free disk space: ";
  EXPECT_EQ(error.substr(0, prefix.size()), prefix) << error;
  EXPECT_NE(error.find(" MB needed, 1 MB free in "), std::string::npos) << error;
  mkinstall::TreeStamp now;
  ASSERT_OK(StampWithoutLock(env, inst.layout().data, &now));
  EXPECT_TRUE(mkinstall::TreeDifferences(inst.data_stamp, now).empty());
}

// The disk fills up while the tables are copied back: the update fails and
// so does its roll-back, which says so in a second line and keeps the
// copies; once there is room again, the next call puts the tables back and
// runs the updates.
TEST(DiskFull, ARollBackThatCannotFinishSaysSoAndTheNextCallFinishesIt) {
  for (const char* version : kVersions) {
    SCOPED_TRACE(version);
    e2e::PrivateRegistryEnv env;
    Installation inst;
    ASSERT_OK(MakeInstallation(env, Name("fills-up", version), version, kClaims, &inst));
    FillsUpOnCopyBack disk(env, inst.layout().data);
    std::string error;
    EXPECT_EQ(e2e::CallUpdate(disk, inst.version, &error), -1);
    const std::string second = "\r\nSome tables could not be put back; their copies are kept in " +
                               inst.layout().install +
                               "update\\backup\\. Free disk space and run the update again.";
    ASSERT_GT(error.size(), second.size());
    EXPECT_EQ(error.substr(error.size() - second.size()), second);
    EXPECT_TRUE(env.FileExists(inst.layout().install + "update\\backup\\" + kJournalName));
    std::string next_error;
    const int next = e2e::CallUpdate(env, inst.version, &next_error);
    ExpectNone(OutcomeProblems(env, inst, next, next_error), "after the next call");
  }
}

#ifndef MORV_WINE_BUILD
// The same on a real file system too small for the update: a tmpfs mounted
// for the test (needs root; skipped otherwise). With a little more room
// than the installation takes, the space check refuses. With room for the
// check, a file that fills the disk as the first table is copied back makes
// the copy back and the roll-back fail for real; with the file gone, the
// next call finishes.
TEST(DiskFull, OnASmallFileSystem) {
  const std::string mount_point = testing::TestTmpRoot() + "reliability\\small-disk";
  std::string posix = mount_point;
  for (char& c : posix)
    if (c == '\\') c = '/';
  platform::Env& real = platform::DefaultEnv();
  auto run = [](const std::vector<std::string>& argv) {
    std::unique_ptr<platform::ChildProcess> p;
    int code = -1;
    if (platform::StartProcess(argv, &p).ok()) (void)p->Wait(&code);
    return code;
  };
  auto mount = [&](uint64_t kib) {
    return run({"/bin/mount", "-t", "tmpfs", "-o", "size=" + std::to_string(kib) + "k", "tmpfs",
                posix}) == 0;
  };
  struct Unmount {
    std::function<int(const std::vector<std::string>&)> run;
    std::string at;
    bool mounted = false;
    void Now() {
      if (mounted) run({"/bin/umount", at});
      mounted = false;
    }
    ~Unmount() { Now(); }
  } unmount{run, posix};
  testing::RemoveTree(real, mount_point);
  ASSERT_OK(testing::MakeFolders(real, mount_point));

  e2e::PrivateRegistryEnv env;
  Installation inst;
  ASSERT_OK(MakeInstallation(env, "small-disk", "2.16.0.100", 40, &inst));
  uint64_t bytes = 0;
  std::vector<platform::DirEntry> ignored;
  mkinstall::TreeStamp files;
  ASSERT_OK(mkinstall::StampTree(env, inst.pristine, &files));
  for (const auto& [path, stamp] : files) bytes += (stamp.size + 4095) / 4096 * 4096;
  const uint64_t kib = bytes / 1024;
  const std::string root = testing::WithDriveLetter(mount_point) + "\\inst";

  if (!mount(kib + 512)) GTEST_SKIP() << "a small file system cannot be mounted here (needs root)";
  unmount.mounted = true;
  ASSERT_OK(MoveInstallation(env, root, &inst));
  std::string error;
  EXPECT_EQ(e2e::CallUpdate(env, inst.version, &error), -1);
  const std::string prefix = "Update0177- Not enough free disk space: ";
  EXPECT_EQ(error.substr(0, prefix.size()), prefix) << error;
  mkinstall::TreeStamp now;
  ASSERT_OK(StampWithoutLock(env, inst.layout().data, &now));
  EXPECT_TRUE(mkinstall::TreeDifferences(inst.data_stamp, now).empty());

  unmount.Now();
  ASSERT_TRUE(mount(kib * 4 + 4096));
  unmount.mounted = true;
  ASSERT_OK(MoveInstallation(env, root, &inst));
  class FillsUpForReal : public platform::EnvWrapper {
   public:
    FillsUpForReal(platform::Env& target, std::string data, std::string filler)
        : EnvWrapper(target), data_(std::move(data)), filler_(std::move(filler)) {}
    Status ReplaceFile(const std::string& from, const std::string& to) override {
      Status s = target().ReplaceFile(from, to);
      if (s.ok() && !full_ && to.rfind(data_, 0) == 0 && to.find(".dbf") != std::string::npos) {
        full_ = true;
        std::unique_ptr<platform::File> f;
        if (target()
                .OpenFile(filler_, platform::OpenMode::kCreate, platform::Share::kAll, &f)
                .ok()) {
          const std::string block(64 * 1024, 'x');
          uint64_t at = 0;
          while (f->Write(at, block.data(), block.size()).ok()) at += block.size();
          for (size_t n = 4096; n > 0 && f->Write(at, block.data(), n).ok();) at += n;
          (void)f->Close();
        }
      }
      return s;
    }

   private:
    std::string data_, filler_;
    bool full_ = false;
  };
  const std::string filler = testing::WithDriveLetter(mount_point) + "\\filler";
  FillsUpForReal disk(env, inst.layout().data, filler);
  EXPECT_EQ(e2e::CallUpdate(disk, inst.version, &error), -1);
  const std::string second = "\r\nSome tables could not be put back; their copies are kept in " +
                             inst.layout().install +
                             "update\\backup\\. Free disk space and run the update again.";
  ASSERT_GT(error.size(), second.size()) << error;
  EXPECT_EQ(error.substr(error.size() - second.size()), second);
  ASSERT_OK(env.RemoveFile(filler));
  std::string next_error;
  const int next = e2e::CallUpdate(env, inst.version, &next_error);
  ExpectNone(OutcomeProblems(env, inst, next, next_error), "after the next call");
}
#endif

}  // namespace
}  // namespace morv::reliability
