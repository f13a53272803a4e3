// The common field copy between an old- and a new-structure table.
#include "updates/common_copy.h"

#include <gtest/gtest.h>

#include "status_matchers.h"
#include "update_fixture.h"

namespace morv {
namespace {

using testing::Row;
using testing::Schema;

class CommonCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testing::ScratchDirectory(
        env_,
        std::string("copy_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    c4_ = engine::code4initP(env_);
    engine::code4autoOpen(c4_, 0);
    engine::code4accessMode(c4_, 1);
    engine::code4optimizeWrite(c4_, -1);
  }
  void TearDown() override { engine::code4initUndo(c4_); }

  platform::Env& env_ = platform::DefaultEnv();
  std::string root_;
  engine::CODE4* c4_ = nullptr;
};

const Schema kOld{{{"ID", 'C', 6},
                   {"NAME", 'C', 12},
                   {"AMT", 'N', 8, 2},
                   {"GONE", 'C', 4},
                   {"NOTE", 'M'},
                   {"QTY", 'N', 4}},
                  {{"BYID", "ID"}}};
// NAME wider, AMT more decimals, QTY now text, GONE dropped, NEW added.
const Schema kNew{{{"ID", 'C', 6},
                   {"NEW", 'C', 3},
                   {"NAME", 'C', 20},
                   {"AMT", 'N', 10, 3},
                   {"NOTE", 'M'},
                   {"QTY", 'C', 4}},
                  {{"BYID", "ID"}, {"BYNAME", "NAME"}}};

TEST_F(CommonCopy, CopiesLiveRecordsFieldByName) {
  const std::string long_note(3000, 'x');
  testing::WriteTable(env_, root_ + "old", "t", kOld,
                      {Row{{{"ID", "A1"},
                            {"NAME", "Alpha"},
                            {"AMT", "12.50"},
                            {"GONE", "g"},
                            {"NOTE", long_note},
                            {"QTY", "7"}}},
                       Row{{{"ID", "B2"}, {"NAME", "Beta"}}, true},
                       Row{{{"ID", "C3"}, {"NAME", "Gamma"}, {"AMT", "-3.25"}}}});
  testing::WriteTable(env_, root_ + "new", "t", kNew, {});
  ASSERT_OK(CopyCommonFields(c4_, root_ + "old", root_ + "new", "t"));
  EXPECT_EQ(engine::code4errorCode(c4_, 0), 0);

  const testing::TableContents got =
      testing::ReadTable(env_, root_ + "new", "t", {"BYID", "BYNAME"});
  ASSERT_TRUE(got.ok);
  EXPECT_EQ(got.fields, testing::FieldList(kNew));
  EXPECT_EQ(got.tags, (std::vector<std::string>{"BYID", "BYNAME"}));
  ASSERT_EQ(got.records.size(), 2u);
  EXPECT_EQ(got.records[0], (std::map<std::string, std::string>{{"ID", "A1"},
                                                                {"NEW", ""},
                                                                {"NAME", "Alpha"},
                                                                {"AMT", "12.500"},
                                                                {"NOTE", long_note},
                                                                {"QTY", "7"}}));
  EXPECT_EQ(got.records[1], (std::map<std::string, std::string>{{"ID", "C3"},
                                                                {"NEW", ""},
                                                                {"NAME", "Gamma"},
                                                                {"AMT", "-3.250"},
                                                                {"NOTE", ""},
                                                                {"QTY", ""}}));
}

TEST_F(CommonCopy, SourceWithoutLiveRecordsGivesAnEmptyIndexedTarget) {
  for (bool only_deleted : {false, true}) {
    root_ = testing::ScratchDirectory(env_, only_deleted ? "copy_deleted" : "copy_empty");
    std::vector<Row> rows;
    if (only_deleted) rows.push_back(Row{{{"ID", "Z9"}}, true});
    testing::WriteTable(env_, root_ + "old", "t", kOld, rows);
    testing::WriteTable(env_, root_ + "new", "t", kNew, {});
    EXPECT_OK(CopyCommonFields(c4_, root_ + "old\\", root_ + "new\\", "t"));
    const testing::TableContents got = testing::ReadTable(env_, root_ + "new", "t", {"BYNAME"});
    EXPECT_TRUE(got.ok);
    EXPECT_TRUE(got.records.empty());
    EXPECT_EQ(got.tags.size(), 1u);
  }
}

TEST_F(CommonCopy, MissingTableOrIndexFailsAndClearsTheEngineError) {
  testing::WriteTable(env_, root_ + "old", "t", kOld, {Row{{{"ID", "A1"}}}});
  testing::WriteTable(env_, root_ + "new", "t", kNew, {});
  EXPECT_EQ(CopyCommonFields(c4_, root_ + "old", root_ + "none", "t").code(),
            Status::Code::kNotFound);
  EXPECT_EQ(engine::code4errorCode(c4_, 0), 0);
  ASSERT_OK(env_.RemoveFile(root_ + "new\\t.mdx"));
  EXPECT_EQ(CopyCommonFields(c4_, root_ + "old", root_ + "new", "t").code(),
            Status::Code::kNotFound);
  EXPECT_EQ(engine::code4errorCode(c4_, 0), 0);
  // Nothing stays open: the files can be removed.
  EXPECT_OK(env_.RemoveFile(root_ + "old\\t.dbf"));
  EXPECT_OK(env_.RemoveFile(root_ + "new\\t.dbf"));
}

}  // namespace
}  // namespace morv
