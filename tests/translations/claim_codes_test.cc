// The claim code translation 0153 on tables made in the test: the old
// bcclaim with its day counts in one folder, the new bcccodes, filled by the
// common field copy, in another.
#include "translations/claim_codes.h"

#include <gtest/gtest.h>

#include "translation_fixture.h"

namespace morv {
namespace {

using namespace engine;
using testing::Row;
using testing::Schema;
using translations::TranslationTable;

const Schema kOldClaims{{{"CLAIM", 'N', 10},
                         {"C_PCN", 'C', 15},
                         {"C_COVDAYS", 'N', 3},
                         {"C_NCOVDAY", 'N', 3},
                         {"C_CODAYS", 'N', 3},
                         {"C_LTRDAYS", 'N', 3},
                         {"C_REMARKS", 'M', 10}},
                        {{"CLM_ALL", "STR(CLAIM,10)"}}};
const Schema kOldCodes{{{"CD_CLAIM", 'N', 10},
                        {"CD_TYPE", 'C', 1},
                        {"CD_SEQ", 'C', 2},
                        {"CD_CODE", 'C', 2},
                        {"CD_AMOUNT", 'N', 10, 2}},
                       {{"CD_CLAIM", "STR(CD_CLAIM,10)+CD_TYPE+CD_CODE"}}};
const Schema kNewCodes{{{"CD_CLAIM", 'N', 10},
                        {"CD_TYPE", 'C', 1},
                        {"CD_SEQ", 'C', 2},
                        {"CD_CODE", 'C', 2},
                        {"CD_FROMDT", 'D', 8},
                        {"CD_AMOUNT", 'N', 10, 2},
                        {"CD_THRUDT", 'D', 8}},
                       {{"CD_CLAIM", "STR(CD_CLAIM,10)+CD_TYPE+CD_CODE"},
                        {"BY_TYPESEQ", "STR(CD_CLAIM,10)+CD_TYPE+CD_SEQ"}}};
const std::vector<std::string> kCodeColumns = {"CD_CLAIM", "CD_TYPE", "CD_SEQ", "CD_CODE",
                                               "CD_AMOUNT"};

Row Claim(const char* claim, const char* cov, const char* ncov, const char* co, const char* ltr,
          bool deleted = false) {
  return Row{{{"CLAIM", claim},
              {"C_COVDAYS", cov},
              {"C_NCOVDAY", ncov},
              {"C_CODAYS", co},
              {"C_LTRDAYS", ltr}},
             deleted};
}
Row Code(const char* claim, const char* type, const char* seq, const char* code, const char* amount,
         bool deleted = false) {
  return Row{{{"CD_CLAIM", claim},
              {"CD_TYPE", type},
              {"CD_SEQ", seq},
              {"CD_CODE", code},
              {"CD_AMOUNT", amount}},
             deleted};
}

class ClaimCodes : public testing::TranslationTest {
 protected:
  // The new bcccodes as the common field copy leaves it, with records marked
  // deleted where a case needs them.
  void FillCodes(const std::vector<Row>& codes) {
    std::vector<Row> live, deleted;
    for (const Row& r : codes) (r.deleted ? deleted : live).push_back(r);
    Write(old_, "bcccodes", kOldCodes, live);
    FillByCopy("bcccodes", kNewCodes);
    if (deleted.empty()) return;
    TranslationTable t(c4_);
    ASSERT_OK(t.Open(new_, "bcccodes"));
    for (const Row& r : deleted) {
      ASSERT_OK(t.AppendBlank());
      for (const auto& [field, value] : r.values) {
        FIELD4* f = nullptr;
        ASSERT_OK(t.Require(field.c_str(), &f));
        f4assign(f, value.c_str());
      }
      f4assignDouble(d4field(t.data(), "CD_CLAIM"), std::stod(r.values.at("CD_CLAIM")));
      ASSERT_OK(t.Delete());
      ASSERT_OK(t.WriteCurrent());
    }
    ASSERT_OK(t.Close());
  }
};

TEST_F(ClaimCodes, Update0153MergesTheDayCountsIntoValueCodeRows) {
  Write(old_, "bcclaim", kOldClaims,
        {
            Claim("1", "0", "0", "0", "0"),   // all zero: rows untouched
            Claim("2", "5", "0", "0", "0"),   // "81" gets 0, "80" appended
            Claim("3", "7", "0", "0", "4"),   // after sequences 01, 02, 05
            Claim("4", "10", "2", "0", "1"),  // no value code rows yet
            Claim("5", "9", "0", "0", "0"),   // both "80" rows get 9
            Claim("6", "2", "3", "0", "0"),   // deleted rows neither count nor change
            Claim("7", "8", "8", "8", "8", true),
            // A claim that comes twice sees the rows its first time added.
            Claim("9", "3", "0", "0", "0"),
            Claim("9", "5", "2", "0", "0"),
        });
  FillCodes({
      Code("1", "V", "01", "80", "12.00"),
      Code("1", "V", "02", "83", "3.00"),
      Code("2", "V", "01", "81", "3.00"),
      Code("2", "C", "01", "80", "0.00"),  // a condition code "80" is not a value code
      Code("3", "V", "01", "A1", "1.00"),
      Code("3", "V", "02", "01", "2.00"),
      Code("3", "V", "05", "48", "5.00"),
      Code("5", "V", "01", "80", "1.00"),
      Code("5", "V", "02", "80", "2.00"),
      Code("6", "V", "01", "81", "4.00"),
      Code("6", "V", "09", "81", "4.00", true),  // gone after the pack
      Code("7", "V", "01", "80", "1.00"),
  });
  ASSERT_OK(translations::TranslateUpdate0153(Call()));
  EXPECT_EQ(Rows(new_, "bcccodes", kCodeColumns),
            (std::vector<std::string>{
                "1|V|01|80|12.00", "1|V|02|83|3.00", "2|V|01|81|0.00",  "2|C|01|80|0.00",
                "3|V|01|A1|1.00",  "3|V|02|01|2.00", "3|V|05|48|5.00",  "5|V|01|80|9.00",
                "5|V|02|80|9.00",  "6|V|01|81|3.00", "7|V|01|80|1.00",  "2|V|02|80|5.00",
                "3|V|06|80|7.00",  "3|V|07|83|4.00", "4|V|01|80|10.00", "4|V|02|81|2.00",
                "4|V|03|83|1.00",  "6|V|02|80|2.00", "9|V|01|80|5.00",  "9|V|02|81|2.00"}));
  EXPECT_EQ(IndexCheck(new_, "bcccodes"), (std::vector<std::string>{"tags: CD_CLAIM BY_TYPESEQ"}));
}

TEST_F(ClaimCodes, RowsAppendedAtOnceOrLeftOutOfTheIndexEndTheSame) {
  // Left out of the index, the rows of a claim that comes again are taken
  // into it first; kept in it, every append changes the index at once.
  for (bool left_out : {false, true}) {
    SCOPED_TRACE(left_out);
    Write(new_, "bcccodes", kNewCodes, {Code("2", "V", "03", "81", "1.00")});
    {
      TranslationTable t(c4_);
      ASSERT_OK(t.Open(new_, "bcccodes"));
      ASSERT_OK(t.SelectTop("BY_TYPESEQ"));
      translations::ClaimCodesTable codes(t);
      ASSERT_OK(codes.Locate());
      if (left_out) {
        ASSERT_OK(codes.LeaveAppendsOut());
      }
      for (long claim : {1, 2, 3, 3}) {
        ASSERT_OK(translations::MergeDayValueCodes(codes, claim, claim, 2, 0, claim));
      }
      ASSERT_OK(t.Pack());
      ASSERT_OK(t.Reindex());
      ASSERT_OK(t.Close());
    }
    EXPECT_EQ(Rows(new_, "bcccodes", kCodeColumns),
              (std::vector<std::string>{"2|V|03|81|2.00", "1|V|01|80|1.00", "1|V|02|81|2.00",
                                        "1|V|03|83|1.00", "2|V|04|80|2.00", "2|V|05|83|2.00",
                                        "3|V|01|80|3.00", "3|V|02|81|2.00", "3|V|03|83|3.00"}));
  }
}

// Claim texts in a character tag: the old table's order is not the claim
// numbers', and a number comes again after higher ones. Each time its seek
// sees every row the claim has, also those appended for it before.
TEST_F(ClaimCodes, AClaimThatComesAgainOutOfOrderSeesItsAppendedRows) {
  const Schema text_claims{{{"CLAIM", 'C', 6},
                            {"C_COVDAYS", 'N', 3},
                            {"C_NCOVDAY", 'N', 3},
                            {"C_CODAYS", 'N', 3},
                            {"C_LTRDAYS", 'N', 3}},
                           {{"CLM_ALL", "CLAIM"}}};
  // In tag order: " 2", " 7", "10", "2", "7".
  Write(old_, "bcclaim", text_claims,
        {Claim("10", "1", "0", "0", "0"), Claim("2", "0", "4", "0", "0"),
         Claim(" 2", "3", "0", "0", "0"), Claim(" 7", "5", "0", "0", "0"),
         Claim("7", "0", "0", "6", "0")});
  FillCodes({Code("7", "V", "04", "48", "1.00")});
  ASSERT_OK(translations::TranslateUpdate0153(Call()));
  EXPECT_EQ(Rows(new_, "bcccodes", kCodeColumns),
            (std::vector<std::string>{"7|V|04|48|1.00", "2|V|01|80|0.00", "7|V|05|80|0.00",
                                      "10|V|01|80|1.00", "2|V|02|81|4.00", "7|V|06|82|6.00"}));
  EXPECT_EQ(IndexCheck(new_, "bcccodes"), (std::vector<std::string>{"tags: CD_CLAIM BY_TYPESEQ"}));
}

TEST_F(ClaimCodes, AnOldTableWithoutADayFieldLeavesTheCodesAsCopied) {
  const Schema no_ltr{{kOldClaims.fields.begin(), kOldClaims.fields.begin() + 5}, kOldClaims.tags};
  Write(old_, "bcclaim", no_ltr, {Row{{{"CLAIM", "1"}, {"C_COVDAYS", "5"}}}});
  FillCodes({Code("1", "V", "01", "81", "3.00"), Code("1", "V", "02", "81", "3.00", true)});
  const testing::Snapshot copied = testing::TakeSnapshot(env_, new_);
  ASSERT_OK(translations::TranslateUpdate0153(Call()));
  EXPECT_TRUE(testing::TakeSnapshot(env_, new_) == copied) << "bcccodes changed";
}

TEST_F(ClaimCodes, MissingTagsFieldsAndBadClaimNumbersEndTheTranslation) {
  const Schema text_claim{{{"CLAIM", 'C', 12},
                           {"C_COVDAYS", 'N', 3},
                           {"C_NCOVDAY", 'N', 3},
                           {"C_CODAYS", 'N', 3},
                           {"C_LTRDAYS", 'N', 3}},
                          {{"CLM_ALL", "CLAIM"}}};
  const Schema codes_without_tag{kNewCodes.fields, {kNewCodes.tags[0]}};
  const Schema codes_without_amount{{kNewCodes.fields.begin(), kNewCodes.fields.begin() + 5},
                                    {kNewCodes.tags[1]}};
  struct Case {
    const char* name;
    Schema old_schema, codes_schema;
    const char* claim;
    const char* cause;  // null: the translation throws
  };
  const Case cases[] = {
      {"bcccodes without BY_TYPESEQ", kOldClaims, codes_without_tag, "1", "has no tag BY_TYPESEQ"},
      {"bcccodes without CD_AMOUNT", kOldClaims, codes_without_amount, "1",
       "has no field CD_AMOUNT"},
      {"claim beyond 32 bits", text_claim, kNewCodes, "-2147483649", "outside the 32-bit range"},
      {"claim not a number", text_claim, kNewCodes, "1 2", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(old_, "bcclaim", c.old_schema, {Claim(c.claim, "1", "0", "0", "0")});
    Write(new_, "bcccodes", c.codes_schema, {});
    if (c.cause == nullptr) {
      EXPECT_THROW((void)translations::TranslateUpdate0153(Call()),
                   translations::ClaimTextNotANumber);
    } else {
      EXPECT_FAILS_WITH(translations::TranslateUpdate0153(Call()), c.cause);
    }
    EXPECT_EQ(error4code(c4_), 0);
  }
}

TEST_F(ClaimCodes, EveryFailedFileOperationIsReportedAndClosesEverything) {
  auto write = [&] {
    Write(old_, "bcclaim", kOldClaims,
          {Claim("1", "2", "1", "0", "0"), Claim("2", "0", "0", "0", "3")});
    Write(new_, "bcccodes", kNewCodes,
          {Code("1", "V", "01", "81", "3.00"), Code("1", "V", "02", "82", "1.00", true)});
  };
  testing::ExpectEveryFaultHandled(env_, old_, new_, write, translations::TranslateUpdate0153);
}

}  // namespace
}  // namespace morv
