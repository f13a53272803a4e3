// The common field copy between an old- and a new-structure table.
#include "updates/common_copy.h"

#include <gtest/gtest.h>

#include "status_matchers.h"
#include "update_fixture.h"
#include "xbase/field_value.h"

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

// Every kind of narrower or differently shaped field the updates fill: a value
// the new field cannot hold stops the copy (and the check that plans it)
// with the record, field and value named; one at the edge that fits is
// copied as the engine converts it (dropped decimals rounded).
TEST_F(CommonCopy, ValueThatDoesNotFitStopsTheCopyAndEdgeValuesAreCopied) {
  struct Case {
    xbase::FieldSpec from, to;
    const char* value;   // as stored in the old field
    const char* copied;  // trimmed value in the new field; null: does not fit
  };
  const Case cases[] = {
      // N(4,0) given a decimal: the digits before the point lose one place.
      {{"V", 'N', 4}, {"V", 'N', 5, 1}, "9999", nullptr},
      {{"V", 'N', 4}, {"V", 'N', 5, 1}, "1000", nullptr},
      {{"V", 'N', 4}, {"V", 'N', 5, 1}, "-999", nullptr},
      {{"V", 'N', 4}, {"V", 'N', 5, 1}, " 999", "999.0"},
      {{"V", 'N', 4}, {"V", 'N', 5, 1}, " -99", "-99.0"},
      // More decimals in the same width.
      {{"V", 'N', 10, 2}, {"V", 'N', 10, 3}, "1234567.89", nullptr},
      {{"V", 'N', 10, 2}, {"V", 'N', 10, 3}, " 123456.78", "123456.780"},
      // Fewer decimals: rounded, as the conversion does, unless the carry
      // leaves no room.
      {{"V", 'N', 6, 3}, {"V", 'N', 5, 2}, "12.345", "12.35"},
      {{"V", 'N', 6, 2}, {"V", 'N', 5, 1}, "999.96", nullptr},
      // Narrower: text and numbers.
      {{"V", 'C', 10}, {"V", 'C', 5}, "ABCDEFG", nullptr},
      {{"V", 'C', 10}, {"V", 'C', 5}, "ABCDE", "ABCDE"},
      {{"V", 'N', 5}, {"V", 'C', 3}, "12345", nullptr},
      {{"V", 'N', 5}, {"V", 'C', 3}, "  123", "123"},
      // Character into numeric, date and logical.
      {{"V", 'C', 6}, {"V", 'N', 5}, "123456", nullptr},
      {{"V", 'C', 6}, {"V", 'N', 5}, "12A", nullptr},
      {{"V", 'C', 6}, {"V", 'N', 5}, "1E3", nullptr},
      {{"V", 'C', 6}, {"V", 'N', 5}, "-1234", "-1234"},
      {{"V", 'C', 6}, {"V", 'N', 5}, "", ""},
      {{"V", 'C', 10}, {"V", 'D', 8}, "2024-01-31", nullptr},
      {{"V", 'C', 10}, {"V", 'D', 8}, "20240131", "20240131"},
      {{"V", 'C', 1}, {"V", 'L', 1}, "X", nullptr},
      {{"V", 'C', 1}, {"V", 'L', 1}, "y", "T"},
      {{"V", 'D', 8}, {"V", 'N', 8}, "20240131", nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string dir = root_ + std::to_string(++n) + "\\";
    SCOPED_TRACE(dir + " " + c.value);
    const Schema old_schema{{{"ID", 'C', 4}, c.from}, {{"BYID", "ID"}}};
    const Schema new_schema{{{"ID", 'C', 4}, c.to}, {{"BYID", "ID"}}};
    // The value in the second live record, after a deleted one that would
    // not fit either (deleted records are not copied, so not judged).
    testing::WriteTable(env_, dir + "old", "t", old_schema,
                        {Row{{{"ID", "A"}, {"V", ""}}}, Row{{{"ID", "D"}, {"V", c.value}}, true},
                         Row{{{"ID", "B"}, {"V", c.value}}}});
    testing::WriteTable(env_, dir + "new", "t", new_schema, {});
    const Status checked = CheckCommonFieldValues(c4_, dir + "old", dir + "new", "t");
    const Status copied = CopyCommonFields(c4_, dir + "old", dir + "new", "t");
    EXPECT_EQ(engine::code4errorCode(c4_, 0), 0);
    if (c.copied == nullptr) {
      EXPECT_FALSE(copied.ok());
      std::string layout(1, c.to.type);
      if (c.to.type == 'N' || c.to.type == 'C')
        layout += "(" + std::to_string(c.to.length) +
                  (c.to.decimals > 0 ? "," + std::to_string(c.to.decimals) : "") + ")";
      const std::string unfit = "record 3, field V holds " + std::string(xbase::Trim(c.value)) +
                                ", which does not fit " + layout;
      EXPECT_NE(copied.message().find(unfit), std::string::npos) << copied.ToString();
      EXPECT_FALSE(checked.ok());
      EXPECT_NE(checked.message().find(unfit), std::string::npos) << checked.ToString();
      continue;
    }
    EXPECT_OK(copied);
    EXPECT_OK(checked);
    const testing::TableContents got = testing::ReadTable(env_, dir + "new", "t");
    ASSERT_EQ(got.records.size(), 2u);
    EXPECT_EQ(got.records[1].at("V"), c.copied);
  }
}

}  // namespace
}  // namespace morv
