// The update journal's and the run marker's text: what is written reads
// back whole, and a text cut short or damaged is refused rather than read
// as a shorter roll-back.
#include "updates/journal.h"

#include <gtest/gtest.h>

#include "status_matchers.h"

namespace morv {
namespace {

Journal Sample() {
  Journal j;
  j.run = {"2026-12-24 10:00:00", "WS1", "C:\\TAVIK\\"};
  j.data_directory = "S:\\TAVIK\\DATA\\";
  j.running = 136;
  JournalEntry a{92, {}};
  a.steps.push_back({RestoreStep::Kind::kTable, "C:\\TAVIK\\update\\backup\\", "S:\\TAVIK\\DATA\\",
                     "submit", MemoRule::MemoIfPresent});
  JournalEntry b{106, {}};
  b.steps.push_back(
      {RestoreStep::Kind::kRemove, "", "S:\\TAVIK\\DATA\\bcrecid.mdx", "", MemoRule::NoMemo});
  JournalEntry c{136, {}};
  c.steps.push_back({RestoreStep::Kind::kClaimTable, "C:\\TAVIK\\update\\backup\\archub92\\A 1\\",
                     "S:\\TAVIK\\DATA\\archub92\\A 1\\", "bcclaim", MemoRule::MemoRequired});
  j.entries = {a, b, c};
  j.states = {{"S:\\TAVIK\\DATA\\submit.dbf", 1234, 0x0123456789abcdefULL},
              {"S:\\TAVIK\\DATA\\submit.dbf", 0, 0}};
  return j;
}

TEST(Journal, RoundTripsAndRefusesWhatIsNotWhole) {
  const Journal j = Sample();
  const std::string text = FormatJournal(j);
  Journal back;
  ASSERT_OK(ParseJournal(text, &back));
  EXPECT_EQ(FormatJournal(back), text);
  ASSERT_EQ(back.entries.size(), 3u);
  EXPECT_EQ(back.entries[2].steps[0].live, "S:\\TAVIK\\DATA\\archub92\\A 1\\");
  EXPECT_EQ(back.entries[2].steps[0].rule, MemoRule::MemoRequired);
  EXPECT_EQ(back.entries[1].steps[0].kind, RestoreStep::Kind::kRemove);
  ASSERT_EQ(back.states.size(), 2u);
  EXPECT_EQ(back.states[0], j.states[0]);
  EXPECT_FALSE(back.done);
  Journal done = j;
  done.done = true;
  ASSERT_OK(ParseJournal(FormatJournal(done), &back));
  EXPECT_TRUE(back.done);
  EXPECT_TRUE(back.run.SameWorkstation({"other time", "ws1", "c:\\tavik\\"}));
  EXPECT_FALSE(back.run.SameWorkstation({"", "WS2", "C:\\TAVIK\\"}));
  EXPECT_FALSE(back.run.SameWorkstation({"", "WS1", "D:\\TAVIK\\"}));

  const std::string cut_at_end = text.substr(0, text.size() - 4);
  const std::string cut_in_step = text.substr(0, text.find("bcclaim") + 3);
  std::string bad_rule = text;
  bad_rule.replace(bad_rule.find("required"), 8, "maybe");
  std::string bad_hash = text;
  bad_hash.replace(bad_hash.find("0123456789abcdef"), 16, "0123456789abcdeg");
  std::string short_hash = text;
  short_hash.replace(short_hash.find("0123456789abcdef"), 16, "123");
  for (const std::string& bad : {std::string(), cut_at_end, cut_in_step, bad_rule, bad_hash,
                                 short_hash, std::string("morv journal 1\nend\n"),
                                 "morv journal 3\n" + text.substr(text.find('\n') + 1)}) {
    EXPECT_EQ(ParseJournal(bad, &back).code(), Status::Code::kCorrupt) << bad;
  }
}

TEST(Journal, MarkerRoundTrips) {
  RunMarker m{{"2026-12-24 10:00:00", "WS1", "C:\\TAVIK\\"}, 177};
  RunMarker back;
  ASSERT_OK(ParseRunMarker(FormatRunMarker(m), &back));
  EXPECT_EQ(FormatRunMarker(back), FormatRunMarker(m));
  EXPECT_EQ(back.running, 177);
  EXPECT_EQ(ParseRunMarker("morv run 1\n", &back).code(), Status::Code::kCorrupt);
  EXPECT_EQ(ParseRunMarker("morv run 1\na\tb\n", &back).code(), Status::Code::kCorrupt);
}

}  // namespace
}  // namespace morv
