// The generator's structures against the catalogue (the same check as
// `mkinstall --check`), and the check itself against broken structures.
#include "structures.h"

#include <gtest/gtest.h>

#include <set>

#include "check.h"
#include "status_matchers.h"
#include "updates/driver.h"
#include "updates/version.h"
#include "versions.h"

namespace morv::mkinstall {
namespace {

TEST(Structures, AreConsistentWithTheCatalogue) {
  const std::vector<std::string> problems = CheckStructures();
  for (const auto& p : problems) ADD_FAILURE() << p;
  EXPECT_TRUE(problems.empty());
}

TEST(Structures, NamedFieldsAndTagsAreWhereTheUpdatesExpectThem) {
  // A few spot values the rest of the tests lean on.
  const TableDef& bcclaim = *FindTable("bcclaim");
  EXPECT_NE(StructureBefore(bcclaim, 107)->Find("C_ATTEND"), nullptr);
  EXPECT_EQ(StructureBefore(bcclaim, kFinal)->Find("C_ATTEND"), nullptr);
  EXPECT_EQ(StructureBefore(bcclaim, kFinal)->Find("C_TOTUNITS")->length, 8);
  EXPECT_FALSE(StructureBefore(*FindTable("bcrecid"), 106).has_value());
  EXPECT_TRUE(StructureBefore(*FindTable("bcrecid"), 107).has_value());
  EXPECT_TRUE(StructureInClone(*FindTable("upin"), "updt0048").HasTag("BYNPI"));
  EXPECT_FALSE(StructureInClone(*FindTable("upin"), "updt0047").HasTag("BYNPI"));
  // A folder ships the changes of every row that uses it: bsrecid in
  // updt0061 already has the field that row 0172 tests for.
  EXPECT_NE(StructureInClone(*FindTable("bsrecid"), "updt0061").Find("ID_PAYID"), nullptr);
  const auto tables = TablesInClone("updt0061");
  EXPECT_EQ(tables.size(), 14u);
}

TEST(NeededOn, FollowsTheTestKinds) {
  Structure s;
  s.fields = {{"F_TEXT", 'C', 20, 0}, {"F_NUM", 'N', 8, 0}, {"F_AMT", 'N', 10, 2}};
  s.tags.resize(1);
  s.tags[0].name = "BY_TEXT";
  s.tags[0].key_expression = "F_TEXT";
  auto t = [](NeededTestKind kind, const char* name, int n = 0, bool if_exists = false) {
    UpdateNeededTest test;
    test.kind = kind;
    test.name = name;
    test.n = n;
    test.if_table_exists = if_exists;
    return test;
  };
  struct Case {
    UpdateNeededTest test;
    bool needed;
  } cases[] = {
      {t(NeededTestKind::FieldMissing, "F_TEXT"), false},
      {t(NeededTestKind::FieldMissing, "f_other"), true},
      {t(NeededTestKind::FieldPresent, "f_text"), true},
      {t(NeededTestKind::FieldShorter, "F_TEXT", 20), false},
      {t(NeededTestKind::FieldShorter, "F_TEXT", 21), true},
      {t(NeededTestKind::FieldShorter, "F_NONE", 1), true},
      {t(NeededTestKind::DecimalsBelow, "F_AMT", 2), false},
      {t(NeededTestKind::DecimalsBelow, "F_AMT", 3), true},
      {t(NeededTestKind::DecimalsBelow, "F_NONE", 1), true},
      {t(NeededTestKind::NoDecimals, "F_NUM"), true},
      {t(NeededTestKind::NoDecimals, "F_AMT"), false},
      {t(NeededTestKind::NoDecimals, "F_NONE"), false},
      {t(NeededTestKind::TagMissing, "BY_TEXT"), false},
      {t(NeededTestKind::TagMissing, "BY_NUM"), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NeededOn(c.test, s), c.needed) << c.test.name << " " << int(c.test.kind);
  }
  // A table that cannot be opened needs the update, unless the test only
  // runs for tables the data directory holds.
  EXPECT_TRUE(NeededOn(t(NeededTestKind::FieldMissing, "F_TEXT"), std::nullopt));
  EXPECT_FALSE(NeededOn(t(NeededTestKind::FieldMissing, "F_X", 0, true), s, false));
}

TEST(StartVersions, AreOnePerFirstUpdateOfTheVersionTable) {
  // Every first update the version table can give, by trying every version
  // of the shapes it lists.
  std::set<int> firsts;
  for (uint16_t major = 0; major <= 8; ++major) {
    for (uint16_t minor = 0; minor <= 99; ++minor) {
      for (uint16_t build : {0, 100, 200, 300}) {
        const VersionLookup l = LookUpVersion({major, minor, 0, build});
        if (l.outcome == VersionOutcome::RunFrom) firsts.insert(l.first_update);
        if (l.outcome == VersionOutcome::NothingToRun) firsts.insert(kFinal);
      }
    }
  }
  std::set<int> ours;
  for (const StartVersion& s : StartVersions()) {
    TFileVersion v;
    ASSERT_OK(ParseVersionText(s.version, &v)) << s.version;
    const VersionLookup l = LookUpVersion(v);
    EXPECT_EQ(l.outcome == VersionOutcome::NothingToRun ? kFinal : l.first_update, s.first_update)
        << s.version;
    ours.insert(s.first_update);
  }
  EXPECT_EQ(ours, firsts);
}

}  // namespace
}  // namespace morv::mkinstall
