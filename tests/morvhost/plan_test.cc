// morvhost plan against what a real run then does: on generated
// installations, the plan's rows (needed, in place, not needed, the row that
// fails) and the tables of every claim directory it says a row fills or
// adds are exactly the run's; the plan reads the version from TAVIK32.EXE,
// changes no file (bytes and write times), and its disk-space figures are
// not below what the run used.
#include "plan.h"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "common/messages.h"
#include "e2e_support.h"
#include "host/exports.h"
#include "install.h"
#include "status_matchers.h"
#include "updates/progress.h"

namespace morv::host {
namespace {

// Update, claim directory, table, and the live records of a table it fills
// (-1 for one it adds, and where a translation adds rows, which the plan
// cannot count).
using Touch = std::tuple<int, std::string, std::string, long>;

struct RunSeen {
  bool ok = false;
  std::string message;
  std::map<int, UpdateProgress::Step> outcome;  // last step of each update
  std::set<Touch> touched;
};

RunSeen RunUpdates(platform::Env& env, const std::string& version,
                   const std::vector<CatalogueRow>& catalogue) {
  RunSeen seen;
  SetUpdateProgressSink([&](const UpdateProgress& p) {
    if (p.step == UpdateProgress::Step::kTableFilled ||
        p.step == UpdateProgress::Step::kTableAdded) {
      seen.touched.insert({p.number, p.claim_directory, p.table,
                           p.step == UpdateProgress::Step::kTableAdded ? -1L : p.records});
    } else if (p.step == UpdateProgress::Step::kApplied ||
               p.step == UpdateProgress::Step::kNotNeeded ||
               p.step == UpdateProgress::Step::kFailed) {
      seen.outcome[p.number] = p.step;
    }
  });
  Directories dirs;
  TFileVersion v;
  EXPECT_OK(LocateInstallDirectories(env, &dirs));
  EXPECT_OK(ParseVersionText(version, &v));
  const CallStatus result = RunUpdatesForVersion(env, dirs, v, catalogue);
  seen.ok = result.ok();
  seen.message = result.message();
  SetUpdateProgressSink(nullptr);
  return seen;
}

// Write times of every file below root, by path.
void WriteTimes(platform::Env& env, const std::string& root, std::map<std::string, uint64_t>* out) {
  std::vector<platform::DirEntry> entries;
  ASSERT_OK(env.ListDirectory(root, &entries));
  for (const platform::DirEntry& e : entries) {
    if (e.name == "." || e.name == "..") continue;
    if (e.is_directory()) {
      WriteTimes(env, root + e.name + "\\", out);
    } else {
      (*out)[root + e.name] = e.write_time;
    }
  }
}

uint64_t BytesBelow(platform::Env& env, const std::string& root) {
  mkinstall::TreeStamp stamp;
  EXPECT_OK(mkinstall::StampTree(env, root, &stamp));
  uint64_t n = 0;
  for (const auto& [path, s] : stamp) n += s.size;
  return n;
}

TEST(Plan, ListsWhatTheRunThenDoesAndChangesNothing) {
  struct Case {
    const char* version;
    bool stand_ins;  // translations standing in as successes, else the real catalogue
  } cases[] = {
      {"1.65.0.100", true},   // the whole catalogue, new tables and archives ahead
      {"1.65.0.100", false},  // the real catalogue: every translation runs
      {"1.96.0.100", true},  {"2.16.0.100", false}, {"2.24.0.200", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.version) + (c.stand_ins ? " with stand-in translations" : ""));
    const std::vector<CatalogueRow> catalogue =
        c.stand_ins ? e2e::StandInTranslations(0) : UpdateCatalogue();
    e2e::PrivateRegistryEnv env;
    mkinstall::InstallOptions options;
    options.root = e2e::ScratchRoot(std::string("plan-") + c.version + (c.stand_ins ? "-s" : ""));
    options.version = c.version;
    options.claims = 24;
    mkinstall::InstallSummary summary;
    ASSERT_OK(mkinstall::WriteInstallation(env, options, &summary));
    ASSERT_OK(mkinstall::WriteRegistrySettings(env, summary.layout));
    const std::string& root = summary.layout.root;

    mkinstall::TreeStamp before, after;
    std::map<std::string, uint64_t> times_before, times_after;
    ASSERT_OK(mkinstall::StampTree(env, root, &before));
    ASSERT_NO_FATAL_FAILURE(WriteTimes(env, root, &times_before));
    const Plan plan = MakePlan(env, nullptr, catalogue);
    ASSERT_OK(mkinstall::StampTree(env, root, &after));
    ASSERT_NO_FATAL_FAILURE(WriteTimes(env, root, &times_after));
    EXPECT_TRUE(mkinstall::TreeDifferences(before, after).empty());
    EXPECT_EQ(times_before, times_after);

    EXPECT_EQ(plan.version, c.version);
    EXPECT_EQ(plan.version_source, summary.layout.server + "TAVIK32.EXE");
    ASSERT_EQ(plan.outcome, VersionOutcome::RunFrom);
    EXPECT_EQ(plan.first_update, summary.first_update);

    const uint64_t data_before = BytesBelow(env, summary.layout.data);
    const RunSeen run = RunUpdates(env, c.version, catalogue);
    EXPECT_EQ(plan.call_message, run.message);
    std::set<Touch> planned_touched;
    for (const PlannedRow& row : plan.rows) {
      SCOPED_TRACE(row.number);
      auto it = run.outcome.find(row.number);
      switch (row.outcome) {
        case RowOutcome::kNeeded:
          ASSERT_NE(it, run.outcome.end());
          EXPECT_EQ(it->second, UpdateProgress::Step::kApplied);
          break;
        case RowOutcome::kInPlace:
        case RowOutcome::kNotNeeded:
          ASSERT_NE(it, run.outcome.end());
          EXPECT_EQ(it->second, UpdateProgress::Step::kNotNeeded);
          EXPECT_TRUE(row.touched.empty());
          break;
        case RowOutcome::kFails:
          ASSERT_NE(it, run.outcome.end());
          EXPECT_EQ(it->second, UpdateProgress::Step::kFailed);
          EXPECT_EQ(row.message, run.message);
          break;
        case RowOutcome::kNotReached:
          EXPECT_EQ(it, run.outcome.end());
          break;
      }
      if (row.outcome == RowOutcome::kNeeded || row.outcome == RowOutcome::kFails) {
        for (const PlannedTable& t : row.touched)
          planned_touched.insert({row.number, t.entry, t.table, t.added ? -1L : t.records});
      }
    }
    size_t reached = 0;
    for (const PlannedRow& row : plan.rows) reached += row.outcome != RowOutcome::kNotReached;
    EXPECT_EQ(reached, run.outcome.size());
    // Where the plan cannot count, the run's count is not compared; the plan
    // must say so for exactly the tables a translation adds rows to.
    std::set<Touch> run_touched;
    for (Touch t : run.touched) {
      if (planned_touched.count({std::get<0>(t), std::get<1>(t), std::get<2>(t), -1L}))
        std::get<3>(t) = -1;
      run_touched.insert(t);
    }
    EXPECT_EQ(planned_touched, run_touched);

    // The space figures are upper bounds of what the run used.
    if (run.ok) {
      EXPECT_LE(BytesBelow(env, summary.layout.install + "update\\backup\\"), plan.backup_bytes);
      const uint64_t data_after = BytesBelow(env, summary.layout.data);
      EXPECT_LE(data_after > data_before ? data_after - data_before : 0, plan.data_bytes);
    }
    ASSERT_FALSE(plan.drives.empty());
    EXPECT_EQ(plan.drives[0].roles.size(), 3u);  // data, work and backup share the scratch volume
  }
}

TEST(Plan, ReportsWhatTheCallWouldReportBeforeAnyUpdate) {
  e2e::PrivateRegistryEnv env;
  mkinstall::InstallOptions options;
  options.root = e2e::ScratchRoot("plan-versions");
  options.version = "3.5.0.0";
  options.claims = 4;
  options.archives = 0;
  mkinstall::InstallSummary summary;
  ASSERT_OK(mkinstall::WriteInstallation(env, options, &summary));
  ASSERT_OK(mkinstall::WriteRegistrySettings(env, summary.layout));
  struct Case {
    const char* parameter;  // null: from TAVIK32.EXE
    VersionOutcome outcome;
    const char* message;
  } cases[] = {
      {nullptr, VersionOutcome::NothingToRun, ""},
      {" 2.10.0.0 ", VersionOutcome::NoEntry, "Invalid TAVIK32.EXE version number [2.10.0.0]."},
      {"2..0.300", VersionOutcome::NoEntry, msg::kNoVersion.text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameter != nullptr ? c.parameter : "(none)");
    const Plan plan = MakePlan(env, c.parameter, UpdateCatalogue());
    EXPECT_EQ(plan.outcome, c.outcome);
    EXPECT_EQ(plan.call_message, c.message);
    EXPECT_TRUE(plan.rows.empty());
    const nlohmann::json j = nlohmann::json::parse(PlanJson(plan));
    EXPECT_EQ(j["call_succeeds"], std::string(c.message).empty());
    EXPECT_EQ(j["call_message"], c.message);
  }

  // Without settings: the call's own message.
  e2e::PrivateRegistryEnv empty;
  EXPECT_EQ(MakePlan(empty, nullptr, UpdateCatalogue()).call_message, msg::kNoDirectories.text);
}

}  // namespace
}  // namespace morv::host
