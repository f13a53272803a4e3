// The claim identifier translations 0107, 0115, 0116 and 0117 on tables
// made in the test: the old-structure tables in one folder, the new ones,
// filled by the common field copy, in another.
#include "translations/claim_identifiers.h"

#include <gtest/gtest.h>

#include "status_matchers.h"
#include "translation_fixture.h"

namespace morv {
namespace {

using namespace engine;
using testing::Row;
using testing::Schema;
using translations::IsUpinFormat;

// The identifier table as the clone folders ship it.
const Schema kRecid{{{"ID_CLAIM", 'N', 10},
                     {"ID_TYPE", 'C', 4},
                     {"ID_SEQA", 'N', 3},
                     {"ID_SEQB", 'N', 3},
                     {"ID_SEQC", 'N', 3},
                     {"ID_ID", 'C', 30},
                     {"ID_IDTP", 'C', 3}},
                    {{"ID_CLAIM",
                      "STR(ID_CLAIM,10)+ID_TYPE+STR(ID_SEQA,3)+STR(ID_SEQB,3)+"
                      "STR(ID_SEQC,3)"},
                     {"BY_TYPE", "STR(ID_CLAIM,10)+ID_TYPE"}}};
const std::vector<std::string> kIdColumns = {"ID_CLAIM", "ID_TYPE", "ID_SEQA", "ID_SEQB",
                                             "ID_SEQC",  "ID_ID",   "ID_IDTP"};

// ---- update 0107: the physician slots of bcclaim

struct SlotFields {
  const char *number, *qualifier, *tax, *tax_type, *last, *first, *middle;
};
constexpr SlotFields kAttending{"C_ATTEND",   "C_ATTENDQ",  "C_ATTENDID", "C_ATTENDTP",
                                "C_ATTENDLN", "C_ATTENDFN", "C_ATTENDMI"};
constexpr SlotFields kOperating{"C_OPERPHYS", "C_OPERQ",   "C_OPERPID", "C_OPERPTP",
                                "C_OPERPLN",  "C_OPERPFN", "C_OPERPMI"};
constexpr SlotFields kOther1{"C_OTHER1",   "C_OTHER1Q",  "C_OTHER1ID", "C_OTHER1TP",
                             "C_OTHER1LN", "C_OTHER1FN", "C_OTHER1MI"};
constexpr SlotFields kOther2{"C_OTHER2",   "C_OTHER2Q",  "C_OTHER2ID", "C_OTHER2TP",
                             "C_OTHER2LN", "C_OTHER2FN", "C_OTHER2MI"};

Schema OldBcClaim() {
  Schema s{{{"CLAIM", 'N', 10}, {"C_PCN", 'C', 15}}, {{"CLM_ALL", "STR(CLAIM,10)"}}};
  for (const SlotFields& f : {kAttending, kOperating, kOther1, kOther2}) {
    s.fields.push_back({f.number, 'C', 15});
    s.fields.push_back({f.qualifier, 'C', 2});
    s.fields.push_back({f.tax, 'C', 9});
    s.fields.push_back({f.tax_type, 'C', 1});
    s.fields.push_back({f.last, 'C', 25});
    s.fields.push_back({f.first, 'C', 15});
    s.fields.push_back({f.middle, 'C', 1});
  }
  return s;
}
// The new structure keeps the operating and other 1 names only.
const Schema kNewBcClaim{{{"CLAIM", 'N', 10},
                          {"C_PCN", 'C', 15},
                          {"C_ATTENDLN", 'C', 25},
                          {"C_OPERPLN", 'C', 25},
                          {"C_OPERPFN", 'C', 15},
                          {"C_OPERPMI", 'C', 1},
                          {"C_OTHER1LN", 'C', 25},
                          {"C_OTHER1FN", 'C', 15},
                          {"C_OTHER1MI", 'C', 1},
                          {"C_BILLNPI", 'C', 10}},
                         {{"CLM_ALL", "STR(CLAIM,10)"}, {"C_PCN", "C_PCN+STR(CLAIM,10)"}}};

// One physician: number, qualifier, tax id, tax id type, last name.
struct Slot {
  const char *number, *qualifier, *tax, *tax_type, *last;
};
constexpr Slot kNone{"", "", "", "", ""};

void Put(Row& row, const SlotFields& f, const Slot& s) {
  row.values[f.number] = s.number;
  row.values[f.qualifier] = s.qualifier;
  row.values[f.tax] = s.tax;
  row.values[f.tax_type] = s.tax_type;
  row.values[f.last] = s.last;
  row.values[f.first] = *s.last ? std::string(s.last) + "F" : "";
  row.values[f.middle] = *s.last ? "M" : "";
}

class Identifiers : public testing::TranslationTest {};

TEST(IsUpinFormat, OneToThreeCapitalsThenDigitsInSixCharacters) {
  for (const char* yes : {"A12345", "AB1234", "ABC123", "Z00000"}) EXPECT_TRUE(IsUpinFormat(yes));
  for (const char* no : {"ABCD12", "a12345", "A1234", "1A2345", "", "A123456", "AB12C4", "123456",
                         "ABCDEF", "A 2345",
                         "\xC4"
                         "12345"}) {
    EXPECT_FALSE(IsUpinFormat(no)) << no;
  }
}

TEST_F(Identifiers, Update0107CompactsTheNamesAndWritesThePartiesOfEachArrangement) {
  const Slot att_s{"A12345", "1G", "111111111", "S", "ATT"};
  const Slot att_e{"A22222", "", "222222222", "E", "ATT"};
  const Slot att_untyped{"A33333", "0B", "333333333", "", "ATT"};
  const Slot att_tax_only{"", "", "444444444", "S", "ATT"};
  const Slot op{"OP1", "1G", "", "", "OPER"};
  const Slot o1{"O11", "", "555555555", "E", "OTHERONE"};
  const Slot o2{"O22", "1C", "", "", "OTHERTWO"};
  const Slot number_only{"OPNUM", "", "", "", ""};
  struct Case {
    const char* claim;
    Slot att, op, o1, o2;
    bool deleted;
    const char* new_operating;  // last names in the new record afterwards
    const char* new_other;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      // other 2 empty: nothing moves.
      {"1",
       att_s,
       op,
       o1,
       kNone,
       false,
       "OPER",
       "OTHERONE",
       {"1|ATTC|0|0|1|111111111|34", "1|ATTC|0|0|2|A12345|1G", "1|OPRC|0|0|1|OP1|1G",
        "1|OTHC|0|0|1|555555555|24", "1|OTHC|0|0|2|O11|"}},
      // operating empty: other 1 and other 2 both move up.
      {"2",
       att_e,
       kNone,
       o1,
       o2,
       false,
       "OTHERONE",
       "OTHERTWO",
       {"2|ATTC|0|0|1|222222222|24", "2|ATTC|0|0|2|A22222|", "2|OPRC|0|0|1|555555555|24",
        "2|OPRC|0|0|2|O11|", "2|OTHC|0|0|1|O22|1C"}},
      // operating and other 1 empty: other 2 moves into other 1.
      {"3",
       att_untyped,
       kNone,
       kNone,
       o2,
       false,
       "",
       "OTHERTWO",
       {"3|ATTC|0|0|1|A33333|0B", "3|OTHC|0|0|1|O22|1C"}},
      // other 1 empty: other 2 moves into it.
      {"4",
       att_tax_only,
       op,
       kNone,
       o2,
       false,
       "OPER",
       "OTHERTWO",
       {"4|ATTC|0|0|1|444444444|34", "4|OPRC|0|0|1|OP1|1G", "4|OTHC|0|0|1|O22|1C"}},
      // All three: nothing moves and other 2 is not carried.
      {"5",
       kNone,
       op,
       o1,
       o2,
       false,
       "OPER",
       "OTHERONE",
       {"5|OPRC|0|0|1|OP1|1G", "5|OTHC|0|0|1|555555555|24", "5|OTHC|0|0|2|O11|"}},
      // A slot with a number and no name is not empty.
      {"6",
       kNone,
       number_only,
       kNone,
       o2,
       false,
       "",
       "OTHERTWO",
       {"6|OPRC|0|0|1|OPNUM|", "6|OTHC|0|0|1|O22|1C"}},
      // Deleted claims give no rows (and are not in the new table).
      {"7", att_s, op, o1, o2, true, nullptr, nullptr, {}},
      // Leading blanks in the claim text.
      {"  8",
       att_e,
       kNone,
       kNone,
       kNone,
       false,
       "",
       "",
       {"8|ATTC|0|0|1|222222222|24", "8|ATTC|0|0|2|A22222|"}},
  };
  std::vector<Row> old_rows;
  std::vector<std::string> want_rows, want_names;
  for (const Case& c : cases) {
    Row r;
    r.values["CLAIM"] = c.claim;
    r.values["C_PCN"] = std::string("PCN") + c.claim;
    Put(r, kAttending, c.att);
    Put(r, kOperating, c.op);
    Put(r, kOther1, c.o1);
    Put(r, kOther2, c.o2);
    r.deleted = c.deleted;
    old_rows.push_back(r);
    want_rows.insert(want_rows.end(), c.rows.begin(), c.rows.end());
    if (!c.deleted) {
      want_names.push_back(std::string(c.new_operating) + "|" +
                           (*c.new_operating ? std::string(c.new_operating) + "F|M" : "|") + "|" +
                           c.new_other + "|" +
                           (*c.new_other ? std::string(c.new_other) + "F|M" : "|"));
    }
  }
  Write(old_, "bcclaim", OldBcClaim(), old_rows);
  FillByCopy("bcclaim", kNewBcClaim);
  Write(new_, "bcrecid", kRecid, {});

  ASSERT_OK(translations::TranslateUpdate0107(Call()));
  EXPECT_EQ(error4code(c4_), 0);
  EXPECT_EQ(Rows(new_, "bcrecid", kIdColumns), want_rows);
  EXPECT_EQ(Rows(new_, "bcclaim",
                 {"C_OPERPLN", "C_OPERPFN", "C_OPERPMI", "C_OTHER1LN", "C_OTHER1FN", "C_OTHER1MI"}),
            want_names);
  // Both tables leave with consistent indexes.
  EXPECT_EQ(IndexCheck(new_, "bcclaim"), (std::vector<std::string>{"tags: CLM_ALL C_PCN"}));
  EXPECT_EQ(IndexCheck(new_, "bcrecid"), (std::vector<std::string>{"tags: ID_CLAIM BY_TYPE"}));
}

TEST_F(Identifiers, Update0107FailsWhenAClaimIsMissingFromTheNewTable) {
  Row r;
  r.values["CLAIM"] = "9";
  Put(r, kAttending, {"A12345", "", "", "", "ATT"});
  Write(old_, "bcclaim", OldBcClaim(), {r});
  Write(new_, "bcclaim", kNewBcClaim, {});
  Write(new_, "bcrecid", kRecid, {});
  EXPECT_FAILS_WITH(translations::TranslateUpdate0107(Call()), "has no claim \"9\"");
  EXPECT_EQ(error4code(c4_), 0);
}

// ---- update 0115: referring provider and facility of bsclaim

const Schema kOldBsClaim{{{"CLAIM", 'N', 10},
                          {"C_REFUPIN", 'C', 15},
                          {"C_REFIDTP", 'C', 2},
                          {"C_REFTAXID", 'C', 9},
                          {"C_REFTAXTP", 'C', 1},
                          {"C_FACID", 'C', 15},
                          {"C_FACIDTP", 'C', 2},
                          {"C_FACTAXID", 'C', 9},
                          {"C_FACTAXTP", 'C', 1}},
                         {{"CLM_ALL", "STR(CLAIM,10)"}}};
// Only the provider numbers: every optional field absent.
const Schema kBareBsClaim{{{"CLAIM", 'N', 10}, {"C_REFUPIN", 'C', 15}, {"C_FACID", 'C', 15}},
                          {{"CLM_ALL", "STR(CLAIM,10)"}}};

TEST_F(Identifiers, Update0115PurgesOnlyItsOwnCodesAndWritesBothParties) {
  testing::WriteTable(
      env_, old_, "bsclaim", kOldBsClaim,
      {Row{{{"CLAIM", "10"},
            {"C_REFUPIN", "R12345"},
            {"C_REFIDTP", "1G"},
            {"C_REFTAXID", "123456789"},
            {"C_REFTAXTP", "S"},
            {"C_FACID", "F1"},
            {"C_FACIDTP", "1C"},
            {"C_FACTAXID", "987654321"},
            {"C_FACTAXTP", "X"}}},
       Row{{{"CLAIM", "11"}, {"C_REFTAXID", "123456789"}}},  // a tax id without type
       Row{{{"CLAIM", "12"}, {"C_REFUPIN", "GONE"}}, true},
       Row{{{"CLAIM", "13"}, {"C_FACID", "F3"}, {"C_FACTAXTP", "E"}}}});
  // Rows the common field copy brought over: one of each own code, others,
  // and one that was already deleted.
  Write(new_, "bsrecid", kRecid,
        {Row{{{"ID_CLAIM", "10"}, {"ID_TYPE", "REFC"}, {"ID_ID", "OLD"}}},
         Row{{{"ID_CLAIM", "10"}, {"ID_TYPE", "MSCP"}, {"ID_ID", "KEEP1"}}},
         Row{{{"ID_CLAIM", "13"}, {"ID_TYPE", "FACC"}, {"ID_ID", "OLD"}}},
         Row{{{"ID_CLAIM", "13"}, {"ID_TYPE", "PSSL"}, {"ID_ID", "KEEP2"}}},
         Row{{{"ID_CLAIM", "14"}, {"ID_TYPE", "ATTC"}, {"ID_ID", "DEL"}}, true}});
  ASSERT_OK(translations::TranslateUpdate0115(Call()));
  EXPECT_EQ(Rows(new_, "bsrecid", kIdColumns),
            (std::vector<std::string>{"10|MSCP||||KEEP1|", "13|PSSL||||KEEP2|",
                                      "10|REFC|0|0|1|123456789|34", "10|REFC|0|0|2|R12345|1G",
                                      "10|FACC|0|0|1|987654321|24", "10|FACC|0|0|2|F1|1C",
                                      "13|FACC|0|0|1|F3|"}));
}

TEST_F(Identifiers, Update0115ReadsAbsentOptionalFieldsAsEmpty) {
  Write(old_, "bsclaim", kBareBsClaim,
        {Row{{{"CLAIM", "20"}, {"C_REFUPIN", "R1"}, {"C_FACID", "F1"}}}});
  Write(new_, "bsrecid", kRecid, {});
  ASSERT_OK(translations::TranslateUpdate0115(Call()));
  EXPECT_EQ(Rows(new_, "bsrecid", kIdColumns),
            (std::vector<std::string>{"20|REFC|0|0|1|R1|", "20|FACC|0|0|1|F1|"}));
}

TEST_F(Identifiers, AnEmptyOldTableStillPurgesAndPacks) {
  Write(old_, "bsclaim", kOldBsClaim, {});
  Write(new_, "bsrecid", kRecid,
        {Row{{{"ID_CLAIM", "1"}, {"ID_TYPE", "REFC"}}},
         Row{{{"ID_CLAIM", "1"}, {"ID_TYPE", "FACL"}, {"ID_ID", "KEEP"}}}});
  ASSERT_OK(translations::TranslateUpdate0115(Call()));
  EXPECT_EQ(Rows(new_, "bsrecid", {"ID_TYPE", "ID_ID"}), (std::vector<std::string>{"FACL|KEEP"}));
}

// ---- update 0116: the purchased service provider of bslines

TEST_F(Identifiers, Update0116WritesOneLineRowWithTheQualifierAsFound) {
  const Schema lines{
      {{"CLAIM", 'N', 10}, {"LINE", 'N', 3}, {"L_PURSVCID", 'C', 15}, {"L_PURSVCTP", 'C', 2}},
      {{"L_CLAIM", "STR(CLAIM,10)+STR(LINE,3)"}}};
  Write(old_, "bslines", lines,
        {Row{{{"CLAIM", "30"}, {"LINE", "2"}, {"L_PURSVCID", " P1 "}, {"L_PURSVCTP", "S"}}},
         Row{{{"CLAIM", "30"}, {"LINE", "1"}, {"L_PURSVCID", "P0"}}},
         Row{{{"CLAIM", "31"}, {"LINE", "1"}, {"L_PURSVCTP", "1G"}}},
         Row{{{"CLAIM", "32"}, {"LINE", "1"}, {"L_PURSVCID", "P2"}}, true}});
  Write(new_, "bsrecid", kRecid,
        {Row{{{"ID_CLAIM", "30"}, {"ID_TYPE", "PSSL"}, {"ID_ID", "OLD"}}}});
  ASSERT_OK(translations::TranslateUpdate0116(Call()));
  // In "L_CLAIM" order: line 1 before line 2.
  EXPECT_EQ(Rows(new_, "bsrecid", kIdColumns),
            (std::vector<std::string>{"30|PSSL|0|1|1|P0|", "30|PSSL|0|2|1|P1|S"}));
}

// ---- update 0117: the line parties of bslinesa

Schema OldBsLinesa() {
  Schema s{{{"CLAIM", 'N', 10}, {"LINE", 'N', 3}}, {{"L_CLAIM", "STR(CLAIM,10)+STR(LINE,3)"}}};
  for (const char* p : {"LA_SUPR", "LA_ORDR", "LA_REFR"}) {
    const std::string n = p;
    s.fields.push_back({n, 'C', 15});
    s.fields.push_back({n + "TP", 'C', 2});
    s.fields.push_back({n + "UPN", 'C', 15});
    s.fields.push_back({n + "UTP", 'C', 2});
  }
  for (xbase::FieldSpec f : {xbase::FieldSpec{"LA_FACID", 'C', 15},
                             {"LA_FACIDTP", 'C', 2},
                             {"LA_FACTXID", 'C', 15},
                             {"LA_FACTXTP", 'C', 2}})
    s.fields.push_back(f);
  return s;
}

TEST_F(Identifiers, Update0117AppliesTheUpinRuleAndMapsTheQualifiers) {
  struct Case {
    const char *first, *first_q, *second, *second_q;
    std::vector<std::string> rows;  // ID_SEQC|ID_ID|ID_IDTP
  };
  const Case cases[] = {
      // Both present, both qualifiers blank: each of UPIN shape gets "1G".
      {"A12345", "", "AB1234", "", {"1|A12345|1G", "2|AB1234|1G"}},
      {"ABC123", "", "ABCD12", "", {"1|ABC123|1G", "2|ABCD12|"}},
      {"a12345", "", "A1234", "", {"1|a12345|", "2|A1234|"}},
      {"1A2345", "", "ABC123", "", {"1|1A2345|", "2|ABC123|1G"}},
      // Either qualifier given: no "1G"; one character maps, two stay.
      {"A12345", "E", "AB1234", "", {"1|A12345|24", "2|AB1234|"}},
      {"A12345", "", "AB1234", "S", {"1|A12345|", "2|AB1234|34"}},
      {"A12345", "0B", "AB1234", "1G", {"1|A12345|0B", "2|AB1234|1G"}},
      // Only one identifier: never "1G".
      {"A12345", "", "", "", {"1|A12345|"}},
      {"", "", "AB1234", "", {"1|AB1234|"}},
      {"", "S", "", "E", {}},
  };
  std::vector<Row> rows;
  std::vector<std::string> want;
  int line = 0;
  for (const Case& c : cases) {
    ++line;
    Row r{{{"CLAIM", "40"}, {"LINE", std::to_string(line)}}};
    // The same pair in each of the four parties, the facility's second in
    // its tax id fields.
    for (const char* p : {"LA_SUPR", "LA_ORDR", "LA_REFR"}) {
      const std::string n = p;
      r.values[n] = c.first;
      r.values[n + "TP"] = c.first_q;
      r.values[n + "UPN"] = c.second;
      r.values[n + "UTP"] = c.second_q;
    }
    r.values["LA_FACID"] = c.first;
    r.values["LA_FACIDTP"] = c.first_q;
    r.values["LA_FACTXID"] = c.second;
    r.values["LA_FACTXTP"] = c.second_q;
    rows.push_back(r);
    for (const char* party : {"SUPL", "ORDL", "REFL", "FACL"}) {
      for (const std::string& x : c.rows) {
        want.push_back("40|" + std::string(party) + "|0|" + std::to_string(line) + "|" + x);
      }
    }
  }
  Write(old_, "bslinesa", OldBsLinesa(), rows);
  Write(new_, "bsrecid", kRecid, {});
  ASSERT_OK(translations::TranslateUpdate0117(Call()));
  EXPECT_EQ(Rows(new_, "bsrecid", kIdColumns), want);
}

// ---- what every one of them must refuse

TEST_F(Identifiers, MissingTagsFieldsAndBadClaimNumbersEndTheTranslation) {
  const Schema no_tag{kOldBsClaim.fields, {{"OTHER", "STR(CLAIM,10)"}}};
  const Schema no_number{{{"CLAIM", 'N', 10}, {"C_FACID", 'C', 15}}, kOldBsClaim.tags};
  const Schema text_claim{{{"CLAIM", 'C', 12}, {"C_REFUPIN", 'C', 15}, {"C_FACID", 'C', 15}},
                          {{"CLM_ALL", "CLAIM"}}};
  const Schema recid_without_id{{kRecid.fields.begin(), kRecid.fields.end() - 2}, kRecid.tags};
  struct Case {
    const char* name;
    Schema old_schema, recid_schema;
    const char* claim;
    const char* cause;  // in the failure's message; null: the translation throws
  };
  const Case cases[] = {
      {"old tag missing", no_tag, kRecid, "1", "has no tag CLM_ALL"},
      {"provider number field missing", no_number, kRecid, "1", "has no field C_REFUPIN"},
      {"identifier field missing", kOldBsClaim, recid_without_id, "1", "has no field ID_ID"},
      {"claim beyond 32 bits", text_claim, kRecid, "4294967296", "outside the 32-bit range"},
      {"claim not a number", text_claim, kRecid, "12A", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Row row{{{"CLAIM", c.claim}, {"C_FACID", "F1"}}};
    for (const xbase::FieldSpec& f : c.old_schema.fields) {
      if (f.name == "C_REFUPIN") row.values["C_REFUPIN"] = "R1";
    }
    Write(old_, "bsclaim", c.old_schema, {row});
    Write(new_, "bsrecid", c.recid_schema, {});
    if (c.cause == nullptr) {
      EXPECT_THROW((void)translations::TranslateUpdate0115(Call()),
                   translations::ClaimTextNotANumber);
    } else {
      EXPECT_FAILS_WITH(translations::TranslateUpdate0115(Call()), c.cause);
    }
    // Closed on every way out: the files can be replaced at once.
    EXPECT_EQ(error4code(c4_), 0);
    EXPECT_OK(env_.RemoveFile(old_ + "bsclaim.dbf"));
    EXPECT_OK(env_.RemoveFile(new_ + "bsrecid.mdx"));
  }
}

TEST_F(Identifiers, EveryFailedFileOperationIsReportedAndClosesEverything) {
  Row claim{{{"CLAIM", "1"}, {"C_PCN", "P1"}}};
  Put(claim, kAttending, {"A12345", "1G", "111111111", "S", "ATT"});
  Put(claim, kOther1, {"O11", "", "", "", "ONE"});
  Put(claim, kOther2, {"O22", "", "", "", "TWO"});
  auto write = [&] {
    Write(old_, "bcclaim", OldBcClaim(), {claim});
    Write(new_, "bcclaim", kNewBcClaim, {Row{{{"CLAIM", "1"}}}});
    Write(new_, "bcrecid", kRecid,
          {Row{{{"ID_CLAIM", "1"}, {"ID_TYPE", "ATTC"}}},
           Row{{{"ID_CLAIM", "1"}, {"ID_TYPE", "MSCP"}}}});
  };
  testing::ExpectEveryFaultHandled(env_, old_, new_, write, translations::TranslateUpdate0107);
}

}  // namespace
}  // namespace morv
