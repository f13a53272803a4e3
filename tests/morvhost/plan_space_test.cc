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
// removes it, and names the drives to the plan as the run's volumes.
#include <gtest/gtest.h>

#include <algorithm>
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
    for (const DriveSpace& d : plan.drives) {
      SCOPED_TRACE(d.volume);
      const int64_t peak = drives.use(d.volume).peak;
      ASSERT_GT(peak, 0);
      EXPECT_GE(static_cast<int64_t>(d.at_most), peak);
      EXPECT_LE(static_cast<int64_t>(d.at_most), std::max(peak + peak / 2, peak + (64 << 10)));
      EXPECT_EQ(d.needed, WithMargin(d.at_most));
    }
  }
}

}  // namespace
}  // namespace morv::host
