// What morvhost tells after a call, on a generated installation: a count it
// cannot make whole is not shown as the call's outcome.
#include "call_report.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "damage_fixture.h"
#include "e2e_support.h"
#include "host/exports.h"
#include "platform/fault_env.h"

namespace morv::host {
namespace {

// The dump that cannot be read again after the restore would count no
// charge at all: the report says it cannot tell instead.
TEST(CallReport, ARestoreWhoseDumpCannotBeReadAgainIsNotCountedAsNothingRestored) {
  e2e::PrivateRegistryEnv env;
  DamageFixture installed;
  ASSERT_NO_FATAL_FAILURE(installed.Write(env, "call_report", "2.16.0.100"));
  ASSERT_EQ(RunExport(Export::kBackupRevenueCodeChargeData, nullptr, env), 0);
  Directories dirs;
  ASSERT_OK(LocateInstallDirectories(env, &dirs));
  const std::string dump = dirs.PrivateDirectory + "revupdmp.txt";
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "the dump's read fails" : "the dump reads");
    platform::FaultEnv faulty(env);
    std::ostringstream out;
    {
      CallReport report(faulty, "RestoreRevenueCodeChargeData", nullptr, out);
      ASSERT_EQ(RunExport(Export::kRestoreRevenueCodeChargeData, nullptr, env), 0);
      if (fails) {
        faulty.SetPathFilter(dump);
        faulty.FailNth(1, platform::kFaultRead);
      }
      report.Finish(0, "");
    }
    const std::string told = out.str();
    EXPECT_EQ(told.find("charges restored: ") != std::string::npos, !fails) << told;
    EXPECT_EQ(told.find("cannot be read again") != std::string::npos, fails) << told;
  }
}

}  // namespace
}  // namespace morv::host
