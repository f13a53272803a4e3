// The rows a translation makes: appended at once with the index left
// behind, found by the tests of the claim in hand, in the index after the
// rebuild.
#include "translations/new_rows.h"

#include <gtest/gtest.h>

#include "claim_tables.h"
#include "status_matchers.h"

namespace morv {
namespace {

using namespace engine;
using testing::Row;
using translations::NewRows;
using translations::RowValues;
using translations::TranslationTable;
using translations::Walk;

TEST(NewRows, AreFoundForTheirClaimBeforeTheRebuildAndInTheIndexAfter) {
  platform::Env& env = platform::DefaultEnv();
  testing::TranslationDirs dirs(env, testing::CurrentTestName());
  std::vector<Row> rows;
  for (int c = 1; c <= 3; ++c) {
    rows.push_back(Row{{{"ID_CLAIM", std::to_string(c * 100)},
                        {"ID_TYPE", "MSCL"},
                        {"ID_SEQC", "1"},
                        {"ID_ID", "OLD"}}});
  }
  testing::WriteTable(env, dirs.new_dir(), "bsrecid", testing::kIdentifiers, rows);
  EngineContext context(env);
  CODE4* c4 = context.get();
  {
    TranslationTable t(c4);
    ASSERT_OK(t.Open(dirs.new_dir(), "bsrecid"));
    ASSERT_OK(t.SelectTop("BY_TYPE"));
    FIELD4 *claim = nullptr, *type = nullptr, *seq_c = nullptr, *id = nullptr;
    ASSERT_OK(t.Require("ID_CLAIM", &claim));
    ASSERT_OK(t.Require("ID_TYPE", &type));
    ASSERT_OK(t.Require("ID_SEQC", &seq_c));
    ASSERT_OK(t.Require("ID_ID", &id));
    NewRows made(t);
    auto seen = [&](long c) {
      std::vector<std::string> out;
      Walk walk = Walk::kStopped;
      EXPECT_OK(translations::WalkRows(
          t, &made, c, "MSCL", type,
          [&](const RowValues& v) {
            out.push_back(std::to_string(v.Int(seq_c)) + " " + v.Text(id));
            return true;
          },
          &walk));
      EXPECT_EQ(walk, Walk::kDone);
      return out;
    };
    for (const long c : {100L, 200L}) {
      for (long seq = 2; seq <= 3; ++seq) {
        made.Begin(c);
        made.Int(claim, c);
        made.Text(type, "MSCL");
        made.Int(seq_c, seq);
        made.Text(id, std::string(40, 'N'));  // wider than ID_ID: read back fitted
        ASSERT_OK(made.End());
      }
      EXPECT_EQ(seen(c), (std::vector<std::string>{"1 OLD", "2 " + std::string(30, 'N'),
                                                   "3 " + std::string(30, 'N')}));
    }
    // Claim 100's rows are in the table but neither in the index yet nor
    // kept: no test of claim 200 needs them.
    EXPECT_EQ(seen(100), (std::vector<std::string>{"1 OLD"}));
    EXPECT_EQ(seen(300), (std::vector<std::string>{"1 OLD"}));
    ASSERT_OK(t.Reindex());
    EXPECT_EQ(seen(100).size(), 3u);
    ASSERT_OK(t.Close());
  }
  EXPECT_EQ(
      dirs.Rows(dirs.new_dir(), "bsrecid", {"ID_CLAIM", "ID_SEQC"}),
      (std::vector<std::string>{"100|1", "200|1", "300|1", "100|2", "100|3", "200|2", "200|3"}));
}

}  // namespace
}  // namespace morv
