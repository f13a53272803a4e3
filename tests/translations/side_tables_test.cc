// The claim key, claim numbers and the opened table every translation uses.
#include "translations/side_tables.h"

#include <gtest/gtest.h>

#include "common/call_error.h"
#include "status_matchers.h"
#include "update_fixture.h"

namespace morv {
namespace {

using namespace engine;
using testing::Row;
using testing::Schema;
using translations::ClaimKey;
using translations::ClaimNumber;
using translations::TranslationTable;

TEST(ClaimKey, RightAlignsInTenCharactersAndCutsLongerNumbers) {
  EXPECT_EQ(ClaimKey(471), "       471");
  EXPECT_EQ(ClaimKey(0), "         0");
  EXPECT_EQ(ClaimKey(1234567890), "1234567890");
  EXPECT_EQ(ClaimKey(12345678901LL), "1234567890");
  EXPECT_EQ(ClaimKey(-5), "        -5");
}

TEST(ClaimNumber, ReadsIntegersAndRefusesTheRest) {
  struct Case {
    const char* text;
    bool ok;
    long value;
  };
  const Case cases[] = {
      {"       471", true, 471},
      {"471", true, 471},
      {" 471 ", true, 471},
      {"-12", true, -12},
      {"2147483647", true, INT32_MAX},
      {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0},
      {"99999999999999999999999", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CallErrorCause().clear();
    long v = 0;
    EXPECT_EQ(ClaimNumber(c.text, &v), c.ok);
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    } else {
      EXPECT_NE(CallErrorCause().find("32-bit"), std::string::npos) << CallErrorCause();
    }
  }
  for (const char* bad : {"", "   ", "12a", "1.5", "-", "abc", "1 2"}) {
    long v = 0;
    EXPECT_THROW((void)ClaimNumber(bad, &v), translations::ClaimTextNotANumber) << bad;
  }
}

class SideTable : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::ScratchFolder(env_, "side_tables", testing::CurrentTestName());
    c4_ = code4initP(env_);
    code4autoOpen(c4_, 0);
    code4accessMode(c4_, 1);
    CallErrorCause().clear();
  }
  void TearDown() override { code4initUndo(c4_); }

  platform::Env& env_ = platform::DefaultEnv();
  std::string dir_;
  CODE4* c4_ = nullptr;
};

const Schema kRecid{{{"ID_CLAIM", 'N', 10},
                     {"ID_TYPE", 'C', 4},
                     {"ID_SEQA", 'N', 3},
                     {"ID_SEQB", 'N', 3},
                     {"ID_SEQC", 'N', 3},
                     {"ID_ID", 'C', 30},
                     {"ID_IDTP", 'C', 3}},
                    {{"BY_TYPE", "STR(ID_CLAIM,10)+ID_TYPE"}}};

TEST_F(SideTable, ClaimKeySeekFindsOnlyThatClaimsRowsOfTheType) {
  testing::WriteTable(env_, dir_, "bsrecid", kRecid,
                      {Row{{{"ID_CLAIM", "1471"}, {"ID_TYPE", "MSCP"}, {"ID_ID", "other"}}},
                       Row{{{"ID_CLAIM", "471"}, {"ID_TYPE", "FACC"}, {"ID_ID", "fac"}}},
                       Row{{{"ID_CLAIM", "471"}, {"ID_TYPE", "MSCP"}, {"ID_ID", "first"}}},
                       Row{{{"ID_CLAIM", "471"}, {"ID_TYPE", "MSCP"}, {"ID_ID", "second"}}},
                       Row{{{"ID_CLAIM", "4710"}, {"ID_TYPE", "MSCP"}, {"ID_ID", "later"}}}});
  TranslationTable t(c4_);
  ASSERT_TRUE(t.Open(dir_, "bsrecid")) << CallErrorCause();
  ASSERT_TRUE(t.SelectTop("BY_TYPE")) << CallErrorCause();
  FIELD4* id = nullptr;
  ASSERT_TRUE(t.Require("ID_ID", &id));
  const std::string key = ClaimKey(471) + "MSCP";
  std::vector<std::string> found;
  for (int rc = t.Seek(key); rc == r4success; rc = t.SeekNext(key)) {
    found.push_back(translations::Trimmed(id));
  }
  EXPECT_EQ(found, (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(t.Close());
  EXPECT_EQ(error4code(c4_), 0);
}

TEST_F(SideTable, EveryFailureNamesTheTableAndWhatIsMissing) {
  testing::WriteTable(env_, dir_, "bsrecid", kRecid, {});
  {
    TranslationTable t(c4_);
    EXPECT_FALSE(t.Open(dir_, "nosuch"));
    EXPECT_NE(CallErrorCause().find("nosuch.dbf"), std::string::npos) << CallErrorCause();
  }
  TranslationTable t(c4_);
  ASSERT_TRUE(t.Open(dir_, "bsrecid")) << CallErrorCause();
  int top = -1;
  ASSERT_TRUE(t.SelectTop("BY_TYPE", &top));
  EXPECT_EQ(top, r4eof);
  EXPECT_FALSE(t.SelectTop("NO_TAG"));
  EXPECT_NE(CallErrorCause().find("NO_TAG"), std::string::npos) << CallErrorCause();
  FIELD4* f = nullptr;
  EXPECT_FALSE(t.Require("ID_NONE", &f));
  EXPECT_NE(CallErrorCause().find("bsrecid.dbf: has no field ID_NONE"), std::string::npos)
      << CallErrorCause();
  EXPECT_EQ(t.Optional("ID_NONE"), nullptr);
  EXPECT_EQ(error4code(c4_), 0);
  EXPECT_EQ(translations::Trimmed(nullptr), "");
}

TEST_F(SideTable, AppendedRowsAreFoundByTheirKeyAfterAPackAndReindex) {
  testing::WriteTable(env_, dir_, "bsrecid", kRecid,
                      {Row{{{"ID_CLAIM", "7"}, {"ID_TYPE", "REFC"}, {"ID_ID", "old"}}}});
  {
    TranslationTable t(c4_);
    ASSERT_TRUE(t.Open(dir_, "bsrecid"));
    ASSERT_TRUE(t.SelectTop("BY_TYPE"));
    ASSERT_TRUE(t.Delete());
    FIELD4 *claim = nullptr, *type = nullptr, *id = nullptr;
    ASSERT_TRUE(t.Require("ID_CLAIM", &claim) && t.Require("ID_TYPE", &type) &&
                t.Require("ID_ID", &id));
    ASSERT_TRUE(t.AppendBlank());
    f4assignInt(claim, 7);
    f4assign(type, "REFC");
    f4assign(id, "new");
    ASSERT_TRUE(t.WriteCurrent());
    ASSERT_TRUE(t.Pack());
    ASSERT_TRUE(t.Reindex());
    ASSERT_TRUE(t.Close());
  }
  const testing::TableContents got = testing::ReadTable(env_, dir_, "bsrecid");
  ASSERT_TRUE(got.ok);
  ASSERT_EQ(got.records.size(), 1u);
  EXPECT_EQ(got.records[0].at("ID_ID"), "new");
}

}  // namespace
}  // namespace morv
