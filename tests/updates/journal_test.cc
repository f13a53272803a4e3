// The update journal's and the run marker's text: what is written reads
// back whole, and a text cut short or damaged is refused rather than read
// as a shorter roll-back.
#include "updates/journal.h"

#include <gtest/gtest.h>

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
  return j;
}

TEST(Journal, RoundTripsAndRefusesWhatIsNotWhole) {
  const Journal j = Sample();
  const std::string text = FormatJournal(j);
  Journal back;
  std::string why;
  ASSERT_TRUE(ParseJournal(text, &back, &why)) << why;
  EXPECT_EQ(FormatJournal(back), text);
  ASSERT_EQ(back.entries.size(), 3u);
  EXPECT_EQ(back.entries[2].steps[0].live, "S:\\TAVIK\\DATA\\archub92\\A 1\\");
  EXPECT_EQ(back.entries[2].steps[0].rule, MemoRule::MemoRequired);
  EXPECT_EQ(back.entries[1].steps[0].kind, RestoreStep::Kind::kRemove);
  EXPECT_TRUE(back.run.SameWorkstation({"other time", "ws1", "c:\\tavik\\"}));
  EXPECT_FALSE(back.run.SameWorkstation({"", "WS2", "C:\\TAVIK\\"}));
  EXPECT_FALSE(back.run.SameWorkstation({"", "WS1", "D:\\TAVIK\\"}));

  const std::string cut_at_end = text.substr(0, text.size() - 4);
  const std::string cut_in_step = text.substr(0, text.find("bcclaim") + 3);
  std::string bad_rule = text;
  bad_rule.replace(bad_rule.find("required"), 8, "maybe");
  for (const std::string& bad :
       {std::string(), cut_at_end, cut_in_step, bad_rule, std::string("morv journal 1\nend\n"),
        "morv journal 2\n" + text.substr(text.find('\n') + 1)}) {
    EXPECT_FALSE(ParseJournal(bad, &back, &why)) << bad;
  }
}

TEST(Journal, MarkerRoundTrips) {
  RunMarker m{{"2026-12-24 10:00:00", "WS1", "C:\\TAVIK\\"}, 177};
  RunMarker back;
  std::string why;
  ASSERT_TRUE(ParseRunMarker(FormatRunMarker(m), &back, &why)) << why;
  EXPECT_EQ(FormatRunMarker(back), FormatRunMarker(m));
  EXPECT_EQ(back.running, 177);
  EXPECT_FALSE(ParseRunMarker("morv run 1\n", &back, &why));
  EXPECT_FALSE(ParseRunMarker("morv run 1\na\tb\n", &back, &why));
}

}  // namespace
}  // namespace morv
