// What the next call makes of what an interrupted one left, over generated
// installations (reliability_support.h): states only a hand makes (a
// journal or marker removed, a backup gone) after kills at several points;
// the tables put back by hand and used again, after a kill and after a
// roll-back that could not finish; journals that are not the library's
// own (outside paths in every spelling, another installation, odd names,
// odd files); and the tools (plan, verify) after a kill. Each refusal
// changes nothing: the installation and a sentinel in every place a path
// points to keep their stamps.
#include "updates/recovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "engine/engine.h"
#include "host/exports.h"
#include "plan.h"
#include "platform/ascii.h"
#include "platform/fault_env.h"
#include "platform/process.h"
#include "reliability_support.h"
#include "scratch_folder.h"
#include "status_matchers.h"
#include "updates/catalogue_row.h"
#include "updates/durable_files.h"
#include "updates/journal.h"
#include "updates/run_journal.h"
#include "verify.h"

namespace morv::reliability {
namespace {

constexpr int kClaims = 8;

#ifdef MORV_WINE_BUILD
constexpr bool kWine = true;
#else
constexpr bool kWine = false;
#endif

std::string JournalOf(const Installation& inst) {
  return inst.layout().install + "update\\backup\\" + kJournalName;
}
std::string MarkerOf(const Installation& inst) { return inst.layout().data + kRunMarkerName; }

Status Restore(platform::Env& env, const std::string& copy, const std::string& root) {
  testing::RemoveTree(env, root);
  return mkinstall::CopyTree(env, copy, root);
}

// Kill points of a run between its first update past the point of no
// return and the journal's completion record: the journal's second write
// and its last one.
std::vector<uint64_t> InterruptedPoints(const std::vector<TracedCall>& trace, size_t count) {
  std::vector<uint64_t> writes;
  for (const TracedCall& c : trace)
    if (c.op == "replace" && c.path.find(std::string(kJournalName) + ".tmp") != std::string::npos)
      writes.push_back(c.n);
  std::vector<uint64_t> points;
  if (writes.size() < 3) return points;
  const uint64_t from = writes[1] + 1, to = writes.back() - 1;
  for (size_t i = 0; i < count; ++i)
    points.push_back(from + (to - from) * (2 * i + 1) / (2 * count));
  return points;
}

// A run of `inst` killed at `n`, its installation kept in `copy`; the
// journal it left.
void KillAndKeep(e2e::PrivateRegistryEnv& env, const Installation& inst, uint64_t n,
                 const std::string& copy, Journal* journal) {
  ASSERT_OK(Reset(env, inst));
  ChildResult killed;
  ASSERT_OK(RunChild(inst, {n}, &killed));
  ASSERT_FALSE(killed.finished);
  ASSERT_OK(ReadJournal(env, JournalOf(inst), journal));
  ASSERT_FALSE(journal->entries.empty());
  ASSERT_FALSE(journal->done);
  ASSERT_TRUE(env.FileExists(MarkerOf(inst)));
  testing::RemoveTree(env, copy);
  ASSERT_OK(mkinstall::CopyTree(env, inst.layout().root, copy));
}

// The first table a journal puts back: its live folder and name.
std::pair<std::string, std::string> FirstTable(const Journal& j) {
  for (const JournalEntry& e : j.entries)
    for (const RestoreStep& s : e.steps)
      if (s.kind != RestoreStep::Kind::kRemove) return {AppendTrailingBackslash(s.live), s.table};
  return {"", ""};
}

// New work on a table: one record more.
void AddRecord(platform::Env& env, const std::string& dbf) {
  engine::CODE4* c4 = engine::code4initP(env);
  engine::DATA4* d = engine::d4open(c4, dbf.c_str());
  ASSERT_NE(d, nullptr) << dbf << ": " << engine::code4lastErrorMessage(c4);
  EXPECT_EQ(engine::d4appendBlank(d), 0);
  EXPECT_EQ(engine::d4close(d), 0);
  engine::code4initUndo(c4);
}

long Records(platform::Env& env, const std::string& dbf) {
  engine::CODE4* c4 = engine::code4initP(env);
  engine::code4autoOpen(c4, 0);
  engine::DATA4* d = engine::d4open(c4, dbf.c_str());
  const long n = d != nullptr ? engine::d4recCount(d) : -1;
  if (d != nullptr) (void)engine::d4close(d);
  engine::code4initUndo(c4);
  return n;
}

// Lists folders without the entries named `skip` (an odd file the stamps
// must not open: a FIFO would wait for ever).
class Skipping : public platform::EnvWrapper {
 public:
  Skipping(platform::Env& target, std::string skip) : EnvWrapper(target), skip_(std::move(skip)) {}
  Status ListDirectory(const std::string& dir, std::vector<platform::DirEntry>* entries) override {
    MORV_RETURN_IF_ERROR(target().ListDirectory(dir, entries));
    if (!skip_.empty())
      entries->erase(std::remove_if(entries->begin(), entries->end(),
                                    [&](const platform::DirEntry& e) {
                                      return platform::EqualsIgnoreCase(e.name, skip_);
                                    }),
                     entries->end());
    return Status::OK();
  }

 private:
  std::string skip_;
};

// The call is refused with a message holding `expected`, and nothing below
// `root` (nor in `also`) changes; entries named `skip` are not looked at.
void ExpectRefusedUnchanged(platform::Env& env, const Installation& inst,
                            const std::string& expected, const std::vector<std::string>& also = {},
                            const std::string& skip = "") {
  std::vector<std::string> roots = also;
  roots.push_back(inst.layout().root);
  Skipping stamps(env, skip);
  std::vector<mkinstall::TreeStamp> before(roots.size()), after(roots.size());
  for (size_t i = 0; i < roots.size(); ++i)
    ASSERT_OK(StampWithoutLock(stamps, roots[i], &before[i]));
  std::string error;
  EXPECT_EQ(e2e::CallUpdate(env, inst.version, &error), -1);
  EXPECT_NE(error.find(expected), std::string::npos) << error;
  for (size_t i = 0; i < roots.size(); ++i) {
    ASSERT_OK(StampWithoutLock(stamps, roots[i], &after[i]));
    for (const std::string& d : mkinstall::TreeDifferences(before[i], after[i]))
      ADD_FAILURE() << d << " changed by the refused call";
  }
}

void Abandon(platform::Env& env, const Installation& inst) {
  Directories dirs;
  ASSERT_OK(LocateInstallDirectories(env, &dirs));
  const RecoveryPlan plan = PlanRecovery(env, dirs, UpdateCatalogue());
  ASSERT_OK(AbandonInterruptedRun(env, plan));
  EXPECT_FALSE(env.FileExists(JournalOf(inst)));
  EXPECT_FALSE(env.FileExists(MarkerOf(inst)));
}

// A journal or marker taken away, or a backup it names, after a kill at
// several points: a state only a hand makes. The call refuses it with its
// message and changes nothing; "recover --abandon" then retires it.
TEST(HandMade, StatesAfterAKillAreRefusedWithNothingChanged) {
  e2e::PrivateRegistryEnv env;
  Installation inst;
  ASSERT_OK(MakeInstallation(env, "hand-made", "2.16.0.100", kClaims, &inst));
  std::vector<TracedCall> trace;
  ASSERT_OK(ChildTrace(env, inst, &trace));
  const std::vector<uint64_t> points = InterruptedPoints(trace, kWine ? 1 : 3);
  ASSERT_FALSE(points.empty());
  const std::string copy = inst.scratch + "killed\\";
  for (uint64_t n : points) {
    SCOPED_TRACE("killed at " + std::to_string(n));
    Journal journal;
    KillAndKeep(env, inst, n, copy, &journal);
    if (::testing::Test::HasFailure()) return;
    const auto [live, table] = FirstTable(journal);
    struct Case {
      const char* what;
      std::function<void()> make;
      std::string message;
    } cases[] = {
        {"the journal removed", [&] { ASSERT_OK(env.RemoveFile(JournalOf(inst))); },
         "is left from an interrupted update, but its journal " + JournalOf(inst) + " is gone"},
        {"the marker removed", [&] { ASSERT_OK(env.RemoveFile(MarkerOf(inst))); },
         "names an interrupted update, but the database update marker " + MarkerOf(inst) +
             " that goes with it is gone"},
        {"a backup removed",
         [&] {
           Directories dirs;
           ASSERT_OK(LocateInstallDirectories(env, &dirs));
           const RecoveryPlan plan = PlanRecovery(env, dirs, UpdateCatalogue());
           ASSERT_EQ(plan.kind, RecoveryPlan::Kind::kRollBack) << plan.message;
           for (const RecoveryStep& r : plan.steps)
             if (r.step.kind != RestoreStep::Kind::kRemove) {
               ASSERT_OK(env.RemoveFile(r.source + r.step.table + ".dbf"));
               return;
             }
         },
         "names the backup "},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      ASSERT_OK(Restore(env, copy, inst.layout().root));
      c.make();
      ExpectRefusedUnchanged(env, inst, c.message);
      Abandon(env, inst);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// The data directory put back by hand from a copy taken before the update,
// then used (a record added), after a killed run and after a roll-back
// that could not finish, step by step as docs/guide.md says. The next call refuses to roll back
// over the new work and changes nothing; "recover --abandon", then the update, which keeps the new
// record. Put back whole, the marker is gone with the rest; put back table by table, the marker
// stays and the changed table is named.
TEST(RestoreByHand, ThenNewWorkTheCallRefusesAndAbandonKeepsTheWork) {
  e2e::PrivateRegistryEnv env;
  Installation inst;
  const std::string version = kWine ? "2.16.0.100" : "1.65.0.100";
  ASSERT_OK(MakeInstallation(env, "by-hand", version, kClaims, &inst));
  const mkinstall::InstallLayout& l = inst.layout();
  std::vector<TracedCall> trace;
  ASSERT_OK(ChildTrace(env, inst, &trace));
  const std::vector<uint64_t> half = InterruptedPoints(trace, 1);
  ASSERT_EQ(half.size(), 1u);
  const std::string copy = inst.scratch + "interrupted\\", work = inst.scratch + "with-work\\";

  for (const char* how : {"killed", "roll-back failed"}) {
    SCOPED_TRACE(how);
    Journal journal;
    if (std::string(how) == "killed") {
      KillAndKeep(env, inst, half[0], copy, &journal);
    } else {
      ASSERT_OK(Reset(env, inst));
      FillsUpOnCopyBack disk(env, l.data);
      std::string error;
      ASSERT_EQ(e2e::CallUpdate(disk, inst.version, &error), -1);
      ASSERT_NE(error.find("Some tables could not be put back"), std::string::npos) << error;
      ASSERT_OK(ReadJournal(env, JournalOf(inst), &journal));
      testing::RemoveTree(env, copy);
      ASSERT_OK(mkinstall::CopyTree(env, l.root, copy));
    }
    if (::testing::Test::HasFailure()) return;
    for (bool whole_folder : {true, false}) {
      SCOPED_TRACE(whole_folder ? "the data directory put back whole" : "table by table");
      ASSERT_OK(Restore(env, copy, l.root));
      if (whole_folder) testing::RemoveTree(env, l.data);
      ASSERT_OK(mkinstall::CopyTree(env, inst.before_data, l.data));
      const auto [live, table] = FirstTable(journal);
      ASSERT_FALSE(table.empty());
      AddRecord(env, live + table + ".dbf");
      const long records = Records(env, live + table + ".dbf");
      testing::RemoveTree(env, work);
      ASSERT_OK(mkinstall::CopyTree(env, l.data, work));
      ExpectRefusedUnchanged(env, inst,
                             whole_folder ? "the data directory may have been put back by hand"
                                          : " has changed since the interrupted update left it");
      // The guide's steps: "recover" lists the tables, they are put back
      // (above), "recover --abandon", verify is clean, the update runs.
      Directories dirs;
      ASSERT_OK(LocateInstallDirectories(env, &dirs));
      const RecoveryPlan shown = PlanRecovery(env, dirs, UpdateCatalogue());
      bool listed = false;
      for (const RecoveryStep& r : shown.steps)
        listed = listed || (r.step.table == table && AppendTrailingBackslash(r.step.live) == live);
      EXPECT_TRUE(listed) << "recover lists " << table;
      Abandon(env, inst);
      const host::VerifyResult verified =
          host::VerifyInstallation(env, inst.version.c_str(), UpdateCatalogue());
      for (const host::VerifyProblem& p : verified.problems)
        ADD_FAILURE() << "verify: " << p.path << ": " << p.what;
      std::string error;
      EXPECT_EQ(e2e::CallUpdate(env, inst.version, &error), inst.reference_rc) << error;
      if (inst.reference_rc == 0) {
        for (const std::string& p :
             e2e::RecordProblems(env, work, l.data, TranslatedTables(inst.summary.first_update)))
          ADD_FAILURE() << "after the update: " << p;
        EXPECT_EQ(Records(env, live + table + ".dbf"), records) << "the new record is kept";
      }
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// An installation of 2.16.0.100 whose call fails at its last update and
// rolls back, and a table of its data directory that the call replaced
// twice (it kept an "original\" copy of it); the installation as the
// failed call left it.
void FailedCallWithATableReplacedTwice(e2e::PrivateRegistryEnv& env, const std::string& name,
                                       Installation* inst, std::string* table) {
  ASSERT_OK(MakeInstallation(env, name, "2.16.0.100", kClaims, inst, "updt0073\\bcpoc.dbt"));
  ASSERT_EQ(inst->reference_rc, -1);
  std::string error;
  ASSERT_EQ(e2e::CallUpdate(env, inst->version, &error), -1);
  std::vector<platform::DirEntry> parked;
  ASSERT_OK(env.ListDirectory(inst->layout().install + "update\\backup\\original\\", &parked));
  table->clear();
  for (const platform::DirEntry& e : parked)
    if (table->empty() && e.name.size() > 4 &&
        platform::EqualsIgnoreCase(e.name.substr(e.name.size() - 4), ".dbf"))
      *table = e.name.substr(0, e.name.size() - 4);
  ASSERT_FALSE(table->empty()) << "the call kept no original copy";
}

// A call that failed and rolled back keeps its backups, "original\" copies
// among them; then the tables are used (a record added). The next call
// discards those copies before it backs the tables up anew, and a power
// failure once it has passed its point of no return must not bring them
// back: the roll-back would put the older table over the newer work. Cut
// just after the journal first names a table whose earlier copy was
// discarded, in both models; the next call must end as the reference
// (failing at the last update with every table, the new record too, as
// before).
TEST(EarlierBackups, APowerCutDoesNotBringBackACopyTheNextCallDiscarded) {
  e2e::PrivateRegistryEnv env;
  Installation inst;
  std::string table, error;
  ASSERT_NO_FATAL_FAILURE(FailedCallWithATableReplacedTwice(env, "earlier-backups", &inst, &table));
  const mkinstall::InstallLayout& l = inst.layout();
  AddRecord(env, l.data + table + ".dbf");
  const long records = Records(env, l.data + table + ".dbf");
  ASSERT_OK(TakeAsPristine(env, &inst));
  ASSERT_EQ(inst.reference_rc, -1);

  std::vector<TracedCall> trace;
  ASSERT_OK(ChildTrace(env, inst, &trace));
  // The journal write after the marker's, which names the update.
  uint64_t point = 0;
  bool discarded = false, marked = false;
  for (const TracedCall& c : trace) {
    discarded = discarded || (c.op == "remove" &&
                              platform::ContainsIgnoreCase(c.path, "original\\" + table + ".dbf"));
    if (!discarded || c.op != "replace") continue;
    marked = marked || c.path.find(std::string(kRunMarkerName) + ".tmp") != std::string::npos;
    if (marked && c.path.find(std::string(kJournalName) + ".tmp") != std::string::npos) {
      point = c.n + 1;
      break;
    }
  }
  ASSERT_NE(point, 0u) << "no journal write after " << table << "'s earlier copy was discarded";
  for (const char* model : {"data", "folders"}) {
    SCOPED_TRACE(std::string(model) + " power cut at " + std::to_string(point));
    ASSERT_OK(Reset(env, inst));
    ChildOptions options{point};
    options.power_cut = model;
    options.plan = inst.scratch + "power-cut.plan";
    ChildResult cut;
    ASSERT_OK(RunChild(inst, options, &cut));
    ASSERT_FALSE(cut.finished);
    ASSERT_OK(platform::ApplyPowerCut(env, options.plan));
    const int rc = e2e::CallUpdate(env, inst.version, &error);
    for (const std::string& p : OutcomeProblems(env, inst, rc, error))
      ADD_FAILURE() << "after the next call: " << p;
    EXPECT_EQ(Records(env, l.data + table + ".dbf"), records) << "the new record is kept";
  }
}

// A call that fails rolls a table it replaced twice back from its
// "original\" copy; killed once the first of those restores has put the
// table back, it leaves the table as it was before the call while the
// journal still names every update. The next call must take that state for
// one the call left, not for new work, and end as the reference.
TEST(InterruptedRollBack, ATableBackAsBeforeTheCallIsRecognised) {
  e2e::PrivateRegistryEnv env;
  Installation inst;
  std::string table, error;
  ASSERT_NO_FATAL_FAILURE(
      FailedCallWithATableReplacedTwice(env, "interrupted-roll-back", &inst, &table));
  const mkinstall::InstallLayout& l = inst.layout();
  ASSERT_OK(Reset(env, inst));

  // The table's copies into the data directory: the updates' copies back,
  // then the roll-back's, the last of them the oldest update's.
  std::vector<TracedCall> trace;
  ASSERT_OK(ChildTrace(env, inst, &trace));
  std::vector<uint64_t> put_back;
  for (const TracedCall& c : trace)
    if (c.op == "replace" && platform::ContainsIgnoreCase(c.path, table + ".dbf") &&
        !platform::ContainsIgnoreCase(c.path, "update\\"))
      put_back.push_back(c.n);
  ASSERT_GE(put_back.size(), 4u) << table << " is not put back by two updates and the roll-back";
  Journal journal;
  KillAndKeep(env, inst, put_back[put_back.size() - 2] + 1, inst.scratch + "killed", &journal);
  EXPECT_TRUE(SameFileContent(env, l.data + table + ".dbf",
                              l.install + "update\\backup\\original\\" + table + ".dbf"))
      << "the kill is not after a restore from the original copy";
  const int rc = e2e::CallUpdate(env, inst.version, &error);
  for (const std::string& p : OutcomeProblems(env, inst, rc, error))
    ADD_FAILURE() << "after the next call: " << p;
}

#ifndef MORV_WINE_BUILD
void RunProgram(const std::vector<std::string>& argv) {
  std::unique_ptr<platform::ChildProcess> p;
  int code = -1;
  ASSERT_OK(platform::StartProcess(argv, &p));
  ASSERT_OK(p->Wait(&code));
  ASSERT_EQ(code, 0) << argv[0];
}
// The path as this system's programs take it: no drive letter, "/".
std::string Posix(std::string path) {
  if (path.size() >= 2 && path[1] == ':') path.erase(0, 2);
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}
#endif

const CatalogueRow& FirstRow(UpdateProcedure procedure) {
  for (const CatalogueRow& r : UpdateCatalogue())
    if (r.procedure == procedure) return r;
  return UpdateCatalogue().front();
}

// Journals the library did not write: each is refused as unreadable before
// any step is done, and no file is touched, in the installation or at the
// places their paths point to (a sentinel copy of the tables there). Odd
// files in the journal's, the marker's and the lock's place are refused
// without following them (natively: a Windows program makes no FIFO or
// Unix link; tests/morvhost/morvhost_recover_test.sh has them under Wine).
TEST(BadJournals, AreRefusedAndNothingOutsideIsTouched) {
  e2e::PrivateRegistryEnv env;
  Installation inst;
  ASSERT_OK(MakeInstallation(env, "bad-journals", "2.16.0.100", kClaims, &inst));
  const mkinstall::InstallLayout& l = inst.layout();
  const CatalogueRow& single = FirstRow(UpdateProcedure::SingleTable);
  const CatalogueRow& claim = FirstRow(UpdateProcedure::ClaimArchive);
  const CatalogueRow& added = FirstRow(UpdateProcedure::NewTable);
  ASSERT_EQ(single.procedure, UpdateProcedure::SingleTable);
  ASSERT_EQ(claim.procedure, UpdateProcedure::ClaimArchive);
  ASSERT_EQ(added.procedure, UpdateProcedure::NewTable);
  const std::string t = single.tables.at(0), a = added.tables.at(0);
  ASSERT_EQ(std::find(added.tables.begin(), added.tables.end(), "bcclaim"), added.tables.end());
  const std::string outside = inst.scratch + "outside\\";
  const std::string backup = l.install + "update\\backup\\";
  std::string me;
  ASSERT_OK(env.ComputerName(&me));

  Journal base;
  base.run = {"2026-12-24 09:00:00", me, l.install};
  base.data_directory = l.data;
  auto entry = [](const CatalogueRow& row, RestoreStep step) {
    return JournalEntry{row.number, {std::move(step)}};
  };
  auto table_step = [&](const std::string& b, const std::string& live, const std::string& name) {
    return RestoreStep{RestoreStep::Kind::kTable, b, live, name, single.memo_rule};
  };
  auto claim_step = [&](const std::string& b, const std::string& live) {
    return RestoreStep{RestoreStep::Kind::kClaimTable, b, live, claim.tables.at(0),
                       claim.memo_rule};
  };
  auto remove = [](const std::string& path) {
    return RestoreStep{RestoreStep::Kind::kRemove, "", path};
  };
  std::string slashed = l.data + "..\\..\\..\\outside\\" + a + ".dbf";
  for (char& c : slashed)
    if (c == '\\') c = '/';
  struct Case {
    const char* what;
    std::function<void(Journal*)> edit;
  } cases[] = {
      {"remove of an outside file",
       [&](Journal* j) { j->entries = {entry(added, remove(outside + a + ".dbf"))}; }},
      {"remove through ..\\..\\ from the data directory",
       [&](Journal* j) {
         j->entries = {entry(added, remove(l.data + "..\\..\\..\\outside\\" + a + ".dbf"))};
       }},
      {"remove through DATA\\archub92\\..\\..\\",
       [&](Journal* j) {
         j->entries = {
             entry(added, remove(l.data + "archub92\\..\\..\\..\\..\\outside\\" + a + ".dbf"))};
       }},
      {"remove with forward slashes",
       [&](Journal* j) { j->entries = {entry(added, remove(slashed))}; }},
      {"remove on another drive",
       [&](Journal* j) { j->entries = {entry(added, remove("Q:\\outside\\" + a + ".dbf"))}; }},
      {"remove from the root",
       [&](Journal* j) { j->entries = {entry(added, remove("\\outside\\" + a + ".dbf"))}; }},
      {"remove of a live table the update does not add",
       [&](Journal* j) { j->entries = {entry(added, remove(l.data + "bcclaim.dbf"))}; }},
      {"a table put back into an outside folder",
       [&](Journal* j) { j->entries = {entry(single, table_step(backup, outside, t))}; }},
      {"a table put back from an outside folder",
       [&](Journal* j) { j->entries = {entry(single, table_step(outside, l.data, t))}; }},
      {"a claim directory climbing out",
       [&](Journal* j) {
         j->entries = {entry(claim, claim_step(backup + "archub92\\x\\",
                                               l.data + "archub92\\..\\..\\..\\..\\outside\\"))};
       }},
      {"a claim directory that is not one",
       [&](Journal* j) {
         j->entries = {entry(claim, claim_step(backup + "other\\x\\", l.data + "other\\x\\"))};
       }},
      {"a table name with a separator",
       [&](Journal* j) {
         j->entries = {entry(single, table_step(backup, l.data, "..\\..\\..\\outside\\" + t))};
       }},
      {"a table of another update",
       [&](Journal* j) { j->entries = {entry(single, table_step(backup, l.data, "bcclaim"))}; }},
      {"an update the catalogue lacks",
       [&](Journal* j) {
         j->entries = {JournalEntry{9999, {table_step(backup, l.data, t)}}};
       }},
      {"another installation's journal",
       [&](Journal* j) {
         j->entries = {entry(single, table_step(backup, l.data, t))};
         j->run.install_directory = "C:\\OTHER\\";
       }},
      {"another data directory",
       [&](Journal* j) {
         j->entries = {entry(single, table_step(backup, outside, t))};
         j->data_directory = outside;
       }},
      {"a state of an outside file",
       [&](Journal* j) {
         j->entries = {entry(single, table_step(backup, l.data, t))};
         j->states = {{outside + t + ".dbf", 1, 1}};
       }},
  };
  auto prepare = [&] {
    ASSERT_OK(Reset(env, inst));
    testing::RemoveTree(env, outside);
    ASSERT_OK(mkinstall::CopyTree(env, l.data, outside));
    // A backup for the steps that name one, so that only the path is wrong;
    // the working folders every call makes.
    ASSERT_OK(testing::MakeFolders(env, backup));
    ASSERT_OK(testing::MakeFolders(env, l.install + "private\\"));
    ASSERT_OK(mkinstall::CopyTree(env, l.data, backup));
    ASSERT_OK(WriteRunMarker(env, MarkerOf(inst), RunMarker{base.run, single.number}));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    prepare();
    Journal j = base;
    c.edit(&j);
    ASSERT_OK(WriteJournal(env, JournalOf(inst), j));
    ExpectRefusedUnchanged(env, inst, "Unable to read the update journal " + JournalOf(inst) + ": ",
                           {outside});
    if (::testing::Test::HasFailure()) return;
  }

  // The installation's own folders in another spelling ("/", "x\..\",
  // doubled separators, "."): recovery rolls them back, acting on them as
  // the installation spells them, where its check looked.
  {
    SCOPED_TRACE("the installation's own folders, spelled otherwise");
    prepare();
    std::string odd_data = l.data + "archub92\\..\\.\\";
    for (char& c : odd_data)
      if (c == '\\') c = '/';
    Journal j = base;
    j.entries = {entry(single, table_step(backup + "private\\..\\", odd_data, t))};
    j.states = {{odd_data + t + ".dbf", 1, 1}};
    ASSERT_OK(WriteJournal(env, JournalOf(inst), j));
    Directories dirs;
    ASSERT_OK(LocateInstallDirectories(env, &dirs));
    const RecoveryPlan plan = PlanRecovery(env, dirs, UpdateCatalogue());
    ASSERT_EQ(plan.kind, RecoveryPlan::Kind::kRollBack) << plan.message;
    ASSERT_EQ(plan.steps.size(), 1u);
    EXPECT_EQ(plan.steps[0].step.live, l.data);
    EXPECT_EQ(plan.steps[0].step.backup, backup);
    EXPECT_EQ(plan.journal.states.at(0).path, l.data + t + ".dbf");
  }

#ifndef MORV_WINE_BUILD
  const std::string lock = l.data + kLockFileName;
  const std::string good = inst.scratch + "good.jnl";
  struct Odd {
    const char* what;
    std::string path;  // the journal, the marker or the lock
    std::function<void(const std::string&)> make;
    std::string message;
  } odd[] = {
      {"a FIFO for the journal", JournalOf(inst),
       [&](const std::string& p) {
         RunProgram({"/usr/bin/mkfifo", Posix(p)});
       },
       "Unable to read the update journal " + JournalOf(inst) + ": "},
      {"a folder for the journal", JournalOf(inst),
       [&](const std::string& p) { ASSERT_OK(env.MakeDirectory(p)); },
       "Unable to read the update journal " + JournalOf(inst) + ": "},
      {"a link for the journal", JournalOf(inst),
       [&](const std::string& p) {
         RunProgram({"/bin/ln", "-sr", Posix(good), Posix(p)});
       },
       "Unable to read the update journal " + JournalOf(inst) + ": "},
      {"a FIFO for the marker", MarkerOf(inst),
       [&](const std::string& p) {
         RunProgram({"/usr/bin/mkfifo", Posix(p)});
       },
       "Unable to read the database update marker " + MarkerOf(inst) + "."},
      {"a link for the marker", MarkerOf(inst),
       [&](const std::string& p) {
         RunProgram({"/bin/ln", "-sr", Posix(good), Posix(p)});
       },
       "Unable to read the database update marker " + MarkerOf(inst) + "."},
      {"a FIFO for the lock", lock,
       [&](const std::string& p) {
         RunProgram({"/usr/bin/mkfifo", Posix(p)});
       },
       "Unable to create the lock file " + lock + "."},
      {"a folder for the lock", lock,
       [&](const std::string& p) { ASSERT_OK(env.MakeDirectory(p)); },
       "Unable to create the lock file " + lock + "."},
      {"a dangling link for the lock", lock,
       [&](const std::string& p) {
         RunProgram({"/bin/ln", "-s", Posix(outside + "made-by-the-lock"), Posix(p)});
       },
       "Unable to create the lock file " + lock + "."},
  };
  for (const Odd& c : odd) {
    SCOPED_TRACE(c.what);
    prepare();
    Journal j = base;
    j.entries = {entry(single, table_step(backup, l.data, t))};
    ASSERT_OK(WriteJournal(env, good, j));
    if (c.path != JournalOf(inst)) {
      ASSERT_OK(WriteJournal(env, JournalOf(inst), j));
    }
    if (c.path == MarkerOf(inst)) {
      ASSERT_OK(env.RemoveFile(MarkerOf(inst)));
    }
    c.make(c.path);
    const size_t slash = c.path.find_last_of('\\');
    ExpectRefusedUnchanged(env, inst, c.message, {outside}, c.path.substr(slash + 1));
    EXPECT_FALSE(env.FileExists(outside + "made-by-the-lock"));
    if (::testing::Test::HasFailure()) return;
  }
#endif
}

#ifndef MORV_WINE_BUILD
// morv.log is read and rewritten in place by every call that logs: a link
// in its place must not lead the call to a file outside the installation.
TEST(BadJournals, ALinkInTheRunLogsPlaceIsNotFollowed) {
  e2e::PrivateRegistryEnv env;
  Installation inst;
  ASSERT_OK(MakeInstallation(env, "log-link", "2.16.0.100", kClaims, &inst));
  const std::string outside = inst.scratch + "outside.txt";
  const std::string text = "not the run log\r\n";
  {
    std::unique_ptr<platform::File> f;
    ASSERT_OK(env.OpenFile(outside, platform::OpenMode::kCreate, platform::Share::kAll, &f));
    ASSERT_OK(f->Write(0, text.data(), text.size()));
    ASSERT_OK(f->Close());
  }
  const std::string log = inst.layout().install + "update\\backup\\morv.log";
  // The folders a first call would make, so the link can stand there.
  (void)env.MakeDirectory(inst.layout().install + "update\\");
  (void)env.MakeDirectory(inst.layout().install + "update\\backup\\");
  RunProgram({"/bin/ln", "-sr", Posix(outside), Posix(log)});
  std::string error;
  EXPECT_EQ(e2e::CallUpdate(env, inst.version, &error), 0) << error;
  std::unique_ptr<platform::File> f;
  ASSERT_OK(env.OpenFile(outside, platform::OpenMode::kRead, platform::Share::kAll, &f));
  std::string after(64, '\0');
  size_t got = 0;
  ASSERT_OK(f->Read(0, after.data(), after.size(), &got));
  ASSERT_OK(f->Close());
  after.resize(got);
  EXPECT_EQ(after, text);
}
#endif

// After a kill, plan shows the roll-back first, table by table, then the
// updates after it, and would succeed; verify reports the interrupted
// update with its remedy. Once the next call has rolled it back and run,
// neither shows it.
TEST(Tools, PlanAndVerifyAfterAKill) {
  e2e::PrivateRegistryEnv env;
  Installation inst;
  ASSERT_OK(MakeInstallation(env, "tools", "2.16.0.100", kClaims, &inst));
  std::vector<TracedCall> trace;
  ASSERT_OK(ChildTrace(env, inst, &trace));
  const std::vector<uint64_t> half = InterruptedPoints(trace, 1);
  ASSERT_EQ(half.size(), 1u);
  Journal journal;
  KillAndKeep(env, inst, half[0], inst.scratch + "killed\\", &journal);
  if (::testing::Test::HasFailure()) return;

  const host::Plan plan = host::MakePlan(env, inst.version.c_str(), UpdateCatalogue());
  EXPECT_EQ(plan.recovery.kind, RecoveryPlan::Kind::kRollBack) << plan.recovery.message;
  EXPECT_FALSE(plan.recovery.steps.empty());
  EXPECT_EQ(plan.call_message, "");
  EXPECT_FALSE(plan.rows.empty());
  std::ostringstream text;
  host::PrintPlan(plan, text);
  const std::string printed = text.str();
  const size_t roll_back = printed.find("the next call rolls it back first");
  const size_t version = printed.find("installed version:");
  EXPECT_NE(roll_back, std::string::npos) << printed;
  EXPECT_LT(roll_back, version) << printed;
  EXPECT_NE(printed.find("put back " + FirstTable(journal).second + " in "), std::string::npos)
      << printed;

  const host::VerifyResult verify =
      host::VerifyInstallation(env, inst.version.c_str(), UpdateCatalogue());
  ASSERT_FALSE(verify.problems.empty());
  EXPECT_EQ(verify.problems.front().path, JournalOf(inst));
  EXPECT_NE(
      verify.problems.front().what.find("the next UpdateDatabaseStructures call rolls it back"),
      std::string::npos)
      << verify.problems.front().what;

  std::string error;
  const int rc = e2e::CallUpdate(env, inst.version, &error);
  for (const std::string& p : OutcomeProblems(env, inst, rc, error)) ADD_FAILURE() << p;
  EXPECT_EQ(host::MakePlan(env, inst.version.c_str(), UpdateCatalogue()).recovery.kind,
            RecoveryPlan::Kind::kNothing);
}

}  // namespace
}  // namespace morv::reliability
