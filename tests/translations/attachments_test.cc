// Update 0165: the attachment narratives reach the new memo fields.
#include "translations/attachments.h"

#include <gtest/gtest.h>

#include "claim_tables.h"
#include "scratch.h"
#include "status_matchers.h"

namespace morv {
namespace {

using testing::Outcome;
using testing::Row;
using translations::CleanNarrativeText;
using translations::TranslateUpdate0165;

TEST(CleanNarrativeText, OneLineOfPrintableCharacters) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"PLAIN TEXT", "PLAIN TEXT"},
      {"FIRST\r\nSECOND", "FIRST SECOND"},
      {"ENDS IN A BREAK\r\n", "ENDS IN A BREAK"},
      {"\r\nSTARTS WITH ONE", "STARTS WITH ONE"},
      {"TWO\r\n\r\nBREAKS", "TWO  BREAKS"},
      {"TAB\tAND\x01"
       "CONTROL",
       "TAB AND CONTROL"},
      {"H\xC3\x94PITAL \x7F\xFF", "H  PITAL"},
      {"LONE\rCR AND\nLF", "LONE CR AND LF"},
      {" \r\n \r\n ", ""},
      {"\t\r\n\x7F", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CleanNarrativeText(c.in), c.out) << c.in;
  }
}

class Attachments : public ::testing::Test {
 public:
  void SetUp() override { dirs_ = std::make_unique<testing::TranslationDirs>(env_, Name()); }
  static std::string Name() { return testing::CurrentTestName(); }
  std::vector<std::string> NewRows() {
    return dirs_->Rows(dirs_->new_dir(), "bsattach",
                       {"CLAIM", "LINE", "A_TRIPDSC", "A_STRCDSC", "A_CHIRDSC"});
  }
  void OldTable(const std::vector<Row>& rows) {
    testing::WriteTable(env_, dirs_->old_dir(), "bsattach", testing::kOldAttachments, rows);
  }
  void NewTable(const std::vector<Row>& rows) {
    testing::WriteTable(env_, dirs_->new_dir(), "bsattach", testing::kNewAttachments, rows);
  }

  platform::Env& env_ = platform::DefaultEnv();
  std::unique_ptr<testing::TranslationDirs> dirs_;
};

Row Old(const char* claim, const char* line, const char* trip, const char* stretcher,
        const char* chiro, bool deleted = false) {
  return Row{{{"CLAIM", claim},
              {"LINE", line},
              {"A_TRIPNAR", trip},
              {"A_STRCNAR", stretcher},
              {"A_CHIDESC", chiro}},
             deleted};
}
Row New(const char* claim, const char* line, bool deleted = false) {
  return Row{{{"CLAIM", claim}, {"LINE", line}}, deleted};
}

TEST_F(Attachments, EachLineGetsTheFirstNarrativesOfItsClaimAndLine) {
  OldTable({
      Old("100", "1", "FIRST LINE\r\nSECOND", "", "TAB\tHERE\x80X"),
      Old("100", "2", "", " \r\n \r\n ", ""),      // blank only: nothing
      Old("100", "3", "", "ONLY SECOND\r\n", ""),  // only A_STRCDSC
      Old("100", "3", "NOT THE FIRST", "", ""),    // the first pair of line 3 wins
      Old("100", "4", "DELETED", "", "", true),
      Old("200", "1", "CLAIM 200", "", ""),
      Old("300", "1", "NO NEW RECORD", "", ""),
  });
  NewTable({New("100", "1"), New("100", "2"), New("100", "3"), New("100", "4"), New("200", "1"),
            New("200", "1", true), New("200", "1"), New("400", "1")});
  ASSERT_EQ(dirs_->Run(TranslateUpdate0165), Outcome::kTrue) << dirs_->cause();
  EXPECT_EQ(NewRows(), (std::vector<std::string>{
                           "100|1|FIRST LINE SECOND||TAB HERE X",
                           "100|2|||",
                           "100|3||ONLY SECOND|",
                           "100|4|||",
                           "200|1|CLAIM 200||",
                           "200|1|CLAIM 200||",
                           "400|1|||",
                       }));
  // The deleted new record is packed away; the index still finds every
  // record of claim 200.
  const testing::TableContents t = testing::ReadTable(env_, dirs_->new_dir(), "bsattach");
  EXPECT_EQ(t.records.size(), 7u);

  // A second run over its own output changes no value and adds no record.
  ASSERT_EQ(dirs_->Run(TranslateUpdate0165), Outcome::kTrue) << dirs_->cause();
  EXPECT_EQ(NewRows().size(), 7u);
  EXPECT_EQ(NewRows()[0], "100|1|FIRST LINE SECOND||TAB HERE X");
}

TEST_F(Attachments, AnOldTableWithoutTheNarrativesLeavesTheNewOneAlone) {
  testing::Schema no_chiro = testing::kOldAttachments;
  no_chiro.fields.pop_back();
  testing::WriteTable(env_, dirs_->old_dir(), "bsattach", no_chiro,
                      {Row{{{"CLAIM", "1"}, {"LINE", "1"}, {"A_TRIPNAR", "TEXT"}}}});
  NewTable({New("1", "1"), New("1", "2", true)});
  const testing::Snapshot before = testing::TakeSnapshot(env_, dirs_->new_dir());
  ASSERT_EQ(dirs_->Run(TranslateUpdate0165), Outcome::kTrue) << dirs_->cause();
  EXPECT_EQ(testing::TakeSnapshot(env_, dirs_->new_dir()), before) << "not even packed";
}

TEST_F(Attachments, EmptyTablesArePackedAndReindexed) {
  OldTable({});
  NewTable({New("1", "1", true)});
  ASSERT_EQ(dirs_->Run(TranslateUpdate0165), Outcome::kTrue) << dirs_->cause();
  EXPECT_TRUE(NewRows().empty());
  const testing::TableContents t = testing::ReadTable(env_, dirs_->new_dir(), "bsattach");
  EXPECT_TRUE(t.ok);
}

// Everything that must fail the translation fails it, names the cause and
// leaves the old table as it was.
TEST_F(Attachments, FailuresNameTheirCauseAndNeverChangeTheOldTable) {
  struct Case {
    const char* name;
    std::function<void(Attachments&)> arrange;
    Outcome outcome;
    const char* cause;
  };
  const Case cases[] = {
      {"no old table",
       [](Attachments& t) { ASSERT_OK(t.env_.RemoveFile(t.dirs_->old_dir() + "bsattach.dbf")); },
       Outcome::kFalse, "bsattach.dbf: cannot open the table"},
      {"no new index",
       [](Attachments& t) { ASSERT_OK(t.env_.RemoveFile(t.dirs_->new_dir() + "bsattach.mdx")); },
       Outcome::kFalse, "production index"},
      {"new table without A_CHIRDSC",
       [](Attachments& t) {
         testing::Schema s = testing::kNewAttachments;
         s.fields.pop_back();
         testing::WriteTable(t.env_, t.dirs_->new_dir(), "bsattach", s, {});
       },
       Outcome::kFalse, "has no field A_CHIRDSC"},
      {"old index without L_CLAIM",
       [](Attachments& t) {
         testing::Schema s = testing::kOldAttachments;
         s.tags[0].name = "OTHER";
         testing::WriteTable(t.env_, t.dirs_->old_dir(), "bsattach", s,
                             {Old("1", "1", "TEXT", "", "")});
       },
       Outcome::kFalse, "has no tag L_CLAIM"},
      {"memo file cut short",
       [](Attachments& t) {
         std::string long_text(2000, 'A');
         testing::WriteTable(t.env_, t.dirs_->old_dir(), "bsattach", testing::kOldAttachments,
                             {Old("1", "1", "", "", ""), Old("1", "2", long_text.c_str(), "", "")});
         std::unique_ptr<platform::File> f;
         ASSERT_OK(t.env_.OpenFile(t.dirs_->old_dir() + "bsattach.dbt",
                                   platform::OpenMode::kReadWrite, platform::Share::kAll, &f));
         ASSERT_OK(f->Truncate(600));
         ASSERT_OK(f->Close());
       },
       Outcome::kFalse, "reading the narratives"},
      {"claim number beyond 32 bits",
       [](Attachments& t) { t.OldTable({Old("9999999999", "1", "TEXT", "", "")}); },
       Outcome::kFalse, "32-bit"},
      {"claim text not a number",
       [](Attachments& t) { t.OldTable({Old("12AB", "1", "TEXT", "", "")}); }, Outcome::kThrew,
       "not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dirs_ = std::make_unique<testing::TranslationDirs>(env_, Name() + "." + c.name);
    OldTable({Old("1", "1", "TEXT", "", "")});
    NewTable({New("1", "1")});
    c.arrange(*this);
    const testing::Snapshot old_before = testing::TakeSnapshot(env_, dirs_->old_dir());
    EXPECT_EQ(dirs_->Run(TranslateUpdate0165), c.outcome);
    EXPECT_NE(dirs_->cause().find(c.cause), std::string::npos) << dirs_->cause();
    EXPECT_EQ(testing::TakeSnapshot(env_, dirs_->old_dir()), old_before);
  }
}

}  // namespace
}  // namespace morv
