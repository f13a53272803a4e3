// The translation contract through the update procedures, with the real
// catalogue rows and routines: a false result becomes the update's "Unable
// to translate special field values.", a claim text that is not a number
// its "Unexpected exception.", the cause is recorded, and the driver rolls
// the update back, leaving the live tables byte for byte as they were.
#include <gtest/gtest.h>

#include <functional>

#include "scratch.h"
#include "status_matchers.h"
#include "update_fixture.h"
#include "updates/catalogue_row.h"
#include "updates/driver.h"

namespace morv {
namespace {

using testing::Row;
using testing::Schema;

const CatalogueRow& RowOf(int number) {
  static const std::vector<CatalogueRow> catalogue = UpdateCatalogue();
  for (const CatalogueRow& row : catalogue) {
    if (row.number == number) return row;
  }
  ADD_FAILURE() << "no row " << number;
  return catalogue.front();
}

const Schema kOldSubmit{
    {{"S_ID", 'C', 5}, {"S_TYPE", 'C', 2}, {"S_ANSIVER", 'C', 8}, {"S_OUTPUT", 'C', 1}},
    {{"S_ID", "S_ID"}}};
// A clone that lost S_OUTPUT: the translation cannot set it.
const Schema kBrokenSubmitClone{{{"S_ID", 'C', 5},
                                 {"S_TYPE", 'C', 2},
                                 {"S_ANSIVER", 'C', 8},
                                 {"S_DELREPIT", 'C', 1},
                                 {"S_ANSIVDN", 'C', 8},
                                 {"S_ANSIV270", 'C', 8},
                                 {"S_ANSIV276", 'C', 8}},
                                {{"S_ID", "S_ID"}}};

// Claim numbers kept as text, so that one can be something else.
const Schema kOldClaims{{{"CLAIM", 'C', 12},
                         {"C_COVDAYS", 'N', 3},
                         {"C_NCOVDAY", 'N', 3},
                         {"C_CODAYS", 'N', 3},
                         {"C_LTRDAYS", 'N', 3}},
                        {{"CLM_ALL", "CLAIM"}}};
const Schema kNewClaims{{{"CLAIM", 'C', 12}, {"C_ODIAG18", 'C', 7}}, {{"CLM_ALL", "CLAIM"}}};
const Schema kCodes{{{"CD_CLAIM", 'N', 10},
                     {"CD_TYPE", 'C', 1},
                     {"CD_SEQ", 'C', 2},
                     {"CD_CODE", 'C', 2},
                     {"CD_AMOUNT", 'N', 10, 2}},
                    {{"BY_TYPESEQ", "STR(CD_CLAIM,10)+CD_TYPE+CD_SEQ"}}};

const Schema kOldPatient{{{"PT_PCN", 'C', 15}, {"PT_MSA", 'C', 4}, {"PT_NOTES", 'M', 10}},
                         {{"BY_NAME", "PT_PCN"}}};  // no "BY_PCN"
const Schema kNewPatient{{{"PT_PCN", 'C', 15}, {"PT_CBSA", 'C', 5}, {"PT_NOTES", 'M', 10}},
                         {{"BY_PCN", "PT_PCN"}}};

TEST(Contract, AFailedTranslationIsReportedAndTheUpdateRolledBack) {
  platform::Env& env = platform::DefaultEnv();
  struct Case {
    int number;
    const char* message;
    const char* cause;  // part of the call's cause
    std::function<void(const Directories&)> write;
  };
  const Case cases[] = {
      {163, "Update0163- Unable to translate special field values.", "has no field S_OUTPUT",
       [&](const Directories& d) {
         testing::WriteTable(env, d.DataDirectory, "submit", kOldSubmit,
                             {Row{{{"S_ID", "S1"}, {"S_TYPE", "1"}}}});
         testing::WriteTable(env, CloneDirectory(d, "updt0060"), "submit", kBrokenSubmitClone, {});
       }},
      {153, "Update0153- Unexpected exception.", "claim text is not a number: \"12A",
       [&](const Directories& d) {
         testing::WriteTable(env, d.DataDirectory, "bcclaim", kOldClaims,
                             {Row{{{"CLAIM", "12A"}, {"C_COVDAYS", "  3"}}}});
         testing::WriteTable(env, d.DataDirectory, "bcccodes", kCodes, {});
         testing::WriteTable(env, CloneDirectory(d, "updt0060"), "bcclaim", kNewClaims, {});
         testing::WriteTable(env, CloneDirectory(d, "updt0060"), "bcccodes", kCodes, {});
       }},
      {121, "Update0121- Unable to translate special field values.", "has no tag BY_PCN",
       [&](const Directories& d) {
         testing::WriteTable(env, d.DataDirectory, "patient", kOldPatient,
                             {Row{{{"PT_PCN", "P1"}, {"PT_MSA", "1234"}}}});
         testing::WriteTable(env, CloneDirectory(d, "updt0044"), "patient", kNewPatient, {});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    const std::string root = testing::ScratchDirectory(env, "contract-" + std::to_string(c.number));
    const Directories dirs = testing::MakeInstallation(env, root);
    c.write(dirs);
    const testing::Snapshot before = testing::TakeSnapshot(env, dirs.DataDirectory);
    const CallStatus result = RunUpdatesForVersion(env, dirs, {1, 65, 0, 100}, {RowOf(c.number)});
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.message(), c.message);
    EXPECT_NE(result.cause_text().find(c.cause), std::string::npos) << result.cause_text();
    EXPECT_TRUE(testing::TakeSnapshot(env, dirs.DataDirectory) == before)
        << "the live tables were not restored";
  }
}

}  // namespace
}  // namespace morv
