// The submitter translation 0163 on a new-structure submit table made in the
// test.
#include "translations/submitter.h"

#include <gtest/gtest.h>

#include "translation_fixture.h"

namespace morv {
namespace {

using namespace engine;
using testing::Row;
using testing::Schema;

const Schema kSubmit{{{"S_ID", 'C', 5},
                      {"S_TYPE", 'C', 2},
                      {"S_ANSIVER", 'C', 8},
                      {"S_OUTPUT", 'C', 1},
                      {"S_ANSIVDN", 'C', 8},
                      {"S_ANSIV270", 'C', 8},
                      {"S_ANSIV276", 'C', 8},
                      {"S_DELREPIT", 'C', 1}},
                     {{"S_ID", "S_ID"}}};
const std::vector<std::string> kColumns = {"S_ID",       "S_ANSIVER",  "S_ANSIVDN",
                                           "S_ANSIV270", "S_ANSIV276", "S_OUTPUT"};

class Submitter : public testing::TranslationTest {};

TEST_F(Submitter, Update0163SetsTheFormatFieldsOfEveryLiveSubmitter) {
  struct Case {
    const char* type;
    bool deleted;
    const char* version_dn;  // S_ANSIVDN afterwards
  };
  const Case cases[] = {{"1", false, "004010A1"}, {" 1", false, "004010A1"}, {"2", false, ""},
                        {"01", false, ""},        {"", false, ""},           {"1", true, nullptr}};
  std::vector<Row> rows;
  std::vector<std::string> want;
  int n = 0;
  for (const Case& c : cases) {
    const std::string id = "S" + std::to_string(++n);
    // Whatever the copy brought over is replaced.
    rows.push_back(Row{{{"S_ID", id},
                        {"S_TYPE", c.type},
                        {"S_ANSIVER", "004010"},
                        {"S_ANSIVDN", "004010"},
                        {"S_ANSIV270", "X"},
                        {"S_OUTPUT", "B"}},
                       c.deleted});
    if (!c.deleted) {
      want.push_back(id + "|004010A1|" + c.version_dn + "|004010A1|004010A1|A");
    }
  }
  Write(new_, "submit", kSubmit, rows);
  TranslationCall call = Call();
  call.old_directory.clear();
  ASSERT_OK(translations::TranslateUpdate0163(call));
  EXPECT_EQ(Rows(new_, "submit", kColumns), want);
  EXPECT_EQ(IndexCheck(new_, "submit"), (std::vector<std::string>{"tags: S_ID"}));
}

TEST_F(Submitter, Update0163NeedsTheTableItsIndexAndSixFields) {
  Schema without_output = kSubmit;
  without_output.fields.erase(without_output.fields.begin() + 3);  // S_OUTPUT
  struct Case {
    const char* name;
    const Schema* schema;  // null: no table
    bool index;
    const char* cause;
  };
  const Case cases[] = {{"no table", nullptr, true, "cannot open the table"},
                        {"no index", &kSubmit, false, "production index submit.mdx"},
                        {"no S_OUTPUT", &without_output, true, "has no field S_OUTPUT"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::RemoveTree(env_, new_);
    if (c.schema != nullptr) {
      Write(new_, "submit", *c.schema, {Row{{{"S_ID", "S1"}}}});
      if (!c.index) {
        ASSERT_OK(env_.RemoveFile(new_ + "submit.mdx"));
      }
    }
    EXPECT_FAILS_WITH(translations::TranslateUpdate0163(Call()), c.cause);
    EXPECT_EQ(error4code(c4_), 0);
  }
}

TEST_F(Submitter, AnEmptyTableSucceedsAndEveryFailedFileOperationIsReported) {
  Write(new_, "submit", kSubmit, {});
  const testing::Snapshot empty = testing::TakeSnapshot(env_, new_);
  ASSERT_OK(translations::TranslateUpdate0163(Call()));
  EXPECT_TRUE(testing::TakeSnapshot(env_, new_) == empty);
  auto write = [&] {
    Write(new_, "submit", kSubmit,
          {Row{{{"S_ID", "S1"}, {"S_TYPE", "1"}}}, Row{{{"S_ID", "S2"}, {"S_TYPE", "2"}}}});
  };
  testing::ExpectEveryFaultHandled(env_, old_, new_, write, translations::TranslateUpdate0163);
}

}  // namespace
}  // namespace morv
