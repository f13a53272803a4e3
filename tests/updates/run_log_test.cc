// morv.log keeps the earlier calls: a call's lines follow them, on a line of
// their own; beyond the bound the oldest calls go, whole; a write that fails
// while the call goes is made good at the end without losing or repeating
// anything.
#include "updates/run_log.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/fault_env.h"
#include "support/mem_env.h"

namespace morv {
namespace {

const std::string kBackup = "C:\\TAVIK\\update\\backup\\";
const std::string kLog = kBackup + "morv.log";

std::string Read(testing::MemEnv& env) {
  auto node = env.NodeOf(kLog);
  if (node == nullptr) return "(none)";
  return std::string(node->bytes.begin(), node->bytes.end());
}

void Put(testing::MemEnv& env, const std::string& text) {
  env.Put(kLog, std::vector<uint8_t>(text.begin(), text.end()));
}

// One call that applied `updates` updates, as the library writes it.
std::string Call(platform::Env& env, int updates, bool succeeded = true) {
  RunLog log(env);
  log.Begin("2.16.0.100", kBackup);
  log.BeginUpdates(177, 176 + updates);
  for (int n = 177; n < 177 + updates; ++n) log.Report({UpdateProgress::Step::kApplied, n});
  EXPECT_TRUE(log.Write(succeeded).ok());
  return log.Text(succeeded);
}

TEST(RunLog, FollowsTheEarlierCallsOnALineOfItsOwn) {
  testing::MemEnv env;
  // The earlier call was cut short inside a line.
  const std::string earlier =
      "2026-12-21 09:00:00\tUpdateDatabaseStructures\tinstalled 1.65.0.100"
      "\r\n2026-12-21 09:00:01\tUpdate0092\tappl";
  Put(env, earlier);
  const std::string text = Call(env, 2);
  EXPECT_EQ(Read(env), earlier + "\r\n" + text);
  EXPECT_EQ(text.rfind("2026-12-22 10:00:00\tUpdateDatabaseStructures\tinstalled 2.16.0.100\t"
                       "computer MEMENV\tmorv ",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("\tupdates\t0177 to 0178\r\n"), std::string::npos) << text;

  // A call with nothing to do writes nothing.
  const std::string before = Read(env);
  RunLog idle(env);
  idle.Begin("3.5.0.0", kBackup);
  idle.Report({UpdateProgress::Step::kNotNeeded, 203});
  EXPECT_FALSE(idle.Eventful());
  EXPECT_TRUE(idle.Write(true).ok());
  EXPECT_EQ(Read(env), before);
}

TEST(RunLog, DropsTheOldestCallsWholeBeyondItsBound) {
  testing::MemEnv env;
  std::string calls;
  const std::string one = Call(env, 88);  // the longest run: the whole catalogue
  Put(env, "");
  while (calls.size() <= 3 * kRunLogHistory) calls += one;
  Put(env, calls);
  const std::string text = Call(env, 3);
  const std::string log = Read(env);
  ASSERT_GT(log.size(), text.size());
  EXPECT_LE(log.size() - text.size(), kRunLogHistory);
  EXPECT_GT(log.size() - text.size(), kRunLogHistory - one.size());
  // Only whole calls stay: the log begins with one and ends with this one.
  EXPECT_EQ(log.compare(log.size() - text.size(), text.size(), text), 0);
  EXPECT_EQ((log.size() - text.size()) % one.size(), 0u);
  EXPECT_EQ(log.compare(0, one.size(), one), 0);
}

// Every open, size, read, write and truncate of the log in turn fails once (the disk full for a
// moment): the log still ends as without the fault, the earlier calls kept and this call's lines
// each once.
TEST(RunLog, AFailedWriteIsMadeGoodAtTheEnd) {
  for (const bool long_history : {false, true}) {
    SCOPED_TRACE(long_history ? "history cut" : "history whole");
    std::string earlier, expected;
    {
      testing::MemEnv scratch;
      const std::string one = Call(scratch, 10);
      while (earlier.size() <= (long_history ? kRunLogHistory : 1)) earlier += one;
      Put(scratch, earlier);
      Call(scratch, 4, false);
      expected = Read(scratch);
    }
    for (uint64_t n = 1;; ++n) {
      SCOPED_TRACE(n);
      testing::MemEnv env;
      Put(env, earlier);
      platform::FaultEnv faulty(env);
      faulty.set_fault_code(Status::Code::kNoSpace);
      faulty.SetPathFilter("morv.log");
      faulty.FailNth(n, platform::kFaultOpen | platform::kFaultWrite | platform::kFaultSize |
                            platform::kFaultRead | platform::kFaultTruncate);
      Call(faulty, 4, false);
      EXPECT_EQ(Read(env), expected);
      if (faulty.faults_fired() == 0) break;
    }
  }
}

}  // namespace
}  // namespace morv
