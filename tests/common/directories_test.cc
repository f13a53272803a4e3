// Installation directories from the registry settings, and the path helpers.
#include "common/directories.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "status_matchers.h"
#include "test_env.h"

namespace morv {
namespace {

using testing::TestEnv;

// A null pointer and an empty text are different inputs: null leaves the registry value unset,
// while "" stores an empty one. The struct borrows its texts, so a string built at run time has to
// outlive the settings that point to it.
struct Settings {
  const char* server;  // nullptr: value absent
  const char* install;
  const char* data;
};

// Values are only added, never removed: a null member leaves whatever the environment already
// held, so absence is certain only in a fresh TestEnv.
void Apply(TestEnv& env, const Settings& s) {
  if (s.server) env.SetGeneral("ServerDirectory", s.server);
  if (s.install) env.SetGeneral("InstallDirectory", s.install);
  if (s.data) env.SetGeneral("DataDirectory", s.data);
}

struct LocateCase {
  const char* what;
  Settings settings;
  bool ok;
  // Rows that expect failure leave these null. The loop must skip them before comparing, because a
  // std::string cannot be compared with a null pointer.
  const char* server = nullptr;  // expected texts when ok
  const char* install = nullptr;
  const char* data = nullptr;
};

// When the server value is empty or absent, the server directory is data's parent:
// D:\SHARE\APP\DATA loses its last part and gives D:\SHARE\APP\. A bare DATA has no part to drop,
// so that row must fail.
TEST(LocateInstallDirectoriesTest, TextsFromTheRegistrySettings) {
  const LocateCase cases[] = {
      {"backslashes appended",
       {"C:\\SRV", "C:\\INST", "C:\\APP\\DATA"},
       true,
       "C:\\SRV\\",
       "C:\\INST\\",
       "C:\\APP\\DATA\\"},
      {"trailing backslashes kept",
       {"C:\\SRV\\", "C:\\INST\\", "C:\\APP\\DATA\\"},
       true,
       "C:\\SRV\\",
       "C:\\INST\\",
       "C:\\APP\\DATA\\"},
      {"server from data's parent",
       {"", "C:\\INST", "D:\\SHARE\\APP\\DATA\\"},
       true,
       "D:\\SHARE\\APP\\",
       "C:\\INST\\",
       "D:\\SHARE\\APP\\DATA\\"},
      {"server value absent",
       {nullptr, "C:\\INST", "D:\\SHARE\\APP\\DATA"},
       true,
       "D:\\SHARE\\APP\\",
       "C:\\INST\\",
       "D:\\SHARE\\APP\\DATA\\"},
      {"data without a parent", {"", "C:\\INST", "DATA"}, false},
      {"install empty", {"C:\\SRV", "", "C:\\APP\\DATA"}, false},
      {"data absent", {"C:\\SRV", "C:\\INST", nullptr}, false},
      {"nothing set", {nullptr, nullptr, nullptr}, false},
      {"server does not exist", {"C:\\NOWHERE", "C:\\INST", "C:\\APP\\DATA"}, false},
      {"data does not exist", {"C:\\SRV", "C:\\INST", "C:\\APP\\GONE"}, false},
  };
  for (const LocateCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new environment per row keeps the settings, the created keys and the made directories of
    // one row out of the next.
    TestEnv env;
    // DATA is registered too, so the row without a parent cannot fail merely because its directory
    // is absent. C:\NOWHERE and C:\APP\GONE are not in the list, which is what the last two rows
    // depend on.
    for (const char* d : {"C:\\SRV", "C:\\INST", "C:\\APP\\DATA", "D:\\SHARE\\APP\\DATA", "DATA"}) {
      env.AddDirectory(d);
    }
    Apply(env, c.settings);
    Directories dirs;
    ASSERT_EQ(LocateInstallDirectories(env, &dirs).ok(), c.ok);
    // Checked before the failing rows are skipped: the key is created exactly once even when the
    // values under it turn out to be unusable.
    EXPECT_EQ(env.created_keys, std::vector<std::string>{"Software\\Vestholm\\Tavik32"});
    if (!c.ok) continue;
    EXPECT_EQ(dirs.ServerDirectory, c.server);
    EXPECT_EQ(dirs.InstallDirectory, c.install);
    EXPECT_EQ(dirs.DataDirectory, c.data);
    EXPECT_EQ(dirs.PrivateDirectory, std::string(c.install) + "private\\");
    EXPECT_EQ(dirs.UpdateDirectory, std::string(c.install) + "update\\");
    EXPECT_EQ(dirs.BackupDirectory, std::string(c.install) + "update\\backup\\");
  }
}

TEST(LocateInstallDirectoriesTest, EmptyInstallOrDataCreatesNothing) {
  TestEnv env;
  env.AddDirectory("C:\\INST");
  // C:\SRV is set but not registered as a directory, yet the expected message speaks of
  // DataDirectory: an empty value has to be reported ahead of a server directory that does not
  // exist.
  Apply(env, {"C:\\SRV", "C:\\INST", ""});
  Directories dirs;
  const Status s = LocateInstallDirectories(env, &dirs);
  // C:\INST exists, so its working directories could have been made by now; the empty list shows
  // that the values are judged before anything is created.
  EXPECT_TRUE(env.made_directories.empty());
  EXPECT_EQ(
      s.message(),
      "registry value Software\\Vestholm\\Tavik32\\General\\DataDirectory is missing or empty");
}

TEST(LocateInstallDirectoriesTest, CreatesMissingWorkingDirectoriesParentFirstThenFindsThem) {
  TestEnv env;
  env.AddDirectory("C:\\APP\\DATA");
  env.AddDirectory("C:\\INST\\private");
  Apply(env, {nullptr, "C:\\INST", "C:\\APP\\DATA"});
  Directories dirs;
  ASSERT_OK(LocateInstallDirectories(env, &dirs));
  EXPECT_EQ(env.made_directories,
            (std::vector<std::string>{"C:\\INST\\update", "C:\\INST\\update\\backup"}));

  // The list grows across calls, so it is emptied first; the second call on the same environment
  // then has to find the directories that the first one made.
  env.made_directories.clear();
  ASSERT_OK(LocateInstallDirectories(env, &dirs));
  EXPECT_TRUE(env.made_directories.empty());
}

TEST(LocateInstallDirectoriesTest, WorkingDirectoryThatCannotBeMadeFailsAndKeepsTheOthers) {
  TestEnv env;
  env.AddDirectory("C:\\APP\\DATA");
  env.AddDirectory("C:\\INST");
  // Only the deepest directory is refused. Its siblings and parent are made before the failure and
  // stay, as there is no rollback.
  env.DenyCreate("C:\\INST\\update\\backup");
  Apply(env, {nullptr, "C:\\INST", "C:\\APP\\DATA"});
  Directories dirs;
  const Status s = LocateInstallDirectories(env, &dirs);
  const std::string why =
      "BackupDirectory C:\\INST\\update\\backup\\ (from InstallDirectory): cannot be created: "
      "creating directory C:\\INST\\update\\backup: ";
  // Only the beginning is compared, since the system's own error text follows it.
  EXPECT_EQ(s.message().substr(0, why.size()), why);
  EXPECT_TRUE(env.HasDirectory("C:\\INST\\private"));
  EXPECT_TRUE(env.HasDirectory("C:\\INST\\update"));
}

// The cause of a failed location names the setting (or what the directory
// comes from), the path and the reason; a tool that only looks gets the same
// text and creates nothing.
TEST(LocateInstallDirectoriesTest, CauseNamesTheSettingThePathAndTheReason) {
  // The root itself is short enough, but its private directory is not: 242 characters, 8 for
  // \private and 1 for the closing backslash make the 251 that the message reports.
  const std::string long_root = "C:\\" + std::string(239, 'L');  // 242 characters
  struct Case {
    const char* what;
    Settings settings;
    std::string deny;  // a directory the system refuses to make
    std::string cause;
  };
  const std::string key = "registry value Software\\Vestholm\\Tavik32\\General\\";
  const Case cases[] = {
      {"data missing",
       {"C:\\SRV", "C:\\INST", "C:\\APP\\GONE"},
       "",
       "DataDirectory C:\\APP\\GONE\\ (from " + key + "DataDirectory): it does not exist"},
      {"server missing",
       {"C:\\NOWHERE", "C:\\INST", "C:\\APP\\DATA"},
       "",
       "ServerDirectory C:\\NOWHERE\\ (from " + key + "ServerDirectory): it does not exist"},
      {"letters the code page cannot hold",
       {"C:\\SRV", "C:\\INST", "C:\\APP\\??"},
       "",
       "DataDirectory C:\\APP\\??\\ (from " + key +
           "DataDirectory): it holds a character the file system refuses ('?': a letter the "
           "system's code page cannot hold is read as '?')"},
      {"root too long",
       {"C:\\SRV", long_root.c_str(), "C:\\APP\\DATA"},
       long_root + "\\private",
       "PrivateDirectory " + long_root +
           "\\private\\ (from InstallDirectory): cannot be "
           "created: it is too long (251 characters; Windows allows 247 for a directory): creating "
           "directory "},
      {"install missing",
       {"C:\\SRV", "C:\\NONE", "C:\\APP\\DATA"},
       "C:\\NONE",
       "InstallDirectory C:\\NONE\\ (from " + key + "InstallDirectory): it does not exist"},
      {"install empty",
       {"C:\\SRV", "", "C:\\APP\\DATA"},
       "",
       key + "InstallDirectory is missing or empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both entry points must give the same cause. Each gets its own environment, so directories
    // made by the locating call cannot change what the looking call finds.
    for (bool locate : {true, false}) {
      TestEnv env;
      // The long root is registered so that its row gets past InstallDirectory and fails at
      // PrivateDirectory. C:\NONE is left out, so that row stops at InstallDirectory itself.
      for (const std::string& d : {std::string("C:\\SRV"), std::string("C:\\INST"),
                                   std::string("C:\\APP\\DATA"), long_root})
        env.AddDirectory(d);
      if (!c.deny.empty()) env.DenyCreate(c.deny);
      Apply(env, c.settings);
      std::string cause;
      if (locate) {
        Directories dirs;
        const Status s = LocateInstallDirectories(env, &dirs);
        EXPECT_FALSE(s.ok());
        cause = s.message();
      } else {
        cause = InstallDirectoriesProblem(env);
        EXPECT_TRUE(env.made_directories.empty());
      }
      // The tool's look tries no creation: its cause stops before the
      // system's error of a creation.
      const std::string want = locate || c.deny.empty() || c.what == std::string("install missing")
                                   ? c.cause
                                   : c.cause.substr(0, c.cause.find(": cannot be created"));
      // A prefix comparison leaves room for system text after the expected part. For the long
      // root, the looking call is held only to the text up to "(from InstallDirectory)". A cause
      // shorter than expected still fails, because substr then returns all of it.
      EXPECT_EQ(cause.substr(0, want.size()), want) << locate;
    }
  }
}

TEST(LocateInstallDirectoriesTest, RegistryFailuresFail) {
  for (bool create_fails : {true, false}) {
    TestEnv env;
    env.AddDirectory("C:\\APP\\DATA");
    env.AddDirectory("C:\\INST");
    // The settings are written before the fault is installed, so these writes are not counted
    // among the registry operations below.
    Apply(env, {nullptr, "C:\\INST", "C:\\APP\\DATA"});
    // The key is created first, then the values are read.
    env.FailIf([create_fails, n = 0](uint32_t op, const std::string&) mutable {
      // The counter moves only on registry operations, because && stops at any other kind. Failing
      // number 1 hits the creation of the key, number 2 the first value read, ServerDirectory.
      // Reading the values in another order would change the expected text.
      return op == platform::kFaultRegistry && ++n == (create_fails ? 1 : 2);
    });
    Directories dirs;
    const Status s = LocateInstallDirectories(env, &dirs);
    EXPECT_TRUE(env.made_directories.empty());
    // ServerDirectory is absent here, which alone would be fine since data's parent takes its
    // place. A read that fails must not be mistaken for absence, so the call has to fail and name
    // that value.
    const std::string why =
        create_fails
            ? "opening registry key Software\\Vestholm\\Tavik32: "
            : "reading registry value Software\\Vestholm\\Tavik32\\General\\ServerDirectory: ";
    EXPECT_EQ(s.message().substr(0, why.size()), why) << create_fails;
  }
}

// Empty text stays empty rather than becoming "\", which would name the root of the current drive.
// An existing trailing backslash is not doubled.
TEST(PathHelpersTest, AppendTrailingBackslash) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"C:\\APP", "C:\\APP\\"}, {"C:\\APP\\", "C:\\APP\\"}, {"C:", "C:\\"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(AppendTrailingBackslash(in), out) << in;
}

// Letter case and a trailing backslash make no difference, while a file at the path and an empty
// path both count as no directory.
TEST(PathHelpersTest, DirectoryExists) {
  TestEnv env;
  env.AddDirectory("C:\\APP");
  env.AddFile("C:\\APP\\TAVIK32.EXE");
  EXPECT_TRUE(DirectoryExists(env, "C:\\APP"));
  EXPECT_TRUE(DirectoryExists(env, "c:\\app\\"));
  EXPECT_FALSE(DirectoryExists(env, "C:\\APP\\TAVIK32.EXE"));
  EXPECT_FALSE(DirectoryExists(env, "C:\\OTHER"));
  EXPECT_FALSE(DirectoryExists(env, ""));
}

// None of these texts holds a folder to make, so success must come without a single call to the
// environment, not even a query for existence.
TEST(PathHelpersTest, ForceDirectoryPathOnADriveTouchesNothing) {
  for (const char* drive : {"C:", "C:\\", "", "\\"}) {
    TestEnv env;
    EXPECT_OK(ForceDirectoryPath(env, drive)) << drive;
    EXPECT_EQ(env.calls(), 0u) << drive;
  }
}

TEST(PathHelpersTest, ForceDirectoryPathCreatesEveryMissingParent) {
  TestEnv env;
  env.AddDirectory("C:\\APP");
  // C:\APP exists and is not made again. The three levels below it are made parent first, and the
  // closing backslash yields no extra, empty level.
  EXPECT_OK(ForceDirectoryPath(env, "C:\\APP\\A\\B\\C\\"));
  EXPECT_EQ(env.made_directories,
            (std::vector<std::string>{"C:\\APP\\A", "C:\\APP\\A\\B", "C:\\APP\\A\\B\\C"}));

  env.made_directories.clear();
  EXPECT_OK(ForceDirectoryPath(env, "C:\\APP\\A\\B"));
  EXPECT_TRUE(env.made_directories.empty());
}

TEST(PathHelpersTest, ForceDirectoryPathStopsAtAParentItCannotMake) {
  TestEnv env;
  env.AddDirectory("C:\\APP");
  env.DenyCreate("C:\\APP\\A");
  // The parent's error code comes back unchanged, and the empty list shows that B is not made once
  // A has been refused.
  EXPECT_EQ(ForceDirectoryPath(env, "C:\\APP\\A\\B").code(), Status::Code::kAccessDenied);
  EXPECT_TRUE(env.made_directories.empty());
}

TEST(PathHelpersTest, CloneDirectory) {
  Directories dirs;
  dirs.ServerDirectory = "S:\\APP\\";
  EXPECT_EQ(CloneDirectory(dirs, "updt0073"), "S:\\APP\\update\\clone\\updt0073\\");
}

}  // namespace
}  // namespace morv
