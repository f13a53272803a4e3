// The run of a catalogue from a first number and its roll-back, over
// updates whose Apply and Restore only record what happened.
#include "updates/structure_run.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace morv {
namespace {

// What each scripted update does when applied.
enum class Script { NotNeeded, Applied, FailBefore, FailAfter, Throw };

struct Scripted {
  int number;
  Script script;
};

class Recorder {
 public:
  std::vector<TStructureUpdate> Make(const std::vector<Scripted>& rows) {
    std::vector<TStructureUpdate> updates;
    for (const Scripted& s : rows) {
      TStructureUpdate u;
      u.Number = s.number;
      u.Apply = [this, s](uint8_t& flag) {
        flag = 0;
        applied.push_back(s.number);
        const CallStatus failed =
            CallStatus::Failed("failed " + std::to_string(s.number),
                               Status::IoError("cause " + std::to_string(s.number)));
        switch (s.script) {
          case Script::NotNeeded:
            return CallStatus::OK();
          case Script::Applied:
            flag = 1;
            return CallStatus::OK();
          case Script::FailBefore:
            return failed;
          case Script::FailAfter:
            flag = 1;
            return failed;
          case Script::Throw:
            throw std::runtime_error("boom");
        }
        return failed;
      };
      u.Restore = [this, s] { restored.push_back(s.number); };
      updates.push_back(std::move(u));
    }
    return updates;
  }
  std::vector<int> applied, restored;
};

TEST(StructureRun, StartsAtFirstNumberOrTheNextRowAbove) {
  struct Case {
    int first;
    std::vector<int> applied;
  };
  const Case cases[] = {{91, {92, 94, 100}}, {94, {94, 100}}, {97, {100}}, {101, {}}};
  for (const Case& c : cases) {
    Recorder r;
    AppliedFlags flags;
    auto updates = r.Make({{92, Script::Applied}, {94, Script::NotNeeded}, {100, Script::Applied}});
    const CallStatus result = RunStructureUpdates(updates, c.first, flags);
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(r.applied, c.applied) << c.first;
    EXPECT_TRUE(r.restored.empty());
    EXPECT_EQ(result.message(), "");
  }
}

// 153..159 succeed, 155 having set its flag; 160 fails after its point of no
// return: 160 and then 155 are restored, nothing else, and 161 never runs.
TEST(StructureRun, FailureRestoresFlaggedUpdatesNewestFirst) {
  Recorder r;
  AppliedFlags flags;
  std::vector<Scripted> rows;
  for (int n = 153; n <= 159; ++n)
    rows.push_back({n, n == 155 ? Script::Applied : Script::NotNeeded});
  rows.push_back({160, Script::FailAfter});
  rows.push_back({161, Script::Applied});
  auto updates = r.Make(rows);
  const CallStatus result = RunStructureUpdates(updates, 153, flags);
  EXPECT_EQ(r.applied, (std::vector<int>{153, 154, 155, 156, 157, 158, 159, 160}));
  EXPECT_EQ(r.restored, (std::vector<int>{160, 155}));
  EXPECT_EQ(result.message(), "failed 160");
  EXPECT_EQ(result.cause_text(), "cause 160");
}

TEST(StructureRun, FailureBeforePointOfNoReturnRestoresOnlyEarlierUpdates) {
  for (int first : {92, 94}) {
    Recorder r;
    AppliedFlags flags;
    auto updates = r.Make({{92, Script::Applied}, {94, Script::FailBefore}});
    EXPECT_FALSE(RunStructureUpdates(updates, first, flags).ok());
    EXPECT_EQ(r.restored, first == 92 ? std::vector<int>{92} : std::vector<int>{});
  }
}

TEST(StructureRun, FlagsStartAtZeroAndAnEscapedExceptionFailsTheRun) {
  Recorder r;
  AppliedFlags flags;
  flags.Reset({92});
  flags[92] = 1;  // from an earlier run: must not be restored
  auto updates = r.Make({{92, Script::NotNeeded}, {94, Script::Throw}, {100, Script::Applied}});
  const CallStatus result = RunStructureUpdates(updates, 94, flags);
  EXPECT_EQ(r.applied, (std::vector<int>{94}));
  EXPECT_TRUE(r.restored.empty());
  EXPECT_EQ(result.message(), "Update0094- Unexpected exception.");
  EXPECT_EQ(result.cause_text(), "exception: boom");
}

// Every number of the catalogue has a flag of its own: setting one sets no
// other, and a number outside the catalogue has none to share.
TEST(StructureRun, EveryCatalogueNumberHasItsOwnFlag) {
  std::vector<int> numbers;
  for (const CatalogueRow& row : UpdateCatalogue()) numbers.push_back(row.number);
  AppliedFlags flags;
  flags.Reset(numbers);
  EXPECT_EQ(flags.size(), numbers.size());
  for (int n : numbers) {
    flags[n] = 1;
    for (int m : numbers) EXPECT_EQ(flags.IsSet(m), m == n) << n << " set, " << m << " read";
    flags[n] = 0;
  }
  EXPECT_THROW(flags[numbers.back() + 1], std::out_of_range);
  EXPECT_FALSE(flags.IsSet(numbers.back() + 1));
}

}  // namespace
}  // namespace morv
