// The claim key, claim numbers and the opened table every translation uses.
#include "translations/side_tables.h"

#include <gtest/gtest.h>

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
    long v = 0;
    const Status s = ClaimNumber(c.text, &v);
    EXPECT_EQ(s.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    } else {
      EXPECT_NE(s.message().find("32-bit"), std::string::npos) << s.message();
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
    context_ = std::make_unique<EngineContext>(env_);
    c4_ = context_->get();
  }
  void TearDown() override { context_.reset(); }

  platform::Env& env_ = platform::DefaultEnv();
  std::string dir_;
  std::unique_ptr<EngineContext> context_;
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
  ASSERT_OK(t.Open(dir_, "bsrecid"));
  ASSERT_OK(t.SelectTop("BY_TYPE"));
  FIELD4* id = nullptr;
  ASSERT_OK(t.Require("ID_ID", &id));
  const std::string key = ClaimKey(471) + "MSCP";
  std::vector<std::string> found;
  int rc = 0;
  ASSERT_OK(t.Seek(key, &rc));
  while (rc == r4success) {
    found.push_back(translations::Trimmed(id));
    ASSERT_OK(t.SeekNext(key, &rc));
  }
  EXPECT_EQ(found, (std::vector<std::string>{"first", "second"}));
  EXPECT_OK(t.Close());
  EXPECT_EQ(error4code(c4_), 0);
}

TEST_F(SideTable, EveryFailureNamesTheTableAndWhatIsMissing) {
  testing::WriteTable(env_, dir_, "bsrecid", kRecid, {});
  {
    TranslationTable t(c4_);
    EXPECT_FAILS_WITH(t.Open(dir_, "nosuch"), "nosuch.dbf");
  }
  TranslationTable t(c4_);
  ASSERT_OK(t.Open(dir_, "bsrecid"));
  int top = -1;
  ASSERT_OK(t.SelectTop("BY_TYPE", &top));
  EXPECT_EQ(top, r4eof);
  EXPECT_FAILS_WITH(t.SelectTop("NO_TAG"), "NO_TAG");
  FIELD4* f = nullptr;
  EXPECT_FAILS_WITH(t.Require("ID_NONE", &f), "bsrecid.dbf: has no field ID_NONE");
  EXPECT_EQ(t.Optional("ID_NONE"), nullptr);
  EXPECT_EQ(error4code(c4_), 0);
  EXPECT_EQ(translations::Trimmed(nullptr), "");
}

TEST_F(SideTable, AppendedRowsAreFoundByTheirKeyAfterAPackAndReindex) {
  testing::WriteTable(env_, dir_, "bsrecid", kRecid,
                      {Row{{{"ID_CLAIM", "7"}, {"ID_TYPE", "REFC"}, {"ID_ID", "old"}}}});
  {
    TranslationTable t(c4_);
    ASSERT_OK(t.Open(dir_, "bsrecid"));
    ASSERT_OK(t.SelectTop("BY_TYPE"));
    ASSERT_OK(t.Delete());
    FIELD4 *claim = nullptr, *type = nullptr, *id = nullptr;
    ASSERT_OK(t.Require("ID_CLAIM", &claim));
    ASSERT_OK(t.Require("ID_TYPE", &type));
    ASSERT_OK(t.Require("ID_ID", &id));
    ASSERT_OK(t.AppendBlank());
    f4assignInt(claim, 7);
    f4assign(type, "REFC");
    f4assign(id, "new");
    ASSERT_OK(t.WriteCurrent());
    ASSERT_OK(t.Pack());
    ASSERT_OK(t.Reindex());
    ASSERT_OK(t.Close());
  }
  const testing::TableContents got = testing::ReadTable(env_, dir_, "bsrecid");
  ASSERT_TRUE(got.ok);
  ASSERT_EQ(got.records.size(), 1u);
  EXPECT_EQ(got.records[0].at("ID_ID"), "new");
}

}  // namespace
}  // namespace morv
