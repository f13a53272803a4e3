// The outline of the four exports over an in-memory Env: directories,
// the installed version's source, the outcome and what reaches MORV_ERR.
#include "host/exports.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/messages.h"
#include "platform/library_entry.h"
#include "test_env.h"

namespace morv {
namespace {

using testing::TestEnv;

// Calls the exports on an in-memory environment and a host block, then checks the return code (0
// or -1), the block's MORV_ERR variable and, in some tests, the cause kept in a CallStatus.
// RunExport does the library's own work, while UpdateDatabaseStructuresExport and
// MaintenanceExport take the work as a function, so a lambda here can decide the outcome and
// record whether it was reached. Install has to run before a call whose work is to be reached,
// because without the directories the call fails first.
constexpr int kNameWidth = 64, kValueWidth = 256, kSlots = 8;

// A host's block with its own variable table.
struct Host {
  // Both tables are flat arrays of fixed-width slots: the name of slot i starts at i * 64 and its
  // value at i * 256, so slot 2 has its name at 128 and its value at 512.
  char names[kNameWidth * kSlots] = {};
  char values[kValueWidth * kSlots] = {};
  THostCallBlock block;
  // The block points into this object's own arrays, so a Host must stay where it was built: the
  // block of a copy would still point at the original's tables.
  Host() {
    // Clearing has to come before the assignments below. It leaves VariableCount at 0 and
    // ParameterText null until a test sets it.
    std::memset(&block, 0, sizeof(block));
    block.NameWidth = kNameWidth;
    block.ValueWidth = kValueWidth;
    block.Names = names;
    block.Values = values;
  }
  void Set(const char* name, const char* value) { SetHostVariable(&block, name, value); }
  // Looks only at the first VariableCount slots. An absent variable gives nullopt, which keeps it
  // apart from one that is set to an empty text.
  std::optional<std::string> Get(const std::string& name) const {
    for (int i = 0; i < block.VariableCount; ++i) {
      // Names are stored between percent signs, so Get("MORV_ERR") matches the slot that holds
      // "%MORV_ERR%". The comparison is exact, letter case included.
      if (("%" + name + "%") == (names + i * kNameWidth))
        return std::string(values + i * kValueWidth);
    }
    return std::nullopt;
  }
};

// An installation whose directories all exist.
void Install(TestEnv& env) {
  env.AddDirectory("S:\\APP\\DATA");
  env.AddDirectory("C:\\LOCAL");
  env.SetGeneral("DataDirectory", "S:\\APP\\DATA");
  env.SetGeneral("InstallDirectory", "C:\\LOCAL");
}

TEST(ExportsTest, WithoutDirectoriesEveryExportFails) {
  // The update and reindex exports report the bare text, while the two revenue code exports put
  // the same text in brackets behind a sentence of their own.
  const std::pair<Export, const char*> cases[] = {
      {Export::kUpdateDatabaseStructures, "Unable to locate (or create) critical directories."},
      {Export::kReindexAllDatabaseFiles, "Unable to locate (or create) critical directories."},
      {Export::kBackupRevenueCodeChargeData,
       "Error backing up Revenue Code charge data [Unable to locate (or create) critical "
       "directories.]"},
      {Export::kRestoreRevenueCodeChargeData,
       "Error restoring Revenue Code charge data [Unable to locate (or create) critical "
       "directories.]"},
  };
  for (const auto& [which, message] : cases) {
    TestEnv env;
    Host host;
    EXPECT_EQ(RunExport(which, &host.block, env), -1) << message;
    EXPECT_EQ(host.Get("MORV_ERR"), message);
  }
}

TEST(ExportsTest, FailingCallsAppendThenOverwriteMorvErr) {
  // Install is held back until after the first call, so that call fails on the directories and the
  // second one fails inside its work.
  TestEnv env;
  Host host;
  host.Set("OTHER", "kept");
  EXPECT_EQ(RunExport(Export::kReindexAllDatabaseFiles, &host.block, env), -1);
  // OTHER and the newly added MORV_ERR.
  EXPECT_EQ(host.block.VariableCount, 2);
  Install(env);
  EXPECT_EQ(MaintenanceExport(Export::kReindexAllDatabaseFiles, &host.block, env,
                              [](platform::Env&, const Directories&) {
                                return CallStatus::Failed("Database files list is empty.");
                              }),
            -1);
  // Still two: the second failure replaced the value in the slot MORV_ERR already had instead of
  // adding another.
  EXPECT_EQ(host.block.VariableCount, 2);
  EXPECT_EQ(host.Get("MORV_ERR"), "Database files list is empty.");
  EXPECT_EQ(host.Get("OTHER"), "kept");
}

// Which version reaches the update run, or the message when none does.
TEST(ExportsTest, InstalledVersionFromParameterTextElseExecutable) {
  struct Case {
    const char* parameter;  // nullptr: null pointer
    bool exe_has_version;
    std::optional<TFileVersion> reaches_run;
  };
  const TFileVersion exe{2, 45, 0, 300};
  // Blanks around the text and around its dots are accepted. A null, empty or all-blank text
  // counts as no version given, and then the executable is asked.
  const Case cases[] = {
      {" 3.5.0.0\t", true, TFileVersion{3, 5, 0, 0}},
      {"2 . 10 . 0 . 0", false, TFileVersion{2, 10, 0, 0}},
      {nullptr, true, exe},
      {"", true, exe},
      {" \t\r\n ", true, exe},
      {"2..0.300", true, std::nullopt},  // invalid text: the executable is not asked
      {"2.45.0", false, std::nullopt},
      {nullptr, false, std::nullopt},
      {"   ", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameter ? c.parameter : "(null)");
    TestEnv env;
    Install(env);
    // The first two numbers carry the version as 16-bit halves: 2 << 16 | 45 is 2.45 and 300 is
    // 0.300, together 2.45.0.300. The two 9s must not turn up in the result.
    if (c.exe_has_version)
      env.SetFileVersion("s:\\app\\tavik32.exe", {2u << 16 | 45u, 300u, 9u, 9u});
    Host host;
    host.block.ParameterText = c.parameter;
    // Stays empty unless the run is reached, so the one comparison below checks both whether it
    // ran and with which version.
    std::optional<TFileVersion> seen;
    Directories seen_dirs;
    int32_t rc = UpdateDatabaseStructuresExport(
        &host.block, env,
        [&](platform::Env&, const Directories& d, const TFileVersion& v, RunLog&) {
          seen = v;
          seen_dirs = d;
          return CallStatus::OK();
        });
    EXPECT_EQ(seen, c.reaches_run);
    if (c.reaches_run) {
      EXPECT_EQ(rc, 0);
      // A success does not even create MORV_ERR.
      EXPECT_EQ(host.block.VariableCount, 0);
      // The server directory is the parent of the data directory, with a closing backslash:
      // S:\APP\DATA gives S:\APP\.
      EXPECT_EQ(seen_dirs.ServerDirectory, "S:\\APP\\");
    } else {
      EXPECT_EQ(rc, -1);
      EXPECT_EQ(host.Get("MORV_ERR"), msg::kNoVersion.text);
    }
  }
}

TEST(ExportsTest, UpdateOutcomeIsTheRunsResult) {
  struct Case {
    const char* what;
    bool flag;
    const char* text;  // the message of a failed run
    int32_t rc;
  };
  const Case cases[] = {
      {"success", true, "", 0},
      {"failure with a text", false, "Update0160- Unable to copy clone table files.", -1},
      {"failure without a text", false, "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestEnv env;
    Install(env);
    Host host;
    // An old text is put in first, so that a variable left alone can be told from one that was
    // emptied.
    host.Set("MORV_ERR", "from an earlier call");
    host.block.ParameterText = "3.5.0.0";
    CallStatus outcome;
    int32_t rc = UpdateDatabaseStructuresExport(
        &host.block, env,
        [&](platform::Env&, const Directories&, const TFileVersion&, RunLog&) {
          // The failure carries two texts: the message meant for the host and a Status as its
          // cause, which reads as path, colon and reason.
          return c.flag ? CallStatus::OK()
                        : CallStatus::Failed(c.text, Status::IoError("C:\\x", "the cause"));
        },
        &outcome);
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(host.block.VariableCount, 1);
    // A failure without a text still replaces the old value, here with an empty one, so only the
    // -1 tells the host that the call failed.
    EXPECT_EQ(host.Get("MORV_ERR"), c.rc == 0 ? "from an earlier call" : c.text);
    // The cause reaches the runner, never the host.
    EXPECT_EQ(outcome.cause_text(), c.flag ? "" : "C:\\x: the cause");
  }
  // Nothing of a failed call reaches the next one: it succeeds with the
  // host's MORV_ERR as it was.
  TestEnv env;
  Install(env);
  Host host;
  host.block.ParameterText = "3.5.0.0";
  // Both calls share one block and one environment, so anything the failed call left in them would
  // show in the second.
  auto call = [&](bool ok) {
    return UpdateDatabaseStructuresExport(
        &host.block, env, [&](platform::Env&, const Directories&, const TFileVersion&, RunLog&) {
          return ok ? CallStatus::OK() : CallStatus::Failed("Update0160- failed.");
        });
  };
  EXPECT_EQ(call(false), -1);
  // Replaces the text of the failed call. Finding this value again afterwards shows that the
  // successful call wrote nothing.
  host.Set("MORV_ERR", "set by the host");
  EXPECT_EQ(call(true), 0);
  EXPECT_EQ(host.Get("MORV_ERR"), "set by the host");
}

TEST(ExportsTest, MaintenanceOutcomeFollowsTheErrorText) {
  struct Case {
    Export which;
    bool result;
    const char* text;
    int32_t rc;
    // Null means that nothing is reported, and MORV_ERR must then still hold "earlier".
    const char* reported;
  };
  const Case cases[] = {
      {Export::kReindexAllDatabaseFiles, true, "", 0, nullptr},
      {Export::kBackupRevenueCodeChargeData, true, "", 0, nullptr},
      {Export::kRestoreRevenueCodeChargeData, true, "", 0, nullptr},
      {Export::kReindexAllDatabaseFiles, false, "Unable to locate database file: X.DBF", -1,
       "Unable to locate database file: X.DBF"},
      {Export::kBackupRevenueCodeChargeData, false, "Unable to open Revenue Codes reference file.",
       -1,
       "Error backing up Revenue Code charge data [Unable to open Revenue Codes reference file.]"},
      {Export::kRestoreRevenueCodeChargeData, false, "Unable to open Revenue Codes reference file.",
       -1,
       "Error restoring Revenue Code charge data [Unable to open Revenue Codes reference file.]"},
      // A failure without a text is not passed off as success.
      {Export::kRestoreRevenueCodeChargeData, false, "", -1,
       "Error restoring Revenue Code charge data [Unexpected failure.]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reported ? c.reported : "success");
    TestEnv env;
    Install(env);
    Host host;
    host.Set("MORV_ERR", "earlier");
    int32_t rc =
        MaintenanceExport(c.which, &host.block, env, [&](platform::Env&, const Directories& d) {
          // Checked inside the work because the directories are only handed to it. The private
          // directory is derived from InstallDirectory, C:\LOCAL.
          EXPECT_EQ(d.PrivateDirectory, "C:\\LOCAL\\private\\");
          return c.result ? CallStatus::OK() : CallStatus::Failed(c.text);
        });
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(host.Get("MORV_ERR"), c.reported ? c.reported : "earlier");
  }
}

// Every export holds the data directory's lock file for its call: while
// another holds it, each fails at once without doing its work; the lock is
// let go when a call ends, whatever its outcome.
TEST(ExportsTest, OneCallAtATimePerDataDirectory) {
  const std::pair<Export, const char*> cases[] = {
      {Export::kUpdateDatabaseStructures, msg::kBusy.text},
      {Export::kReindexAllDatabaseFiles, msg::kBusy.text},
      {Export::kBackupRevenueCodeChargeData,
       "Error backing up Revenue Code charge data [Another database update is in progress. Try "
       "again when it has finished.]"},
      {Export::kRestoreRevenueCodeChargeData,
       "Error restoring Revenue Code charge data [Another database update is in progress. Try "
       "again when it has finished.]"},
  };
  for (const auto& [which, message] : cases) {
    SCOPED_TRACE(message);
    TestEnv env;
    Install(env);
    Host host;
    host.block.ParameterText = "3.5.0.0";
    bool worked = false;
    // The update has an entry point of its own, since its work also takes a version and a log. The
    // other three differ only in the Export value they pass.
    auto run = [&] {
      if (which == Export::kUpdateDatabaseStructures) {
        return UpdateDatabaseStructuresExport(
            &host.block, env,
            [&](platform::Env&, const Directories&, const TFileVersion&, RunLog&) {
              worked = true;
              return CallStatus::OK();
            });
      }
      return MaintenanceExport(which, &host.block, env, [&](platform::Env&, const Directories&) {
        worked = true;
        return CallStatus::OK();
      });
    };
    std::unique_ptr<platform::File> other;
    // The test itself plays the other caller: it holds the lock file open across the first run.
    ASSERT_TRUE(env.OpenLockFile("S:\\APP\\DATA\\morv.lck", &other).ok());
    EXPECT_EQ(run(), -1);
    EXPECT_FALSE(worked);
    EXPECT_EQ(host.Get("MORV_ERR"), message);
    ASSERT_TRUE(other->Close().ok());
    // The same host and the same work succeed once the lock is free, so the refused call left
    // nothing behind that blocks the next one.
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(worked);
    // Can only succeed when the call before it has released the lock, so this check must come
    // after the run.
    EXPECT_TRUE(env.OpenLockFile("S:\\APP\\DATA\\morv.lck", &other).ok())
        << "let go after the call";
  }
}

TEST(ExportsTest, ExceptionsDoNotReachTheHost) {
  TestEnv env;
  Install(env);
  Host host;
  host.block.ParameterText = "3.5.0.0";
  CallStatus outcome;
  EXPECT_EQ(UpdateDatabaseStructuresExport(
                &host.block, env,
                [](platform::Env&, const Directories&, const TFileVersion&, RunLog&) -> CallStatus {
                  throw std::runtime_error("boom");
                },
                &outcome),
            -1);
  EXPECT_EQ(host.Get("MORV_ERR"), "Unexpected exception.");
  // Its text is the cause, for the runner; MORV_ERR keeps the fixed text.
  EXPECT_EQ(outcome.cause_text(), "exception: boom");
  // With a null block there is nowhere to write a message, yet the exception must still end as -1.
  EXPECT_EQ(MaintenanceExport(
                Export::kReindexAllDatabaseFiles, nullptr, env,
                [](platform::Env&, const Directories&) -> CallStatus { throw std::bad_alloc(); }),
            -1);
  // The revenue exports report it wrapped like any other text.
  const std::pair<Export, const char*> wrapped[] = {
      {Export::kBackupRevenueCodeChargeData,
       "Error backing up Revenue Code charge data [Unexpected exception.]"},
      {Export::kRestoreRevenueCodeChargeData,
       "Error restoring Revenue Code charge data [Unexpected exception.]"},
  };
  for (const auto& [which, message] : wrapped) {
    // A new host for each export, so a text found in it comes from this call.
    Host revenue_host;
    EXPECT_EQ(MaintenanceExport(
                  which, &revenue_host.block, env,
                  [](platform::Env&, const Directories&) -> CallStatus { throw std::bad_alloc(); }),
              -1);
    EXPECT_EQ(revenue_host.Get("MORV_ERR"), message);
  }
}

TEST(ExportsTest, NullBlockFailsWithoutWriting) {
  TestEnv env;
  Install(env);
  env.SetFileVersion("S:\\APP\\TAVIK32.EXE", {2u << 16 | 45u, 300u, 0, 0});
  bool ran = false;
  EXPECT_EQ(UpdateDatabaseStructuresExport(
                nullptr, env,
                [&](platform::Env&, const Directories&, const TFileVersion& v, RunLog&) {
                  ran = v == TFileVersion{2, 45, 0, 300};
                  return CallStatus::Failed("");
                }),
            -1);
  EXPECT_TRUE(ran);
}

// The library's own work behind RunExport, on an installation with nothing
// in it: no version table entry, no configuration file, no revenue-code
// table. Each fails with a text rather than reporting work as done.
TEST(ExportsTest, RealWorkOnAnEmptyInstallationFailsWithAText) {
  {
    TestEnv env;
    Install(env);
    Host host;
    // A well-formed version that parses, so the failure comes from looking it up and not from
    // reading the text.
    host.block.ParameterText = "2.10.0.0";
    EXPECT_EQ(RunExport(Export::kUpdateDatabaseStructures, &host.block, env), -1);
    EXPECT_EQ(host.Get("MORV_ERR"), "Invalid TAVIK32.EXE version number [2.10.0.0].");
  }
  for (Export which : {Export::kReindexAllDatabaseFiles, Export::kBackupRevenueCodeChargeData}) {
    TestEnv env;
    Install(env);
    Host host;
    EXPECT_EQ(RunExport(which, &host.block, env), -1);
    // Stops the test when the variable is missing, because the next line dereferences the
    // optional. The wording of these messages is left open.
    ASSERT_TRUE(host.Get("MORV_ERR").has_value());
    EXPECT_FALSE(host.Get("MORV_ERR")->empty());
  }
}

// Nothing of a call is held by the library between calls, so an unload in
// between changes nothing: the next call answers as the first did.
TEST(LibraryLifecycleTest, UnloadBetweenCallsLeavesTheNextCallAlone) {
  TestEnv env;
  for (int i = 0; i < 2; ++i) {
    // A new block in each round, so the second message must have been written by the second call,
    // after the unload and load that end the first round.
    Host host;
    EXPECT_EQ(RunExport(Export::kReindexAllDatabaseFiles, &host.block, env), -1);
    EXPECT_EQ(host.Get("MORV_ERR"), "Unable to locate (or create) critical directories.");
    platform::OnLibraryUnload();
    platform::OnLibraryLoad();
  }
}

}  // namespace
}  // namespace morv
