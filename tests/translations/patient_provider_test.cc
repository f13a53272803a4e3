// The patient (0121) and provider (0147) translations on tables made in the
// test: the live old-structure patient table in one folder, the new tables,
// filled by the common field copy, in another.
#include "translations/patient_provider.h"

#include <gtest/gtest.h>

#include "translation_fixture.h"

namespace morv {
namespace {

using namespace engine;
using testing::Row;
using testing::Schema;

const Schema kOldPatient{
    {{"PT_PCN", 'C', 15}, {"PT_L_NAME", 'C', 25}, {"PT_MSA", 'C', 4}, {"PT_NOTES", 'M', 10}},
    {{"BY_PCN", "PT_PCN"}, {"BY_NAME", "PT_L_NAME"}}};
const Schema kNewPatient{
    {{"PT_PCN", 'C', 15}, {"PT_L_NAME", 'C', 35}, {"PT_CBSA", 'C', 5}, {"PT_NOTES", 'M', 10}},
    {{"BY_PCN", "PT_PCN"}, {"BY_NAME", "PT_L_NAME"}}};

class PatientProvider : public testing::TranslationTest {};

TEST_F(PatientProvider, Update0121FillsOnlyBlankCbsasFromTheLiveMsa) {
  // Old table: the live one, matched by the untrimmed PCN through BY_PCN.
  Write(old_, "patient", kOldPatient,
        {Row{{{"PT_PCN", "P1"}, {"PT_MSA", "1234"}}}, Row{{{"PT_PCN", "P2"}, {"PT_MSA", "2222"}}},
         Row{{{"PT_PCN", "P3"}, {"PT_MSA", "  "}}}, Row{{{"PT_PCN", "P5"}, {"PT_MSA", "5555"}}},
         Row{{{"PT_PCN", " P6"}, {"PT_MSA", "6666"}}}});
  // New table as the copy leaves it, plus what tells the cases apart.
  Write(new_, "patient", kNewPatient,
        {Row{{{"PT_PCN", "P1"}, {"PT_L_NAME", "FILLED"}}},
         Row{{{"PT_PCN", "P2"}, {"PT_L_NAME", "KEEPS"}, {"PT_CBSA", "99999"}}},
         Row{{{"PT_PCN", "P3"}, {"PT_L_NAME", "BLANK MSA"}}},
         Row{{{"PT_PCN", "P4"}, {"PT_L_NAME", "NOT FOUND"}}},
         Row{{{"PT_PCN", "P5"}, {"PT_L_NAME", "DELETED"}}, true},
         Row{{{"PT_PCN", "P6"}, {"PT_L_NAME", "PCN AS STORED"}}}});
  const testing::Snapshot live = testing::TakeSnapshot(env_, old_);
  ASSERT_OK(translations::TranslateUpdate0121(Call()));
  EXPECT_EQ(Rows(new_, "patient", {"PT_L_NAME", "PT_CBSA"}),
            (std::vector<std::string>{"FILLED|1234", "KEEPS|99999", "BLANK MSA|", "NOT FOUND|",
                                      "PCN AS STORED|"}));
  EXPECT_TRUE(testing::TakeSnapshot(env_, old_) == live) << "the live table changed";
  EXPECT_EQ(IndexCheck(new_, "patient"), (std::vector<std::string>{"tags: BY_PCN BY_NAME"}));
}

TEST_F(PatientProvider, Update0121NeedsBothTablesAndItsFields) {
  const Schema old_without_msa{{{"PT_PCN", 'C', 15}}, {{"BY_PCN", "PT_PCN"}}};
  const Schema old_without_tag{kOldPatient.fields, {{"BY_NAME", "PT_L_NAME"}}};
  const Schema new_without_cbsa{{{"PT_PCN", 'C', 15}}, {{"BY_PCN", "PT_PCN"}}};
  struct Case {
    const char* name;
    const Schema* old_schema;  // null: no old table
    const Schema* new_schema;
    const char* cause;
  };
  const Case cases[] = {
      {"no old table (an empty new one still opens it)", nullptr, &kNewPatient, "cannot open"},
      {"old table without PT_MSA", &old_without_msa, &kNewPatient, "has no field PT_MSA"},
      {"old table without BY_PCN", &old_without_tag, &kNewPatient, "has no tag BY_PCN"},
      {"new table without PT_CBSA", &kOldPatient, &new_without_cbsa, "has no field PT_CBSA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::RemoveTree(env_, old_);
    ASSERT_OK(testing::MakeFolders(env_, old_));
    if (c.old_schema != nullptr) Write(old_, "patient", *c.old_schema, {});
    Write(new_, "patient", *c.new_schema, {});
    EXPECT_FAILS_WITH(translations::TranslateUpdate0121(Call()), c.cause);
    EXPECT_EQ(error4code(c4_), 0);
  }
}

const Schema kBcprov{{{"P_CODE", 'C', 5},
                      {"P_ID_LOB", 'C', 5},
                      {"P_ID", 'C', 15},
                      {"P_IDTP", 'C', 2},
                      {"P_ANSIID1", 'C', 15},
                      {"P_ANSITP1", 'C', 2},
                      {"P_ANSIID2", 'C', 15},
                      {"P_ANSITP2", 'C', 2},
                      {"P_POAREQD", 'C', 1},
                      {"P_NOTES", 'M', 10}},
                     {{"P_CODE", "P_CODE+P_ID_LOB"}}};

TEST(ProviderNumberShape, SixCharactersTheThirdZeroTheLastThreeDigits) {
  for (const char* yes : {"AB0123", "ZZ0999", "120000", "a-0000"})
    EXPECT_TRUE(translations::HasProviderNumberShape(yes)) << yes;
  for (const char* no : {"AB1123", "AB0A23", "AB0123X", "AB012", "", "AB 123", "AB01 3"})
    EXPECT_FALSE(translations::HasProviderNumberShape(no)) << no;
}

TEST_F(PatientProvider, Update0147FlagsMedicareAProvidersWithANumberOfTheShape) {
  struct Case {
    const char *lob, *id, *id_type, *ansi1, *ansi1_type, *ansi2, *ansi2_type, *copied;
    bool deleted;
    const char* flag;  // P_POAREQD afterwards
  };
  const Case cases[] = {
      {"MCA", "AB0123", "", "", "", "", "", "", false, "Y"},
      {"MCA", "AB0123", "1C", "", "", "", "", "N", false, "Y"},
      {" MCA ", "AB0123", "", "", "", "", "", "", false, "Y"},
      {"mca", "AB0123", "", "", "", "", "", "", false, ""},
      {"MCB", "AB0123", "", "", "", "", "", "", false, ""},
      // P_ID with qualifier 1G does not count; the ANSI numbers still can.
      {"MCA", "AB0123", "1G", "", "", "", "", "", false, ""},
      {"MCA", "AB0123", "1G", "CD0456", "1C", "", "", "", false, "Y"},
      {"MCA", "AB0123", "1G", "", "", "CD0456", "1C", "", false, "Y"},
      // An ANSI number with a blank qualifier never counts.
      {"MCA", "XX", "", "CD0456", "", "CD0456", "", "", false, ""},
      {"MCA", "AB1123", "", "AB0A23", "1C", "AB0123X", "1C", "", false, ""},
      {"MCA", "AB012", "", "", "", "", "", "", false, ""},
      // Never cleared; deleted records are left alone.
      {"COM", "AB0123", "", "", "", "", "", "N", false, "N"},
      {"MCA", "AB0123", "", "", "", "", "", "N", true, nullptr},
  };
  std::vector<Row> rows;
  std::vector<std::string> want;
  int n = 0;
  for (const Case& c : cases) {
    const std::string code = "P" + std::to_string(++n);
    rows.push_back(Row{{{"P_CODE", code},
                        {"P_ID_LOB", c.lob},
                        {"P_ID", c.id},
                        {"P_IDTP", c.id_type},
                        {"P_ANSIID1", c.ansi1},
                        {"P_ANSITP1", c.ansi1_type},
                        {"P_ANSIID2", c.ansi2},
                        {"P_ANSITP2", c.ansi2_type},
                        {"P_POAREQD", c.copied}},
                       c.deleted});
    if (!c.deleted) want.push_back(code + "|" + c.flag);
  }
  Write(new_, "bcprov", kBcprov, rows);
  TranslationCall call = Call();
  call.old_directory.clear();
  call.new_directory.pop_back();  // a directory without its backslash
  call.table = "bcprov";
  ASSERT_OK(translations::TranslateUpdate0147(call));
  EXPECT_EQ(Rows(new_, "bcprov", {"P_CODE", "P_POAREQD"}), want);
  EXPECT_EQ(IndexCheck(new_, "bcprov"), (std::vector<std::string>{"tags: P_CODE"}));
}

TEST_F(PatientProvider, Update0147NeedsItsEightFields) {
  const Schema without_flag{{kBcprov.fields.begin(), kBcprov.fields.begin() + 8}, kBcprov.tags};
  Write(new_, "bcprov", without_flag, {Row{{{"P_CODE", "P1"}, {"P_ID_LOB", "MCA"}}}});
  TranslationCall call = Call();
  call.table = "bcprov";
  EXPECT_FAILS_WITH(translations::TranslateUpdate0147(call), "has no field P_POAREQD");
  EXPECT_EQ(error4code(c4_), 0);
}

TEST_F(PatientProvider, EveryFailedFileOperationIsReportedAndClosesEverything) {
  auto write = [&] {
    Write(old_, "patient", kOldPatient, {Row{{{"PT_PCN", "P1"}, {"PT_MSA", "1234"}}}});
    Write(new_, "patient", kNewPatient, {Row{{{"PT_PCN", "P1"}}}, Row{{{"PT_PCN", "P2"}}}});
    Write(new_, "bcprov", kBcprov,
          {Row{{{"P_CODE", "P1"}, {"P_ID_LOB", "MCA"}, {"P_ID", "AB0123"}}}});
  };
  testing::ExpectEveryFaultHandled(env_, old_, new_, write, translations::TranslateUpdate0121);
  testing::ExpectEveryFaultHandled(env_, old_, new_, write, [](TranslationCall call) {
    call.table = "bcprov";
    return translations::TranslateUpdate0147(call);
  });
}

}  // namespace
}  // namespace morv
