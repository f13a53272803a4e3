// Update 0169: names, narratives, reference numbers and adjustments of the
// professional service lines become side-table rows.
#include "translations/line_supplements.h"

#include <gtest/gtest.h>

#include <random>

#include "claim_tables.h"
#include "scratch.h"
#include "status_matchers.h"

namespace morv {
namespace {

using testing::Outcome;
using testing::Row;
using translations::SanitizeNarrativeLine;
using translations::SplitNarrative;
using translations::TranslateUpdate0169;

using Lines = std::vector<std::string>;

std::string Numbered(int lines) {
  std::string s;
  for (int i = 1; i <= lines; ++i) s += (i > 1 ? "\r\n" : "") + ("L" + std::to_string(i));
  return s;
}

TEST(SplitNarrative, LinesOfAtMost80Characters) {
  const std::string a80(80, 'A'), b81(81, 'B'), n200(200, 'N');
  std::string joined49;
  for (int i = 1; i <= 49; ++i) joined49 += (i > 1 ? " L" : "L") + std::to_string(i);
  const struct {
    const char* name;
    std::string text;
    Lines lines;
  } cases[] = {
      {"empty", "", {}},
      {"one line", "ONE", {"ONE"}},
      {"three lines", "ONE\r\nTWO\r\nTHREE", {"ONE", "TWO", "THREE"}},
      {"empty line between breaks", "ONE\r\n\r\nTWO\r\n \r\nTHREE", {"ONE", "TWO", "THREE"}},
      {"line of 80", a80 + "\r\nX", {a80, "X"}},
      {"line of 81: all re-cut",
       "AAA\r\n" + b81 + "\r\nCCC",
       {"AAA " + std::string(76, 'B'), "BBBBB CCC"}},
      {"200 without blanks",
       n200,
       {std::string(80, 'N'), std::string(80, 'N'), std::string(40, 'N')}},
      {"control characters removed",
       "A\tB\x01"
       "C\xC3\x94"
       "D\x7F",
       {"ABCD"}},
      {"49 lines keep their slots", Numbered(49),
       [] {
         Lines l;
         for (int i = 1; i <= 49; ++i) l.push_back("L" + std::to_string(i));
         return l;
       }()},
      // The fiftieth line is left over: it joins the others, nothing is lost.
      {"50 lines", Numbered(50),
       [&] {
         const std::string all = joined49 + " L50";
         return Lines{all.substr(0, 80), all.substr(80, 80), all.substr(160)};
       }()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitNarrative(c.text), c.lines) << c.name;
  }
  EXPECT_EQ(SanitizeNarrativeLine(" \tA\x80"
                                  "B \r\n"),
            "AB");
}

// Whatever the narrative, every printable character reaches a row, in
// order, and no row is empty or longer than 80 characters.
TEST(SplitNarrative, LosesNoPrintableCharacter) {
  auto printable = [](const std::string& s) {
    std::string out;
    for (char c : s) {
      if (c > 32 && c < 127) out += c;
    }
    return out;
  };
  std::mt19937 rng(169);
  const char alphabet[] = "ABC xyz-\t\x80\x01";
  for (int round = 0; round < 400; ++round) {
    const int lines = static_cast<int>(rng() % 61);  // 0 .. 60 lines
    std::string text;
    for (int i = 0; i < lines; ++i) {
      if (i > 0) text += "\r\n";
      const int width = rng() % 4 == 0 ? 80 + static_cast<int>(rng() % 2) : rng() % 30;
      for (int k = 0; k < width; ++k) text += alphabet[rng() % (sizeof alphabet - 1)];
    }
    const Lines rows = SplitNarrative(text);
    std::string got;
    for (const std::string& r : rows) {
      EXPECT_FALSE(r.empty());
      EXPECT_LE(r.size(), 80u);
      got += r;
    }
    ASSERT_EQ(printable(got), printable(text)) << "round " << round << ", " << lines << " lines";
  }
}

class LineSupplements : public ::testing::Test {
 public:
  void SetUp() override {
    dirs_ = std::make_unique<testing::TranslationDirs>(env_, testing::CurrentTestName());
  }
  void Tables(const std::vector<Row>& lines, const std::vector<Row>& names = {},
              const std::vector<Row>& records = {}, const std::vector<Row>& ids = {},
              const std::vector<Row>& amounts = {}) {
    testing::WriteTable(env_, dirs_->old_dir(), "bslinesa", testing::kOldLines, lines);
    testing::WriteTable(env_, dirs_->new_dir(), "bsrecnm", testing::kNames, names);
    testing::WriteTable(env_, dirs_->new_dir(), "bsrecrn", testing::kRecords, records);
    testing::WriteTable(env_, dirs_->new_dir(), "bsrecid", testing::kIdentifiers, ids);
    testing::WriteTable(env_, dirs_->new_dir(), "bscob", testing::kAmounts, amounts);
  }
  std::vector<std::string> Names() {
    return dirs_->Rows(dirs_->new_dir(), "bsrecnm",
                       {"NM_CLAIM", "NM_TYPE", "NM_SEQA", "NM_SEQB", "NM_SEQC", "NM_QUAL",
                        "NM_ENTCD", "NM_LNAME", "NM_FNAME", "NM_MI", "NM_SUFX"});
  }
  std::vector<std::string> Records() {
    return dirs_->Rows(dirs_->new_dir(), "bsrecrn",
                       {"RE_CLAIM", "RE_TYPE", "RE_SEQA", "RE_SEQB", "RE_SEQC", "RE_SEGID",
                        "RE_NTTYP", "RE_NRTVA"});
  }
  std::vector<std::string> Ids() {
    return dirs_->Rows(
        dirs_->new_dir(), "bsrecid",
        {"ID_CLAIM", "ID_TYPE", "ID_SEQA", "ID_SEQB", "ID_SEQC", "ID_ID", "ID_IDTP"});
  }
  std::vector<std::string> Amounts() {
    return dirs_->Rows(dirs_->new_dir(), "bscob",
                       {"CO_CLAIM", "CO_TYPE", "CO_LNSEQA", "CO_LNSEQB", "CO_LNSEQC", "CO_GRPCD",
                        "CO_RSNCD", "CO_AMOUNT"});
  }

  platform::Env& env_ = platform::DefaultEnv();
  std::unique_ptr<testing::TranslationDirs> dirs_;
};

Row Line(const char* claim, const char* line, std::map<std::string, std::string> values,
         bool deleted = false) {
  values["CLAIM"] = claim;
  values["LINE"] = line;
  return Row{values, deleted};
}

TEST_F(LineSupplements, EachLineGetsTheRowsItDoesNotHaveYet) {
  const std::string n200(200, 'N');
  Tables(
      {
          // Names.
          Line("50", "1", {{"LA_PURSVNM", "SMITH, JOHN ALBERT BARTHOLOMEW"}}),
          Line("50", "2", {{"LA_PURSVNM", "ACME LAB"}}),
          Line("50", "3", {{"LA_PURSVNM", ",NO LAST NAME"}}),
          Line("51", "1",
               {{"LA_ORDRLN", "ORD"},
                {"LA_ORDRMI", "Q"},
                {"LA_ORDRSX", "SR"},
                {"LA_REFRFN", "NOLAST"},
                {"LA_SUPRLN", "SUP"},
                {"LA_SUPRFN", "S"},
                {"LA_SUPRMI", "M"},
                {"LA_SUPRSX", "JR"}}),
          Line("52", "1", {{"LA_ORDRLN", "NEW"}, {"LA_REFRLN", "REF"}}),  // has an ORDL row
                                                                          // Narratives.
          Line("53", "1", {{"LA_NRTV", "ONE\r\nTWO\r\n\r\nTHREE"}}),
          Line("53", "2", {{"LA_NRTV", n200}, {"LA_NRTVTP", "K3"}}),
          Line("53", "3", {{"LA_NRTV", "HAS ONE"}}),
          // Reference numbers.
          Line("54", "1", {{"LA_REFNO2", "R2"}, {"LA_REFTP2", "G1"}}),
          Line("54", "2", {{"LA_REFNO1", "R1"}, {"LA_REFTP1", "9F"}, {"LA_REFNO2", "R2B"}}),
          Line("54", "3", {{"LA_REFNO1", "NEW3"}}),  // has an MSCL row of its own
                                                     // Adjustments.
          Line("55", "1", {{"LA_DEDUCT", "0"}, {"LA_COINS", "12.5"}}),
          Line("55", "2", {{"LA_DEDUCT", "3"}, {"LA_COINS", "4"}}),
          // Two rows of one line: the second makes only what the first did not.
          Line("56", "1", {{"LA_ORDRLN", "A"}}),
          Line("56", "1", {{"LA_ORDRLN", "B"}, {"LA_REFRLN", "R"}}),
          Line("57", "1", {{"LA_ORDRLN", "GONE"}, {"LA_NRTV", "GONE"}, {"LA_COINS", "1"}}, true),
      },
      {Row{{{"NM_CLAIM", "52"}, {"NM_TYPE", "ORDL"}, {"NM_SEQB", "1"}, {"NM_LNAME", "OLD"}}}},
      {Row{{{"RE_CLAIM", "53"}, {"RE_TYPE", "NKL"}, {"RE_SEQB", "3"}, {"RE_NRTVA", "OLD"}}}},
      {Row{{{"ID_CLAIM", "54"}, {"ID_TYPE", "MSCL"}, {"ID_SEQB", "3"}, {"ID_ID", "OTHER"}}}},
      {Row{{{"CO_CLAIM", "55"},
            {"CO_TYPE", "CL"},
            {"CO_LNSEQA", "2"},
            {"CO_LNSEQB", "1"},
            {"CO_LNSEQC", "2"},
            {"CO_GRPCD", "PR"},
            {"CO_RSNCD", "1"},
            {"CO_AMOUNT", "9.99"}}}});
  ASSERT_EQ(dirs_->Run(TranslateUpdate0169), Outcome::kTrue) << dirs_->cause();
  const std::vector<std::string> names = {
      "52|ORDL||1||||OLD|||",           "50|PSSL|0|1|0|QB|1|SMITH|JOHN|ALBERT BAR|",
      "50|PSSL|0|2|0|QB|2|ACME LAB|||", "51|ORDL|0|1|0|DK|2|ORD|||",
      "51|SUPL|0|1|0|DQ|1|SUP|S|M|JR",  "52|REFL|0|1|0|DN|2|REF|||",
      "56|ORDL|0|1|0|DK|2|A|||",        "56|REFL|0|1|0|DN|2|R|||",
  };
  const std::string n80(80, 'N'), n40(40, 'N');
  const std::vector<std::string> records = {
      "53|NKL||3||||OLD",           "53|NKL|0|1|1|NTE|ADD|ONE",  "53|NKL|0|1|2|NTE|ADD|TWO",
      "53|NKL|0|1|3|NTE|ADD|THREE", "53|NKL|0|2|1|K3|K3|" + n80, "53|NKL|0|2|2|K3|K3|" + n80,
      "53|NKL|0|2|3|K3|K3|" + n40,
  };
  const std::vector<std::string> ids = {
      "54|MSCL||3||OTHER|",
      "54|MSCL|0|1|1|R2|G1",
      "54|MSCL|0|2|1|R1|9F",
      "54|MSCL|0|2|2|R2B|",
  };
  const std::vector<std::string> amounts = {
      "55|CL|2|1|2|PR|1|9.99",
      "55|CL|1|1|1|PR|2|12.50",
      "55|CL|2|1|3|PR|2|4.00",
  };
  EXPECT_EQ(Names(), names);
  EXPECT_EQ(Records(), records);
  EXPECT_EQ(Ids(), ids);
  EXPECT_EQ(Amounts(), amounts);

  // A second run over its own output adds no row: every kind is found.
  ASSERT_EQ(dirs_->Run(TranslateUpdate0169), Outcome::kTrue) << dirs_->cause();
  EXPECT_EQ(Names(), names);
  EXPECT_EQ(Records(), records);
  EXPECT_EQ(Ids(), ids);
  EXPECT_EQ(Amounts(), amounts);
}

TEST_F(LineSupplements, EmptyLineTableAppendsNothing) {
  Tables({});
  ASSERT_EQ(dirs_->Run(TranslateUpdate0169), Outcome::kTrue) << dirs_->cause();
  EXPECT_TRUE(Names().empty() && Records().empty() && Ids().empty() && Amounts().empty());
}

TEST_F(LineSupplements, FailuresNameTheirCause) {
  struct Case {
    const char* name;
    std::function<void(LineSupplements&)> arrange;
    Outcome outcome;
    const char* cause;
  };
  const Case cases[] = {
      {"no bscob",
       [](LineSupplements& t) { ASSERT_OK(t.env_.RemoveFile(t.dirs_->new_dir() + "bscob.dbf")); },
       Outcome::kFalse, "bscob.dbf: cannot open the table"},
      {"line table without LA_REFTP2",
       [](LineSupplements& t) {
         testing::Schema s = testing::kOldLines;
         s.fields.erase(s.fields.begin() + 20);
         testing::WriteTable(t.env_, t.dirs_->old_dir(), "bslinesa", s, {});
       },
       Outcome::kFalse, "has no field LA_REFTP2"},
      {"line text not a number",
       [](LineSupplements& t) {
         testing::WriteTable(t.env_, t.dirs_->old_dir(), "bslinesa", testing::kOldLines,
                             {Line("1", "X", {{"LA_ORDRLN", "A"}})});
       },
       Outcome::kThrew, "not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dirs_ =
        std::make_unique<testing::TranslationDirs>(env_, testing::CurrentTestName() + "." + c.name);
    Tables({Line("1", "1", {{"LA_ORDRLN", "A"}})});
    c.arrange(*this);
    const testing::Snapshot old_before = testing::TakeSnapshot(env_, dirs_->old_dir());
    EXPECT_EQ(dirs_->Run(TranslateUpdate0169), c.outcome);
    EXPECT_NE(dirs_->cause().find(c.cause), std::string::npos) << dirs_->cause();
    EXPECT_EQ(testing::TakeSnapshot(env_, dirs_->old_dir()), old_before);
  }
}

}  // namespace
}  // namespace morv
