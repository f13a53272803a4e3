// Update 0167: referring provider names, paperwork and provider numbers of
// the professional claims become side-table rows.
#include "translations/professional_parties.h"

#include <gtest/gtest.h>

#include "claim_tables.h"
#include "scratch.h"
#include "status_matchers.h"

namespace morv {
namespace {

using testing::Outcome;
using testing::Row;
using translations::TranslateUpdate0167;

TEST(ProfessionalParties, CodeTablesMapEveryCell) {
  const char* const types[][2] = {
      {"A", "B2"}, {"B", "EB"}, {"C", "DG"}, {"D", "OB"}, {"E", "CT"}, {"F", "CT"}, {"G", "PZ"},
      {"H", "OZ"}, {"I", "PO"}, {"J", "B2"}, {"L", "77"}, {"M", "AS"}, {"N", "B2"}, {"O", "B3"},
      {"P", "B4"}, {"Q", "CT"}, {"R", "DA"}, {"S", "DS"}, {"T", "MT"}, {"U", "NN"}, {"V", "OZ"},
      {"W", "PN"}, {"Y", "OZ"}, {"Z", "OZ"}, {"1", "RB"}, {"2", "RR"}, {"3", "RT"}, {"K", ""},
      {"X", ""},   {"", ""},    {"a", ""},   {"4", ""},   {"AB", ""}};
  for (const auto& t : types) EXPECT_EQ(translations::PaperworkReportType(t[0]), t[1]) << t[0];
  const char* const indicators[][2] = {{"1", "BM"}, {"2", "FX"}, {"3", "AA"}, {"L", "EL"},
                                       {"M", "EM"}, {"", "AA"},  {"X", "AA"}, {"l", "AA"}};
  for (const auto& i : indicators) {
    EXPECT_EQ(translations::PaperworkTransmission(i[0]), i[1]) << i[0];
  }
  EXPECT_EQ(translations::PayerNumber("01"), 1);
  EXPECT_EQ(translations::PayerNumber("02"), 2);
  EXPECT_EQ(translations::PayerNumber("03"), 3);
  for (const char* none : {"", "1", "2", "04", "00", "1 "}) {
    EXPECT_FALSE(translations::PayerNumber(none).has_value()) << none;
  }
}

class Parties : public ::testing::Test {
 public:
  void SetUp() override {
    dirs_ = std::make_unique<testing::TranslationDirs>(env_, testing::CurrentTestName());
  }
  void Tables(const std::vector<Row>& claims, const std::vector<Row>& names = {},
              const std::vector<Row>& records = {}, const std::vector<Row>& ids = {}) {
    testing::WriteTable(env_, dirs_->old_dir(), "bsclaim", testing::kOldClaims, claims);
    testing::WriteTable(env_, dirs_->new_dir(), "bsrecnm", testing::kNames, names);
    testing::WriteTable(env_, dirs_->new_dir(), "bsrecrn", testing::kRecords, records);
    testing::WriteTable(env_, dirs_->new_dir(), "bsrecid", testing::kIdentifiers, ids);
  }
  std::vector<std::string> Names() {
    return dirs_->Rows(dirs_->new_dir(), "bsrecnm",
                       {"NM_CLAIM", "NM_TYPE", "NM_SEQA", "NM_SEQB", "NM_SEQC", "NM_QUAL",
                        "NM_ENTCD", "NM_LNAME", "NM_FNAME", "NM_MI", "NM_SUFX"});
  }
  std::vector<std::string> Records() {
    return dirs_->Rows(dirs_->new_dir(), "bsrecrn",
                       {"RE_CLAIM", "RE_TYPE", "RE_SEQA", "RE_SEQB", "RE_SEQC", "RE_SEGID",
                        "RE_PWRTC", "RE_PWATC", "RE_NRTVA"});
  }
  std::vector<std::string> Ids() {
    return dirs_->Rows(
        dirs_->new_dir(), "bsrecid",
        {"ID_CLAIM", "ID_TYPE", "ID_SEQA", "ID_SEQB", "ID_SEQC", "ID_ID", "ID_IDTP"});
  }

  platform::Env& env_ = platform::DefaultEnv();
  std::unique_ptr<testing::TranslationDirs> dirs_;
};

Row Claim(const char* claim, std::map<std::string, std::string> values, bool deleted = false) {
  values["CLAIM"] = claim;
  values["C_STATUS"] = "A";
  return Row{values, deleted};
}

TEST_F(Parties, EachClaimGetsTheRowsItDoesNotHaveYet) {
  Tables(
      {
          // Referring provider names.
          Claim("10", {{"C_REFLNAME", "SMITH"}}),
          Claim("11", {{"C_REFLNAME", "JONES"},
                       {"C_REFFNAME", "ANN"},
                       {"C_REFMI", "B"},
                       {"C_REFSUFX", "JR"}}),
          Claim("12", {{"C_REFLNAME", "DOE"}, {"C_REFFNAME", "JOHN"}}),  // has a REFC row
          Claim("13", {{"C_REFLNAME", ""}, {"C_REFFNAME", "NOLAST"}}),
          // Paperwork.
          Claim("20", {{"C_DOCTYPE", "K"}, {"C_DOCACN", "ACN20"}}),  // K maps to nothing
          Claim("21", {{"C_DOCIND", "1"}, {"C_DOCACN", "ACN21"}}),   // no type
          Claim("22", {{"C_DOCTYPE", "E"}}),
          Claim("23", {{"C_DOCTYPE", "A"}, {"C_DOCIND", "2"}, {"C_DOCACN", "ACN23"}}),  // equal
          Claim(
              "24",
              {{"C_DOCTYPE", "A"}, {"C_DOCIND", "M"}, {"C_DOCACN", "ACN24"}}),  // other
                                                                                // Provider numbers.
          Claim("30", {{"C_CPPROV", "P30"}, {"C_FACNAME", "HOSPITAL"}, {"C_PAYER_S", "01"}}),
          Claim("31", {{"C_CPPROV", "P31"}, {"C_FACNAME", "HOSPITAL"}}),  // has FACC LU
          Claim("32", {{"C_CPPROV", "P32"}, {"C_FACNAME", "HOSPITAL"}}),  // FACC, other type
          Claim("33", {{"C_CPPROV", "P33"}, {"C_PAYER_S", "02"}}),
          Claim("34", {{"C_CPPROV", "P34"}, {"C_PAYER_S", "2"}}),
          Claim("35", {{"C_CPPROV", "P35"}, {"C_PAYER_S", "04"}}),
          Claim("36", {{"C_CPPROV", ""}, {"C_FACNAME", "HOSPITAL"}, {"C_PAYER_S", "01"}}),
          Claim("37", {{"C_CPPROV", "P37"}, {"C_PAYER_S", "03"}}),  // has an MSCP row
                                                                    // Deleted claims make nothing.
          Claim(
              "40",
              {{"C_REFLNAME", "GONE"}, {"C_DOCTYPE", "A"}, {"C_CPPROV", "P"}, {"C_PAYER_S", "01"}},
              true),
      },
      {Row{{{"NM_CLAIM", "12"}, {"NM_TYPE", "REFC"}, {"NM_LNAME", "OTHER"}}}},
      {Row{{{"RE_CLAIM", "23"},
            {"RE_TYPE", "PWC"},
            {"RE_SEQC", "4"},
            {"RE_PWRTC", "B2"},
            {"RE_PWATC", "FX"},
            {"RE_NRTVA", "ACN23"}}},
       Row{{{"RE_CLAIM", "24"},
            {"RE_TYPE", "PWC"},
            {"RE_SEQC", "4"},
            {"RE_PWRTC", "B2"},
            {"RE_PWATC", "FX"},
            {"RE_NRTVA", "ACN24"}}}},
      {Row{{{"ID_CLAIM", "31"}, {"ID_TYPE", "FACC"}, {"ID_SEQC", "1"}, {"ID_IDTP", "LU"}}},
       Row{{{"ID_CLAIM", "32"}, {"ID_TYPE", "FACC"}, {"ID_SEQC", "2"}, {"ID_IDTP", "XX"}}},
       Row{{{"ID_CLAIM", "37"},
            {"ID_TYPE", "MSCP"},
            {"ID_SEQB", "3"},
            {"ID_SEQC", "5"},
            {"ID_ID", "OTHER"},
            {"ID_IDTP", "1J"}}}});
  ASSERT_EQ(dirs_->Run(TranslateUpdate0167), Outcome::kTrue) << dirs_->cause();
  const std::vector<std::string> names = {
      "12|REFC||||||OTHER|||",
      "10|REFC|0|0|0|DN|2|SMITH|||",
      "11|REFC|0|0|0|DN|1|JONES|ANN|B|JR",
  };
  const std::vector<std::string> records = {
      "23|PWC|||4||B2|FX|ACN23",
      "24|PWC|||4||B2|FX|ACN24",
      "22|PWC|0|0|1|PWK|CT|AA|",
      "24|PWC|0|0|5|PWK|B2|EM|ACN24",
  };
  const std::vector<std::string> ids = {
      "31|FACC|||1||LU",      "32|FACC|||2||XX",      "37|MSCP||3|5|OTHER|1J",
      "30|FACC|0|0|1|P30|LU", "32|FACC|0|0|3|P32|LU", "33|MSCP|0|2|1|P33|1J",
      "37|MSCP|0|3|6|P37|1J",
  };
  EXPECT_EQ(Names(), names);
  EXPECT_EQ(Records(), records);
  EXPECT_EQ(Ids(), ids);

  // A second run over its own output adds no row.
  ASSERT_EQ(dirs_->Run(TranslateUpdate0167), Outcome::kTrue) << dirs_->cause();
  EXPECT_EQ(Names(), names);
  EXPECT_EQ(Records(), records);
  EXPECT_EQ(Ids(), ids);
}

TEST_F(Parties, AClaimTableWithoutPayerSequencesMakesNoPayerLevelRows) {
  testing::Schema claims = testing::kOldClaims;
  claims.fields.erase(claims.fields.begin() + 2);  // C_PAYER_S
  Tables({});
  testing::WriteTable(env_, dirs_->old_dir(), "bsclaim", claims,
                      {Claim("1", {{"C_CPPROV", "P1"}}),
                       Claim("2", {{"C_CPPROV", "P2"}, {"C_FACNAME", "HOSPITAL"}})});
  ASSERT_EQ(dirs_->Run(TranslateUpdate0167), Outcome::kTrue) << dirs_->cause();
  EXPECT_EQ(Ids(), (std::vector<std::string>{"2|FACC|0|0|1|P2|LU"}));
}

TEST_F(Parties, EmptyClaimTableAppendsNothingAndReindexes) {
  Tables({});
  ASSERT_EQ(dirs_->Run(TranslateUpdate0167), Outcome::kTrue) << dirs_->cause();
  EXPECT_TRUE(Names().empty());
  EXPECT_TRUE(Records().empty());
  EXPECT_TRUE(Ids().empty());
}

TEST_F(Parties, FailuresNameTheirCause) {
  struct Case {
    const char* name;
    std::function<void(Parties&)> arrange;
    Outcome outcome;
    const char* cause;
  };
  const Case cases[] = {
      {"no old claim table",
       [](Parties& t) { ASSERT_OK(t.env_.RemoveFile(t.dirs_->old_dir() + "bsclaim.dbf")); },
       Outcome::kFalse, "bsclaim.dbf: cannot open the table"},
      {"no bsrecrn",
       [](Parties& t) { ASSERT_OK(t.env_.RemoveFile(t.dirs_->new_dir() + "bsrecrn.dbf")); },
       Outcome::kFalse, "bsrecrn.dbf: cannot open the table"},
      {"claim table without C_DOCACN",
       [](Parties& t) {
         testing::Schema s = testing::kOldClaims;
         s.fields.erase(s.fields.begin() + 10);
         testing::WriteTable(t.env_, t.dirs_->old_dir(), "bsclaim", s, {});
       },
       Outcome::kFalse, "has no field C_DOCACN"},
      {"bsrecid without tag BY_TYPE",
       [](Parties& t) {
         testing::Schema s = testing::kIdentifiers;
         s.tags[0].name = "ID_CLAIM";
         testing::WriteTable(t.env_, t.dirs_->new_dir(), "bsrecid", s, {});
       },
       Outcome::kFalse, "has no tag BY_TYPE"},
      {"claim text not a number",
       [](Parties& t) {
         testing::WriteTable(t.env_, t.dirs_->old_dir(), "bsclaim", testing::kOldClaims,
                             {Claim("X1", {{"C_REFLNAME", "SMITH"}})});
       },
       Outcome::kThrew, "not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dirs_ =
        std::make_unique<testing::TranslationDirs>(env_, testing::CurrentTestName() + "." + c.name);
    Tables({Claim("1", {{"C_REFLNAME", "SMITH"}})});
    c.arrange(*this);
    const testing::Snapshot old_before = testing::TakeSnapshot(env_, dirs_->old_dir());
    EXPECT_EQ(dirs_->Run(TranslateUpdate0167), c.outcome);
    EXPECT_NE(dirs_->cause().find(c.cause), std::string::npos) << dirs_->cause();
    EXPECT_EQ(testing::TakeSnapshot(env_, dirs_->old_dir()), old_before);
  }
}

}  // namespace
}  // namespace morv
