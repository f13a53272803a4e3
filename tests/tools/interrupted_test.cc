// The line an interrupted runner prints: what the next update call will do,
// from the journal it will find, for every shape of journal.
#include "tools/interrupted/interrupted.h"

#include <gtest/gtest.h>

#include "support/mem_env.h"
#include "updates/journal.h"

namespace morv::tools {
namespace {

TEST(InterruptedCallText, TellsWhatTheNextCallWillDo) {
  Directories dirs;
  dirs.InstallDirectory = "C:\\TAVIK\\";
  dirs.BackupDirectory = "C:\\TAVIK\\update\\backup\\";
  dirs.DataDirectory = "S:\\DATA\\";
  const std::string path = dirs.BackupDirectory + kJournalName;
  struct Case {
    std::vector<int> applied;  // in the journal, in the order applied; {-1}: no journal
    const char* want;
  } cases[] = {
      {{-1},
       "interrupted: there is nothing to roll back; the next call goes on with the updates "
       "still needed"},
      {{167}, "interrupted: the next call will roll back update 0167 and go on"},
      {{167, 168}, "interrupted: the next call will roll back updates 0168 and 0167 and go on"},
      {{92, 94, 95},
       "interrupted: the next call will roll back updates 0095, 0094 and 0092 and go on"},
      {{92, 94, 95, 100, 155},
       "interrupted: the next call will roll back 5 updates, 0155 back to 0092, and go on"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    testing::MemEnv env;
    if (c.applied[0] >= 0) {
      Journal j;
      j.run = {"2026-12-24 10:00:00", "WS1", dirs.InstallDirectory};
      j.data_directory = dirs.DataDirectory;
      for (int n : c.applied) {
        j.entries.push_back({n, {}});
        j.entries.back().steps.push_back({RestoreStep::Kind::kTable, dirs.BackupDirectory,
                                          dirs.DataDirectory, "submit", MemoRule::NoMemo});
        j.running = n;
      }
      ASSERT_TRUE(WriteJournal(env, path, j).ok());
    }
    EXPECT_EQ(InterruptedCallText(env, dirs, "UpdateDatabaseStructures"), c.want);
  }

  // A journal closed with its completion record is a finished call's.
  {
    testing::MemEnv env;
    Journal j;
    j.run = {"2026-12-24 10:00:00", "WS1", dirs.InstallDirectory};
    j.data_directory = dirs.DataDirectory;
    j.entries.push_back({167, {}});
    j.done = true;
    ASSERT_TRUE(WriteJournal(env, path, j).ok());
    EXPECT_EQ(InterruptedCallText(env, dirs, "UpdateDatabaseStructures"),
              "interrupted: there is nothing to roll back; the next call goes on with the updates "
              "still needed");
  }

  // A journal that cannot be read stops the next call: said so, with why.
  testing::MemEnv env;
  const std::string junk = "not a journal";
  env.Put(path, std::vector<uint8_t>(junk.begin(), junk.end()));
  const std::string text = InterruptedCallText(env, dirs, "UpdateDatabaseStructures");
  EXPECT_EQ(text.rfind("interrupted: the next call cannot read the update journal " + path +
                           " and will stop: ",
                       0),
            0u)
      << text;
  EXPECT_EQ(InterruptedCallText(env, dirs, "ReindexAllDatabaseFiles"),
            "interrupted: ReindexAllDatabaseFiles did not finish; call it again: it does its work "
            "again from the start");
}

}  // namespace
}  // namespace morv::tools
