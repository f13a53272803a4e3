// Rows held back: seen by the tests a translation makes before they reach
// the table, and in the table after, by either way they get there.
#include "translations/pending_rows.h"

#include <gtest/gtest.h>

#include "claim_tables.h"
#include "common/call_error.h"
#include "status_matchers.h"

namespace morv {
namespace {

using namespace engine;
using testing::Row;
using translations::PendingRows;
using translations::RowValues;
using translations::TranslationTable;
using translations::Walk;

class HeldRows : public ::testing::Test {
 protected:
  void SetUp() override {
    dirs_ = std::make_unique<testing::TranslationDirs>(env_, testing::CurrentTestName());
    c4_ = code4initP(env_);
    code4autoOpen(c4_, 0);
    code4accessMode(c4_, 1);
  }
  void TearDown() override { code4initUndo(c4_); }

  // bsrecid with `others` rows of other claims.
  void Table(int others) {
    std::vector<Row> rows;
    for (int i = 1; i <= others; ++i) {
      rows.push_back(Row{{{"ID_CLAIM", std::to_string(i)}, {"ID_TYPE", "FACC"}, {"ID_SEQC", "1"}}});
    }
    testing::WriteTable(env_, dirs_->new_dir(), "bsrecid", testing::kIdentifiers, rows);
  }

  platform::Env& env_ = platform::DefaultEnv();
  std::unique_ptr<testing::TranslationDirs> dirs_;
  CODE4* c4_ = nullptr;
};

// Holds an "MSCL" row of claim 500 with sequence `seq`.
void Hold(PendingRows& held, TranslationTable& t, long seq) {
  FIELD4 *claim = nullptr, *type = nullptr, *seq_c = nullptr, *id = nullptr;
  ASSERT_TRUE(t.Require("ID_CLAIM", &claim) && t.Require("ID_TYPE", &type) &&
              t.Require("ID_SEQC", &seq_c) && t.Require("ID_ID", &id));
  held.Begin(500);
  held.Int(claim, 500);
  held.Text(type, "MSCL");
  held.Int(seq_c, seq);
  held.Text(id, std::string(40, 'R'));  // wider than ID_ID: read back fitted
  ASSERT_TRUE(held.End()) << CallErrorCause();
}

TEST_F(HeldRows, AreSeenBeforeTheyReachTheTableAndEndThere) {
  Table(3);
  TranslationTable t(c4_);
  ASSERT_TRUE(t.Open(dirs_->new_dir(), "bsrecid") && t.SelectTop("BY_TYPE"));
  FIELD4 *type = nullptr, *seq_c = nullptr, *id = nullptr;
  ASSERT_TRUE(t.Require("ID_TYPE", &type) && t.Require("ID_SEQC", &seq_c) &&
              t.Require("ID_ID", &id));
  PendingRows held(t, "BY_TYPE");
  ASSERT_NO_FATAL_FAILURE(Hold(held, t, 7));
  EXPECT_NE(t.Seek(translations::ClaimKey(500) + "MSCL"), r4success) << "not in the table yet";
  std::vector<std::string> seen;
  EXPECT_EQ(WalkRows(t, &held, 500, "MSCL", type,
                     [&](const RowValues& v) {
                       seen.push_back(std::to_string(v.Int(seq_c)) + " " + v.Text(id));
                       return true;
                     }),
            Walk::kDone);
  EXPECT_EQ(seen, (std::vector<std::string>{"7 " + std::string(30, 'R')}));
  EXPECT_EQ(WalkRows(t, &held, 500, "FACC", type, [](const RowValues&) { return false; }),
            Walk::kDone)
      << "another type";
  ASSERT_TRUE(held.AppendAll() && t.Reindex() && t.Close()) << CallErrorCause();
  EXPECT_EQ(dirs_->Rows(dirs_->new_dir(), "bsrecid", {"ID_CLAIM", "ID_TYPE", "ID_SEQC"}).back(),
            "500|MSCL|7");
}

// With no room to hold a row, each goes to the table at once, the index kept
// up (a large table) or rebuilt (a small one): either way a seek finds it.
TEST_F(HeldRows, WithoutRoomEachRowGoesToTheTableAndIsFound) {
  for (const int others : {0, 120}) {
    SCOPED_TRACE(std::to_string(others) + " other rows");
    dirs_ = std::make_unique<testing::TranslationDirs>(
        env_, testing::CurrentTestName() + "." + std::to_string(others));
    Table(others);
    const testing::HeldRowBudget no_room(1);
    TranslationTable t(c4_);
    ASSERT_TRUE(t.Open(dirs_->new_dir(), "bsrecid") && t.SelectTop("BY_TYPE"));
    PendingRows held(t, "BY_TYPE");
    for (long seq = 1; seq <= 3; ++seq) {
      ASSERT_NO_FATAL_FAILURE(Hold(held, t, seq));
      int found = 0;
      const std::string key = translations::ClaimKey(500) + "MSCL";
      for (int rc = t.Seek(key); rc == r4success; rc = t.SeekNext(key)) ++found;
      EXPECT_EQ(found, seq);
    }
    ASSERT_TRUE(held.AppendAll() && t.Reindex() && t.Close()) << CallErrorCause();
    const auto rows = dirs_->Rows(dirs_->new_dir(), "bsrecid", {"ID_CLAIM", "ID_SEQC"});
    ASSERT_EQ(rows.size(), static_cast<size_t>(others + 3));
    EXPECT_EQ(rows.back(), "500|3");
  }
}

}  // namespace
}  // namespace morv
