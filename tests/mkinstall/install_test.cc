// The generated installation against its own definitions: every table in
// the structure of its version (archives in theirs), clone folders holding
// the empty new-structure tables, consistent indexes, the server and
// registry settings, repeatable from the seed; and the library's own
// update-needed test agreeing with the structures on files.
#include "install.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "check.h"
#include "platform/text_stores.h"
#include "scratch_folder.h"
#include "status_matchers.h"
#include "structures.h"
#include "survey.h"
#include "updates/version.h"

namespace morv::mkinstall {
namespace {

std::string Scratch(const std::string& name) {
  return testing::WithDriveLetter(
      testing::ScratchFolder(platform::DefaultEnv(), "mkinstall", name));
}

bool SameFields(const std::vector<xbase::FieldSpec>& a, const std::vector<xbase::FieldSpec>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || a[i].type != b[i].type || a[i].length != b[i].length ||
        a[i].decimals != b[i].decimals)
      return false;
  }
  return true;
}

TEST(Install, WritesEveryTableInTheStructureOfItsVersion) {
  platform::Env& env = platform::DefaultEnv();
  for (const char* version : {"1.65.0.100", "1.96.0.100", "2.24.0.200"}) {
    SCOPED_TRACE(version);
    InstallOptions options;
    options.root = Scratch(std::string("tables-") + version);
    options.version = version;
    options.claims = 30;
    InstallSummary summary;
    ASSERT_OK(WriteInstallation(env, options, &summary));
    std::map<std::string, int> level = {{"", summary.first_update}};
    for (const auto& a : summary.archives) level[a.entry] = a.first_update;
    ASSERT_EQ(summary.archives.size(), 3u);
    EXPECT_GT(summary.archives[1].first_update, summary.first_update);  // one is further on

    std::vector<TableRef> tables;
    ASSERT_OK(ListInstallationTables(env, summary.layout.data, &tables));
    EXPECT_EQ(tables.size(), summary.tables.size());
    int with_deleted = 0;
    for (const TableRef& t : tables) {
      SCOPED_TRACE(t.entry + t.table);
      const TableDef* def = FindTable(t.table);
      ASSERT_NE(def, nullptr);
      const auto want = StructureBefore(*def, level[t.entry]);
      ASSERT_TRUE(want.has_value());
      TableInfo info;
      ASSERT_OK(ReadTableInfo(env, summary.layout.data + t.entry, t.table, &info));
      EXPECT_TRUE(SameFields(info.fields, want->fields));
      EXPECT_EQ(info.tags.size(), want->tags.size());
      EXPECT_TRUE(info.index_problems.empty()) << info.index_problems.front();
      EXPECT_EQ(info.has_memo_file, want->HasMemo());
      if (info.records > info.live) ++with_deleted;
    }
    EXPECT_GT(with_deleted, 10);

    // Clone folders: the empty tables of the new structures.
    for (const std::string& folder : CloneFolders()) {
      for (const TableDef* def : TablesInClone(folder)) {
        TableInfo info;
        ASSERT_OK(ReadTableInfo(env, summary.layout.clone_root + folder + "\\", def->name, &info))
            << folder << " " << def->name;
        EXPECT_TRUE(SameFields(info.fields, StructureInClone(*def, folder).fields))
            << folder << " " << def->name;
        EXPECT_EQ(info.records, 0);
      }
    }
    std::vector<std::string> keys;
    ASSERT_OK(
        env.GetIniSectionKeys(summary.layout.server + "TAVIK32.INI", "Database Tables", &keys));
    int live_tables = 0;
    for (const auto& t : summary.tables) live_tables += t.entry.empty() ? 1 : 0;
    EXPECT_EQ(static_cast<int>(keys.size()), live_tables);
    // The version as the library finds it without a parameter text.
    TFileVersion installed, want;
    ASSERT_OK(ParseVersionText(version, &want));
    ASSERT_OK(ReadExeVersion(env, summary.layout.server + "TAVIK32.EXE", &installed));
    EXPECT_EQ(installed, want);
  }
}

TEST(Install, TheSameSeedWritesTheSameRecords) {
  platform::Env& env = platform::DefaultEnv();
  auto records = [&](uint64_t seed, const std::string& name) {
    InstallOptions options;
    options.root = Scratch(name);
    options.claims = 20;
    options.archives = 1;
    options.seed = seed;
    InstallSummary summary;
    std::vector<std::map<std::string, std::string>> out;
    EXPECT_OK(WriteInstallation(env, options, &summary));
    EXPECT_OK(ForEachLiveRecord(env, summary.layout.data, "bslinesa",
                                [&](const auto& r) { out.push_back(r); }));
    return out;
  };
  const auto a = records(5, "seed-a"), b = records(5, "seed-b"), c = records(6, "seed-c");
  EXPECT_FALSE(a.empty());
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
}

TEST(Install, TheLibrarysNeededTestAgreesWithTheStructures) {
  platform::Env& env = platform::DefaultEnv();
  InstallOptions options;
  options.root = Scratch("needed");
  options.claims = 0;
  options.archives = 0;
  InstallSummary summary;
  ASSERT_OK(WriteInstallation(env, options, &summary));
  const auto problems =
      CheckStructureFiles(env, summary.layout.root + "check\\", summary.layout.clone_root);
  for (const auto& p : problems) ADD_FAILURE() << p;
}

// The records reach every rule of the translations of 0165 to 0169 (and
// the check that says so notices what a small installation lacks).
TEST(Install, TheRecordsReachEveryRuleOfTheTranslations) {
  platform::Env& env = platform::DefaultEnv();
  for (const char* version : {"1.65.0.100", "2.11.0.100"}) {
    SCOPED_TRACE(version);
    InstallOptions options;
    options.root = Scratch(std::string("rules-") + version);
    options.version = version;
    options.claims = 2000;
    options.archives = 0;
    InstallSummary summary;
    ASSERT_OK(WriteInstallation(env, options, &summary));
    for (const auto& p : CheckTranslationData(env, summary.layout.data)) ADD_FAILURE() << p;
  }
  InstallOptions options;
  options.root = Scratch("rules-small");
  options.version = "2.11.0.100";
  options.claims = 4;
  options.archives = 0;
  InstallSummary summary;
  ASSERT_OK(WriteInstallation(env, options, &summary));
  const auto problems = CheckTranslationData(env, summary.layout.data);
  EXPECT_FALSE(problems.empty());
  for (const char* what : {"C_DOCTYPE", "LA_NRTV lines"}) {
    bool named = false;
    for (const auto& p : problems) named = named || p.find(what) != std::string::npos;
    EXPECT_TRUE(named) << what;
  }
}

TEST(Install, RecordsReachEveryCaseTheTranslationsTellApart) {
  platform::Env& env = platform::DefaultEnv();
  struct Case {
    const char* version;
    int claims;
    bool reached;
  };
  // A dozen claims of each kind reach every case; one claim cannot; an
  // installation past the translations has no case left to reach.
  for (const Case& c :
       {Case{"1.65.0.100", 24, true}, Case{"1.65.0.100", 1, false}, Case{"2.16.0.100", 1, true}}) {
    SCOPED_TRACE(std::string(c.version) + ", " + std::to_string(c.claims) + " claims");
    InstallOptions options;
    options.root = Scratch("cases");
    options.version = c.version;
    options.claims = c.claims;
    options.archives = 0;
    InstallSummary summary;
    ASSERT_OK(WriteInstallation(env, options, &summary));
    const auto problems = CheckTranslationCases(env, summary.layout.data, summary.first_update);
    if (c.reached) {
      for (const auto& p : problems) ADD_FAILURE() << p;
    } else {
      ASSERT_FALSE(problems.empty());
      EXPECT_EQ(problems.front(), "translation 0153: no record of bcccodes has a day value code");
    }
  }
}

TEST(Install, RegistrySettingsPointAtTheInstallation) {
  const InstallLayout layout = InstallLayout::For("C:\\inst");
  EXPECT_EQ(layout.data, "C:\\inst\\server\\data\\");
  const std::string reg = RegFileText(layout);
  EXPECT_NE(reg.find("[HKEY_CURRENT_USER\\Software\\Vestholm\\Tavik32\\General]"),
            std::string::npos);
  EXPECT_NE(reg.find("\"DataDirectory\"=\"C:\\\\inst\\\\server\\\\data\\\\\""), std::string::npos);
  EXPECT_NE(WineRegCommands(layout).find("wine reg add 'HKCU\\Software\\Vestholm\\Tavik32\\"
                                         "General' /v InstallDirectory /t REG_SZ /d "
                                         "'C:\\inst\\local\\' /f"),
            std::string::npos);
}

}  // namespace
}  // namespace morv::mkinstall
