// The plan's disk space against what the run then takes. On generated
// installations of several versions and sizes, with the server folder (the
// data directory and the clone folders) and the local folder (the work
// area and the backups) on drives of their own, the plan's figure for each
// drive is at least the most the run added to it at any moment, and at
// most half as much again (or 64 KiB more, for a drive the call hardly
// changes: from 2.16.0.100 the tables of the data directory lose their
// deleted records about as fast as they gain fields, and the figure, which
// does not know the memo texts of deleted records, keeps a few clusters
// more). The drives are those of a DriveUseEnv, which
// counts each file in whole clusters as the run writes, copies, renames and
// removes it, and names the drives to the plan as the run's volumes. With a
// capacity, the same drives are disks that small: the plan's figure free is
// enough, and less is refused before anything is copied.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "install.h"
#include "plan.h"
#include "platform/drive_use_env.h"
#include "status_matchers.h"
#include "wine_sample.h"

namespace morv::host {
namespace {

struct Case {
  const char* version;
  int claims;
};

// The drives of an installation: server\ and local\ apart.
std::vector<platform::DriveUseEnv::Drive> DrivesOf(const mkinstall::InstallLayout& l) {
  return {{l.root + "server\\", "S:\\", 0, 4096}, {l.install, "L:\\", 0, 4096}};
}

TEST(PlanSpace, EachDrivesFigureBoundsWhatTheRunTakesThere) {
  // From the oldest version (every update, every translation), one between
  // (from 0126, the archives further on) and the newest with updates.
  std::vector<Case> cases = {{"1.65.0.100", 40},  {"1.65.0.100", 400}, {"1.96.0.100", 40},
                             {"1.96.0.100", 400}, {"2.16.0.100", 40},  {"2.16.0.100", 400}};
  cases = sampling::Spread(cases, 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.version) + ", " + std::to_string(c.claims) + " claims");
    e2e::PrivateRegistryEnv env;
    mkinstall::InstallOptions options;
    options.root =
        e2e::ScratchRoot("plan-space-" + std::string(c.version) + "-" + std::to_string(c.claims));
    options.version = c.version;
    options.claims = c.claims;
    mkinstall::InstallSummary summary;
    ASSERT_OK(mkinstall::WriteInstallation(env, options, &summary));
    ASSERT_OK(mkinstall::WriteRegistrySettings(env, summary.layout));
    // The call's own folders (private, update, backup) come first: they
    // are made before the call looks at its space, and counted by neither.
    Directories dirs;
    ASSERT_OK(LocateInstallDirectories(env, &dirs));

    platform::DriveUseEnv drives(env, DrivesOf(summary.layout));
    const Plan plan = MakePlan(drives, nullptr, UpdateCatalogue());
    ASSERT_EQ(plan.call_message, "");
    ASSERT_EQ(plan.drives.size(), 2u);
    std::string error;
    ASSERT_EQ(e2e::CallUpdate(drives, c.version, &error), 0) << error;
    int64_t peaks = 0;
    for (const DriveSpace& d : plan.drives) {
      SCOPED_TRACE(d.volume);
      const int64_t peak = drives.use(d.volume).peak;
      peaks += peak;
      EXPECT_GE(static_cast<int64_t>(d.at_most), peak);
      EXPECT_LE(static_cast<int64_t>(d.at_most), std::max(peak + peak / 2, peak + (64 << 10)));
      EXPECT_EQ(d.needed, WithMargin(d.at_most));
    }
    // The drives were counted at all.
    EXPECT_GT(peaks, 0);
  }
}

// Each drive a disk with exactly what the plan asks free (the figure with
// the margin): the run finishes. One byte less on either drive: the call's
// first update refuses before it copies anything, naming the figure.
TEST(PlanSpace, ExactlyTheFigureFreeFinishesAndLessIsRefusedUpFront) {
  struct Short {
    const char* what;
    const char* drive;  // the drive one byte short; "" for none
  };
  const std::vector<Short> cases = {
      {"exactly", ""}, {"server short", "S:\\"}, {"local short", "L:\\"}};
  for (const Short& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::PrivateRegistryEnv env;
    mkinstall::InstallOptions options;
    options.root = e2e::ScratchRoot(std::string("plan-space-free-") + c.what);
    options.version = "1.65.0.100";
    options.claims = 40;
    mkinstall::InstallSummary summary;
    ASSERT_OK(mkinstall::WriteInstallation(env, options, &summary));
    ASSERT_OK(mkinstall::WriteRegistrySettings(env, summary.layout));
    Directories dirs;
    ASSERT_OK(LocateInstallDirectories(env, &dirs));

    std::vector<platform::DriveUseEnv::Drive> layout = DrivesOf(summary.layout);
    bool shortened = false;
    int first_needed = 0;
    {
      platform::DriveUseEnv measure(env, layout);
      const Plan plan = MakePlan(measure, nullptr, UpdateCatalogue());
      ASSERT_EQ(plan.call_message, "");
      ASSERT_EQ(plan.drives.size(), 2u);
      for (const PlannedRow& r : plan.rows)
        if (r.outcome == RowOutcome::kNeeded && first_needed == 0) first_needed = r.number;
      for (platform::DriveUseEnv::Drive& d : layout)
        for (const DriveSpace& p : plan.drives)
          if (p.volume == d.name) {
            ASSERT_GT(p.needed, 0u);
            d.capacity = p.needed - (d.name == c.drive ? 1 : 0);
            shortened = shortened || d.name == c.drive;
          }
    }
    mkinstall::TreeStamp before, after;
    ASSERT_OK(mkinstall::StampTree(env, options.root, &before));
    platform::DriveUseEnv drives(env, layout);
    std::string error;
    const int rc = e2e::CallUpdate(drives, options.version, &error);
    if (!shortened) {
      EXPECT_EQ(rc, 0) << error;
      continue;
    }
    EXPECT_NE(rc, 0);
    char first[8];
    std::snprintf(first, sizeof first, "%04d", first_needed);
    EXPECT_TRUE(error.starts_with(std::string("Update") + first + "- Not enough free disk space: "))
        << error;
    ASSERT_OK(mkinstall::StampTree(env, options.root, &after));
    // Nothing copied: only the call's log and lock tell of it.
    std::vector<std::string> changed;
    for (const std::string& path : mkinstall::TreeDifferences(before, after))
      if (!path.ends_with("\\morv.log") && !path.ends_with("\\morv.lck")) changed.push_back(path);
    EXPECT_TRUE(changed.empty()) << changed.front() << " and " << changed.size() - 1 << " more";
  }
}

}  // namespace
}  // namespace morv::host
