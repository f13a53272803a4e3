// Every file operation of a translation failing in turn: the translation
// reports the failure (or, when the fault did not matter, produces the same
// rows as a run without faults), never changes the old-structure tables,
// and leaves no file open and no engine error pending.
#include <gtest/gtest.h>

#include "claim_tables.h"
#include "fault_loop.h"
#include "scratch.h"
#include "translations/attachments.h"
#include "translations/claim_payers.h"
#include "translations/line_supplements.h"
#include "translations/professional_parties.h"
#include "update_faults.h"

namespace morv {
namespace {

using testing::Outcome;
using testing::Row;

struct Table {
  bool old_structure;
  const char* name;
  const testing::Schema* schema;
  std::vector<Row> rows;
};

struct Case {
  const char* name;
  Status (*translation)(const TranslationCall&);
  std::vector<Table> tables;
};

std::vector<Case> Cases() {
  const std::string long_text(300, 'Z');
  std::vector<Case> cases = {
      {"0165",
       translations::TranslateUpdate0165,
       {{true,
         "bsattach",
         &testing::kOldAttachments,
         {Row{{{"CLAIM", "1"}, {"LINE", "1"}, {"A_TRIPNAR", "TRIP\r\nTEXT"}}},
          Row{{{"CLAIM", "2"}, {"LINE", "1"}, {"A_CHIDESC", long_text}}}}},
        {false,
         "bsattach",
         &testing::kNewAttachments,
         {Row{{{"CLAIM", "1"}, {"LINE", "1"}}}, Row{{{"CLAIM", "2"}, {"LINE", "1"}}},
          Row{{{"CLAIM", "2"}, {"LINE", "2"}}, true}}}}},
      {"0167",
       translations::TranslateUpdate0167,
       {{true,
         "bsclaim",
         &testing::kOldClaims,
         {Row{{{"CLAIM", "1"},
               {"C_REFLNAME", "SMITH"},
               {"C_DOCTYPE", "A"},
               {"C_CPPROV", "P1"},
               {"C_PAYER_S", "01"}}},
          Row{{{"CLAIM", "2"}, {"C_CPPROV", "P2"}, {"C_FACNAME", "HOSPITAL"}}}}},
        {false, "bsrecnm", &testing::kNames, {}},
        {false, "bsrecrn", &testing::kRecords, {}},
        {false,
         "bsrecid",
         &testing::kIdentifiers,
         {Row{{{"ID_CLAIM", "2"}, {"ID_TYPE", "FACC"}, {"ID_SEQC", "1"}}}}}}},
      {"0168",
       translations::TranslateUpdate0168,
       {{true, "bsclaim", &testing::kOldClaims, {Row{{{"CLAIM", "1"}, {"C_REFLNAME", "DOC"}}}}},
        {true,
         "bscpayer",
         &testing::kOldPayers,
         {Row{{{"CP_CLAIM", "1"},
               {"CP_PAYSEQ", "01"},
               {"CP_MSPTYP", "12"},
               {"CP_PRIAUT", "A1"},
               {"CP_ALLOW", "5"}}},
          Row{{{"CP_CLAIM", "1"}, {"CP_PAYSEQ", "02"}, {"CP_PAYLOB", "MCB"}, {"CP_PAID", "2"}}}}},
        {false,
         "bscpayer",
         &testing::kNewPayers,
         {Row{{{"CP_CLAIM", "1"}, {"CP_PAYSEQ", "01"}}},
          Row{{{"CP_CLAIM", "1"}, {"CP_PAYSEQ", "02"}}}}},
        {false, "bscob", &testing::kAmounts, {}},
        {false, "bsrecid", &testing::kIdentifiers, {}}}},
      {"0169",
       translations::TranslateUpdate0169,
       {{true,
         "bslinesa",
         &testing::kOldLines,
         {Row{{{"CLAIM", "1"},
               {"LINE", "1"},
               {"LA_PURSVNM", "LAB, ANN"},
               {"LA_ORDRLN", "ORD"},
               {"LA_NRTV", "ONE\r\n" + long_text},
               {"LA_REFNO1", "R1"},
               {"LA_COINS", "3"}}}}},
        {false, "bsrecnm", &testing::kNames, {}},
        {false, "bsrecrn", &testing::kRecords, {}},
        {false, "bsrecid", &testing::kIdentifiers, {}},
        {false, "bscob", &testing::kAmounts, {}}}},
  };
  return cases;
}

std::map<std::string, testing::TableContents> Contents(platform::Env& env, const Case& c,
                                                       const std::string& dir) {
  std::map<std::string, testing::TableContents> out;
  for (const Table& t : c.tables) {
    if (!t.old_structure) out[t.name] = testing::ReadTable(env, dir, t.name);
  }
  return out;
}

TEST(TranslationFaults, EveryFailingFileOperationIsReportedAndHarmless) {
  platform::Env& env = platform::DefaultEnv();
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    testing::TranslationDirs dirs(env, testing::CurrentTestName() + "." + c.name);
    for (const Table& t : c.tables) {
      testing::WriteTable(env, t.old_structure ? dirs.old_dir() : dirs.new_dir(), t.name, *t.schema,
                          t.rows);
    }
    const testing::Snapshot start = testing::TakeSnapshot(env, dirs.root());
    const testing::Snapshot old_start = testing::TakeSnapshot(env, dirs.old_dir());
    ASSERT_EQ(dirs.Run(c.translation), Outcome::kTrue) << dirs.cause();
    const auto clean = Contents(env, c, dirs.new_dir());

    testing::ForEachFailingOperation(100000, [&](uint64_t n) {
      testing::RemoveTree(env, dirs.root());
      testing::WriteSnapshot(env, dirs.root(), start);
      platform::FaultEnv faults(env, testing::kUpdateFaultOptions);
      faults.FailNth(n, testing::kUpdateFaultOps);
      const Outcome outcome = dirs.Run(c.translation, &faults);
      [&] {
        ASSERT_NE(outcome, Outcome::kThrew) << dirs.cause();
        ASSERT_EQ(testing::TakeSnapshot(env, dirs.old_dir()), old_start) << faults.last_fault();
      }();
      if (::testing::Test::HasFatalFailure()) return false;
      if (outcome == Outcome::kTrue) {
        const auto got = Contents(env, c, dirs.new_dir());
        for (const auto& [name, table] : clean) {
          EXPECT_EQ(got.at(name).records, table.records)
              << name << " after a fault in " << faults.last_fault();
        }
      } else {
        EXPECT_FALSE(dirs.cause().empty()) << "a failure without its cause";
      }
      if (faults.faults_fired() == 0) {
        EXPECT_EQ(outcome, Outcome::kTrue);
        return false;
      }
      return true;
    });
  }
}

}  // namespace
}  // namespace morv
