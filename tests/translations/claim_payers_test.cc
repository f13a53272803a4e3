// Update 0168: insurance types, prior authorizations and payer amounts of
// the professional claim payers.
#include "translations/claim_payers.h"

#include <gtest/gtest.h>

#include "claim_tables.h"
#include "scratch.h"
#include "status_matchers.h"
#include "translations/professional_parties.h"

namespace morv {
namespace {

using testing::Outcome;
using testing::Row;
using translations::TranslateUpdate0168;

TEST(AmountText, FixedWithTwoDecimals) {
  const struct {
    double amount;
    const char* text;
  } cases[] = {{10.5, "10.50"},        {0, "0.00"},     {0.004, "0.00"},
               {2.675, "2.67"},        {-1.5, "-1.50"}, {1234567.891, "1234567.89"},
               {99999.995, "99999.99"}};
  for (const auto& c : cases) EXPECT_EQ(translations::AmountText(c.amount), c.text) << c.amount;
}

class Payers : public ::testing::Test {
 public:
  void SetUp() override {
    dirs_ = std::make_unique<testing::TranslationDirs>(env_, testing::CurrentTestName());
  }
  void Tables(const std::vector<Row>& claims, const std::vector<Row>& old_payers,
              const std::vector<Row>& new_payers = {}, const std::vector<Row>& amounts = {},
              const std::vector<Row>& ids = {}) {
    testing::WriteTable(env_, dirs_->old_dir(), "bsclaim", testing::kOldClaims, claims);
    testing::WriteTable(env_, dirs_->old_dir(), "bscpayer", testing::kOldPayers, old_payers);
    testing::WriteTable(env_, dirs_->new_dir(), "bscpayer", testing::kNewPayers, new_payers);
    testing::WriteTable(env_, dirs_->new_dir(), "bscob", testing::kAmounts, amounts);
    testing::WriteTable(env_, dirs_->new_dir(), "bsrecid", testing::kIdentifiers, ids);
  }
  std::vector<std::string> NewPayers() {
    return dirs_->Rows(dirs_->new_dir(), "bscpayer", {"CP_CLAIM", "CP_PAYSEQ", "CP_INSTYP"});
  }
  std::vector<std::string> Amounts() {
    return dirs_->Rows(dirs_->new_dir(), "bscob",
                       {"CO_CLAIM", "CO_TYPE", "CO_LNSEQA", "CO_LNSEQB", "CO_LNSEQC", "CO_GRPCD",
                        "CO_RSNCD", "CO_AMTCD", "CO_AMOUNT"});
  }
  std::vector<std::string> Ids() {
    return dirs_->Rows(
        dirs_->new_dir(), "bsrecid",
        {"ID_CLAIM", "ID_TYPE", "ID_SEQA", "ID_SEQB", "ID_SEQC", "ID_ID", "ID_IDTP"});
  }

  platform::Env& env_ = platform::DefaultEnv();
  std::unique_ptr<testing::TranslationDirs> dirs_;
};

Row Payer(const char* claim, const char* seq, std::map<std::string, std::string> values,
          bool deleted = false) {
  values["CP_CLAIM"] = claim;
  values["CP_PAYSEQ"] = seq;
  return Row{values, deleted};
}
Row NewPayer(const char* claim, const char* seq, bool deleted = false) {
  return Row{{{"CP_CLAIM", claim}, {"CP_PAYSEQ", seq}}, deleted};
}
Row Claim(const char* claim, const char* referring) {
  return Row{{{"CLAIM", claim}, {"C_STATUS", "A"}, {"C_REFLNAME", referring}}};
}

TEST_F(Payers, TypesAuthorizationsAndAmountsReachTheNewTables) {
  Tables({Claim("35", "DOC"), Claim("36", "")},
         {
             // The MSP type of one payer goes to the next when that one is MCB.
             Payer("30", "01", {{"CP_MSPTYP", "12"}, {"CP_PAYLOB", "COM"}}),
             Payer("30", "02", {{"CP_PAYLOB", "MCB"}}),
             Payer("31", "01", {{"CP_MSPTYP", "43"}, {"CP_PAYLOB", "COM"}}),
             Payer("31", "02", {{"CP_MSPTYP", "47"}, {"CP_PAYLOB", "COM"}}),
             Payer("31", "03", {{"CP_PAYLOB", "MCB"}}),
             Payer("32", "01", {{"CP_PAYLOB", "MCB"}}),
             Payer("32", "02", {{"CP_MSPTYP", "13"}, {"CP_PAYLOB", "MCB"}}),  // last: lost
             Payer("33", "01", {{"CP_MSPTYP", "12"}}),
             Payer("33", "02", {{"CP_PAYLOB", "MCB"}}),  // no live new row
                                                         // Prior authorizations.
             Payer("34", "01", {{"CP_PRIAUT", "A34"}, {"CP_PRIATP", "ZZ"}, {"CP_ALLOW", "5"}}),
             Payer("35", "01", {{"CP_PRIAUT", "A1"}, {"CP_PRIAUT3", "A3"}, {"CP_PRIATP3", "XQ"}}),
             Payer("36", "02", {{"CP_PRIAUT2", "B1"}}),
             Payer("37", "01", {{"CP_PRIAUT", "C1"}}),  // claim not in bsclaim
                                                        // Amounts.
             Payer("38", "01", {{"CP_ALLOW", "10.5"}, {"CP_DEDUCT", "0.004"}, {"CP_COINS", "2"}}),
             Payer("38", "02", {{"CP_PAID", "7"}}),
             Payer("38", "03", {{"CP_ALLOW", "9"}}),
             Payer("39", "01", {{"CP_ALLOW", "10.5"}, {"CP_COINS", "5.02"}}),
             // Two payers in slot 3: the later one wins.
             Payer("40", "04", {{"CP_PRIAUT", "X4"}, {"CP_PRIATP", "Q4"}}),
             Payer("40", "05", {{"CP_PRIAUT", "X5"}, {"CP_PRIATP", "Q5"}}),
             Payer("41", "01", {}),
             Payer("42", "01", {{"CP_PRIAUT", "GONE"}, {"CP_ALLOW", "1"}}, true),
         },
         {NewPayer("30", "01"), NewPayer("30", "02"), NewPayer("31", "01"), NewPayer("31", "02"),
          NewPayer("31", "03"), NewPayer("32", "01"), NewPayer("32", "02"), NewPayer("33", "01"),
          NewPayer("33", "02", true)},
         {Row{{{"CO_CLAIM", "39"},
               {"CO_TYPE", "MP"},
               {"CO_LNSEQC", "1"},
               {"CO_AMTCD", "B6"},
               {"CO_AMOUNT", "10.50"}}},
          Row{{{"CO_CLAIM", "39"},
               {"CO_TYPE", "CP"},
               {"CO_LNSEQC", "3"},
               {"CO_GRPCD", "PR"},
               {"CO_RSNCD", "2"},
               {"CO_AMOUNT", "5.01"}}}},
         {Row{{{"ID_CLAIM", "34"}, {"ID_TYPE", "MSCP"}, {"ID_SEQB", "1"}, {"ID_ID", "PAYERID"}}}});
  ASSERT_EQ(dirs_->Run(TranslateUpdate0168), Outcome::kTrue) << dirs_->cause();
  const std::vector<std::string> new_payers = {
      "30|01|", "30|02|12", "31|01|", "31|02|", "31|03|47", "32|01|", "32|02|", "33|01|",
  };
  const std::vector<std::string> amounts = {
      "39|MP|||1|||B6|10.50",   "39|CP|||3|PR|2||5.01",   "34|MP|0|0|1|||B6|5.00",
      "38|MP|0|0|1|||B6|10.50", "38|CP|0|0|1|PR|1||0.00", "38|CP|0|0|2|PR|2||2.00",
      "38|MS|0|0|1|||D|7.00",   "39|CP|0|0|4|PR|2||5.02",
  };
  const std::vector<std::string> ids = {
      // A row of other origin does not keep the claim's authorization out.
      "34|MSCP||1||PAYERID|", "34|MSCP|0|1|1|A34|ZZ", "35|MSCP|0|1|1|A1|9F", "35|MSCP|0|1|2|A3|XQ",
      "36|MSCP|0|2|1|B1|G1",  "37|MSCP|0|1|1|C1|",    "40|MSCP|0|5|1|X5|Q5",
  };
  EXPECT_EQ(NewPayers(), new_payers);
  EXPECT_EQ(Amounts(), amounts);
  EXPECT_EQ(Ids(), ids);

  // A second run over its own output adds no row and changes no type.
  ASSERT_EQ(dirs_->Run(TranslateUpdate0168), Outcome::kTrue) << dirs_->cause();
  EXPECT_EQ(NewPayers(), new_payers);
  EXPECT_EQ(Amounts(), amounts);
  EXPECT_EQ(Ids(), ids);
}

// The "MSCP" rows a claim has already: the payer numbers update 0167 made
// from C_CPPROV in the same run, and the authorizations of a run before.
// Only an equal row (payer, number, qualifier as written) keeps an
// authorization out; a payer's new rows number on after its own.
TEST_F(Payers, OnlyAnEqualRowKeepsAnAuthorizationOut) {
  auto id = [](const char* claim, const char* payer, const char* seq, const char* number,
               const char* qualifier) {
    return Row{{{"ID_CLAIM", claim},
                {"ID_TYPE", "MSCP"},
                {"ID_SEQA", "0"},
                {"ID_SEQB", payer},
                {"ID_SEQC", seq},
                {"ID_ID", number},
                {"ID_IDTP", qualifier}}};
  };
  Tables({Claim("50", ""), Claim("51", "DOC"), Claim("52", "")},
         {
             // 0167's payer number on payer 02; authorizations on both payers.
             Payer("50", "01", {{"CP_PRIAUT", "P1"}, {"CP_PRIAUT2", "P2"}, {"CP_PRIATP2", "ZZ"}}),
             Payer("50", "02", {{"CP_PRIAUT", "Q1"}}),
             // An equal row (its qualifier as the empty one becomes), the same
             // number with another qualifier, the same on another payer.
             Payer("51", "01", {{"CP_PRIAUT", "R1"}, {"CP_PRIAUT2", "R2"}, {"CP_PRIATP2", "G1"}}),
             Payer("51", "02", {{"CP_PRIAUT", "R1"}, {"CP_PRIATP", "9F"}}),
             // A deleted equal row is not there.
             Payer("52", "01", {{"CP_PRIAUT", "S1"}}),
         },
         {}, {},
         {id("50", "2", "1", "PROV50", "1J"), id("51", "1", "1", "R1", "9F"),
          id("51", "1", "4", "R2", "XX"), Row{id("52", "1", "1", "S1", "G1").values, true}});
  ASSERT_EQ(dirs_->Run(TranslateUpdate0168), Outcome::kTrue) << dirs_->cause();
  const std::vector<std::string> ids = {
      "50|MSCP|0|2|1|PROV50|1J", "51|MSCP|0|1|1|R1|9F", "51|MSCP|0|1|4|R2|XX",
      "50|MSCP|0|1|1|P1|G1",     "50|MSCP|0|1|2|P2|ZZ", "50|MSCP|0|2|2|Q1|G1",
      "51|MSCP|0|1|5|R2|G1",     "51|MSCP|0|2|1|R1|9F", "52|MSCP|0|1|1|S1|G1",
  };
  EXPECT_EQ(Ids(), ids);
  // A second run finds every row it made.
  ASSERT_EQ(dirs_->Run(TranslateUpdate0168), Outcome::kTrue) << dirs_->cause();
  EXPECT_EQ(Ids(), ids);
}

// Updates 0167 and 0168 in one run: the payer number 0167 makes from
// C_CPPROV and the claim's prior authorizations are both kept.
TEST_F(Payers, AuthorizationsStayBesideThePayerNumberOfUpdate0167) {
  Tables({Row{{{"CLAIM", "70"}, {"C_STATUS", "A"}, {"C_PAYER_S", "01"}, {"C_CPPROV", "PROV70"}}}},
         {Payer("70", "01", {{"CP_PRIAUT", "AUTH70"}, {"CP_PRIAUT2", "AUTH71"}})});
  testing::WriteTable(env_, dirs_->new_dir(), "bsrecnm", testing::kNames, {});
  testing::WriteTable(env_, dirs_->new_dir(), "bsrecrn", testing::kRecords, {});
  ASSERT_EQ(dirs_->Run(translations::TranslateUpdate0167), Outcome::kTrue) << dirs_->cause();
  const std::vector<std::string> ids = {"70|MSCP|0|1|1|PROV70|1J", "70|MSCP|0|1|2|AUTH70|G1",
                                        "70|MSCP|0|1|3|AUTH71|G1"};
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(dirs_->Run(TranslateUpdate0168), Outcome::kTrue) << dirs_->cause();
    EXPECT_EQ(Ids(), ids) << "run " << run;
  }
}

// A number longer than ID_ID is compared as the row holds it.
TEST_F(Payers, AnAuthorizationCutToItsFieldIsFoundAgain) {
  testing::Schema narrow = testing::kIdentifiers;
  narrow.fields[5].length = 6;  // ID_ID
  Tables({Claim("60", "")}, {Payer("60", "01", {{"CP_PRIAUT", "LONGNUMBER1"}})});
  testing::WriteTable(env_, dirs_->new_dir(), "bsrecid", narrow, {});
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(dirs_->Run(TranslateUpdate0168), Outcome::kTrue) << dirs_->cause();
    EXPECT_EQ(Ids(), (std::vector<std::string>{"60|MSCP|0|1|1|LONGNU|G1"})) << "run " << run;
  }
}

TEST_F(Payers, EmptyPayerTableAppendsNothing) {
  Tables({}, {});
  ASSERT_EQ(dirs_->Run(TranslateUpdate0168), Outcome::kTrue) << dirs_->cause();
  EXPECT_TRUE(Amounts().empty());
  EXPECT_TRUE(Ids().empty());
}

TEST_F(Payers, FailuresNameTheirCause) {
  struct Case {
    const char* name;
    std::function<void(Payers&)> arrange;
    Outcome outcome;
    const char* cause;
  };
  const Case cases[] = {
      // The backup update 0167 leaves is not there.
      {"no old claim table",
       [](Payers& t) { ASSERT_OK(t.env_.RemoveFile(t.dirs_->old_dir() + "bsclaim.dbf")); },
       Outcome::kFalse, "bsclaim.dbf: cannot open the table"},
      // A claim table that is already past 0167 holds no referring names.
      {"claim table without C_REFLNAME",
       [](Payers& t) {
         testing::Schema s = testing::kOldClaims;
         s.fields.erase(s.fields.begin() + 3);
         testing::WriteTable(t.env_, t.dirs_->old_dir(), "bsclaim", s, {});
       },
       Outcome::kFalse, "has no field C_REFLNAME"},
      {"no bscob index",
       [](Payers& t) { ASSERT_OK(t.env_.RemoveFile(t.dirs_->new_dir() + "bscob.mdx")); },
       Outcome::kFalse, "bscob.mdx"},
      {"authorization on a payer without a sequence",
       [](Payers& t) {
         testing::WriteTable(t.env_, t.dirs_->old_dir(), "bscpayer", testing::kOldPayers,
                             {Payer("1", "", {{"CP_PRIAUT", "A"}, {"CP_PRIATP", "G1"}})});
       },
       Outcome::kThrew, "not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dirs_ =
        std::make_unique<testing::TranslationDirs>(env_, testing::CurrentTestName() + "." + c.name);
    Tables({Claim("1", "")}, {Payer("1", "01", {{"CP_ALLOW", "1"}})});
    c.arrange(*this);
    const testing::Snapshot old_before = testing::TakeSnapshot(env_, dirs_->old_dir());
    EXPECT_EQ(dirs_->Run(TranslateUpdate0168), c.outcome);
    EXPECT_NE(dirs_->cause().find(c.cause), std::string::npos) << dirs_->cause();
    EXPECT_EQ(testing::TakeSnapshot(env_, dirs_->old_dir()), old_before);
  }
}

}  // namespace
}  // namespace morv
