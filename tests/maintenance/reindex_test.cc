// The reindex of all tables: live tables from the INI and claim archive
// tables, header repair before the rebuild, and the first failure stopping
// the walk with its message.
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/directories.h"
#include "engine/engine.h"
#include "fault_loop.h"
#include "gtest/gtest.h"
#include "index_probe.h"
#include "maintenance/maintenance.h"
#include "platform/fault_env.h"
#include "status_matchers.h"
#include "test_files.h"
#include "xbase/create.h"
#include "xbase/mdx/mdx_file.h"
#include "xbase/table.h"

namespace morv {
namespace {

using testing::FreshFolder;
using testing::MakeFolders;
using testing::ReadBytes;
using testing::WriteBytes;

// Runs the reindex walk over real table files in a fresh folder and judges it by its return value,
// the text in CallErrorText and what the tables' indexes can find afterwards. Most tests rest on a
// stale code: a row appended with the index closed, which a seek misses until the index is
// rebuilt, so finding it proves the rebuild and missing it proves the table was left alone. A test
// makes its tables, writes the INI, runs the walk and then looks. Wrapped environments that inject
// faults or alter short paths are handed to the walk alone; setup and checks keep using the plain
// env_.
const char kArchiveCorrupt[] =
    "\r\nThe claim archive is corrupt and will require manual repair or removal.";

class ReindexTest : public ::testing::Test {
 public:  // the case table's setups use the helpers
  void SetUp() override { UseFolder(FreshFolder(env_)); }

  void UseFolder(const std::string& root) {
    root_ = root;
    dirs_ = testing::DirectoriesBelow(root_);
    for (const std::string* d :
         {&dirs_.ServerDirectory, &dirs_.InstallDirectory, &dirs_.DataDirectory}) {
      EXPECT_OK(MakeFolders(env_, *d)) << *d;
    }
  }

  // The wanted section sits between two others. NOTME.DBF has no table behind it, so a reader that
  // ran on past the end of the section would fail the walk with a missing file.
  void WriteIni(const std::string& directory, const std::vector<std::string>& keys) {
    std::string text = "[General]\r\nDataDirectory=x\r\n\r\n[Database Tables]\r\n";
    for (const std::string& key : keys) text += key + "=1\r\n";
    text += "\r\n[Other]\r\nNOTME.DBF=1\r\n";
    WriteBytes(env_, directory + "TAVIK32.INI", text);
  }

  // directory + name + ".dbf" holding `codes`, with a BY_CODE production
  // index unless with_index is false; `stale` codes are appended afterwards
  // without the index open, so only a rebuild can find them.
  void MakeTable(const std::string& directory, const std::string& name,
                 const std::vector<std::string>& codes, bool with_index = true,
                 const std::vector<std::string>& stale = {}) {
    EXPECT_OK(MakeFolders(env_, directory)) << directory;
    const std::string dbf = directory + name + ".dbf";
    // An ASSERT in a helper leaves just the helper; the test that called it goes on, already
    // marked as failed.
    ASSERT_OK(xbase::CreateTable(env_, dbf, {{"CODE", 'C', 6, 0}, {"AMOUNT", 'N', 8, 2}}));
    // These rows must be in the table before the index is built, and the stale ones below must
    // come after it; swapping the two would make every code findable from the start.
    Append(dbf, codes);
    if (with_index) {
      ASSERT_OK(xbase::CreateProductionIndex(env_, dbf, {{"BY_CODE", "CODE", "", false, false}}));
    }
    Append(dbf, stale);
  }

  void Append(const std::string& dbf, const std::vector<std::string>& codes) {
    // With no codes the table is not even opened, so the usual call without stale codes leaves the
    // file as it was after indexing.
    if (codes.empty()) return;
    engine::CODE4* c4 = engine::code4initP(env_);
    engine::code4autoOpen(c4, 0);
    engine::DATA4* d4 = engine::d4open(c4, dbf.c_str());
    ASSERT_NE(d4, nullptr) << dbf;
    for (const std::string& code : codes) {
      ASSERT_EQ(engine::d4appendBlank(d4), 0);
      // CODE is the one field filled; AMOUNT stays blank in these records.
      engine::f4assign(engine::d4field(d4, "CODE"), code.c_str());
    }
    EXPECT_EQ(engine::d4close(d4), 0);
    engine::code4initUndo(c4);
  }

  // True when the table's BY_CODE tag finds the code.
  bool Finds(const std::string& directory, const std::string& name, const std::string& code) {
    return testing::ByCodeFinds(env_, directory, name, code);
  }

  // What the index checker finds wrong with a table's production index.
  std::vector<std::string> IndexProblems(const std::string& directory, const std::string& name) {
    // An empty result means the index passed. Failures to open the table or the index come back as
    // a one-entry list, so they cannot be mistaken for a good index.
    std::unique_ptr<xbase::Table> table;
    Status s = xbase::Table::Open(env_, directory + name + ".dbf", xbase::TableOptions(), &table);
    if (!s.ok()) return {s.ToString()};
    std::unique_ptr<xbase::mdx::MdxFile> index;
    s = xbase::mdx::MdxFile::Open(env_, directory + name + ".mdx", table->schema(), false, &index);
    if (!s.ok()) return {s.ToString()};
    std::vector<std::string> problems;
    s = index->Check(*table, &problems);
    // The checker's own failure is added to the list for the same reason: a check that broke off
    // must not look like one that found nothing.
    if (!s.ok()) problems.push_back(s.ToString());
    return problems;
  }

  // Overwrites the item count of the first tag's root node: the tree is
  // broken, the tag definitions stay readable.
  void BreakRootNode(const std::string& mdx) {
    std::string bytes = ReadBytes(env_, mdx);
    // Reads four bytes, lowest first: 04 00 00 00 gives 4. The uint8_t casts keep bytes from 0x80
    // up from being sign-extended into the higher ones. There is no bounds check, so at + 3 must
    // lie inside the file.
    auto u32 = [&](size_t at) {
      return uint32_t{uint8_t(bytes[at])} | uint32_t{uint8_t(bytes[at + 1])} << 8 |
             uint32_t{uint8_t(bytes[at + 2])} << 16 | uint32_t{uint8_t(bytes[at + 3])} << 24;
    };
    // Positions are stored as numbers of 512-byte blocks, so a stored 4 means byte 2048. The path
    // to the root has two hops: the entry at 544 leads to the tag header, whose first number leads
    // to the root node.
    const size_t tag_header = size_t{u32(544)} * 512;
    const size_t root = size_t{u32(tag_header)} * 512;
    // A root position outside the file fails the test here instead of writing past the end of the
    // string.
    ASSERT_LT(root + 4, bytes.size());
    // The count becomes 4294967295, far more than a node of this small file can hold.
    for (int i = 0; i < 4; ++i) bytes[root + i] = '\xff';
    WriteBytes(env_, mdx, bytes);
  }

  // Rewrites bytes 4 to 7, lowest byte first, so a count of 2 becomes 02 00 00 00. The file keeps
  // its length and records, which leaves the header disagreeing with the contents.
  static void SetHeaderCount(platform::Env& env, const std::string& dbf, uint32_t count) {
    std::string bytes = ReadBytes(env, dbf);
    for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<char>(count >> (8 * i));
    WriteBytes(env, dbf, bytes);
  }

  // The plain environment, used for building and checking even when the walk itself is given a
  // wrapped one.
  platform::Env& env_ = platform::DefaultEnv();
  std::string root_;
  Directories dirs_;
};

TEST_F(ReindexTest, RepairsAndRebuildsLiveAndArchiveTables) {
  const std::string& data = dirs_.DataDirectory;
  MakeTable(data, "submit", {"S1", "S2"}, true, {"S3"});
  // The header claims one record fewer than the file holds.
  MakeTable(data, "patient", {"P1", "P2"}, true, {"P3"});
  SetHeaderCount(env_, data + "patient.dbf", 2);
  MakeTable(data, "utilmast", {"U1"}, /*with_index=*/false);
  const std::string a1 = data + "archub92\\A0001\\";
  const std::string a2 = data + "arch1500\\Old claims 2019\\";
  MakeTable(a1, "bcclaim", {"B1"}, true, {"B2"});
  MakeTable(a2, "bsclaim", {"C1"}, true, {"C2"});
  MakeTable(a2, "bslines", {"L1"}, true, {"L2"});
  WriteBytes(env_, a2 + "notes.txt", "not a table");
  // One level only: a table below an archive folder is not visited.
  MakeTable(a1 + "deeper\\", "bcclaim", {"X1"}, /*with_index=*/false);
  WriteIni(dirs_.InstallDirectory, {"SUBMIT.DBF", "patient.dbf", "Utilmast.DBF"});

  ASSERT_OK(ReindexAllDatabaseFilesWork(env_, dirs_));
  EXPECT_TRUE(Finds(data, "submit", "S3"));
  EXPECT_TRUE(Finds(data, "patient", "P3"));
  EXPECT_EQ(ReadBytes(env_, data + "patient.dbf")[4], 3) << "record count repaired";
  EXPECT_TRUE(Finds(a1, "bcclaim", "B2"));
  EXPECT_TRUE(Finds(a2, "bsclaim", "C2"));
  EXPECT_TRUE(Finds(a2, "bslines", "L2"));
}

// The reindex asks for NAME.DBF and NAME.MDX; a rebuilt index still has the
// name it had, whatever its letter case and the configuration's.
TEST_F(ReindexTest, RebuiltFilesKeepTheirNames) {
  const std::string& data = dirs_.DataDirectory;
  const std::string archive = data + "archub92\\A0001\\";
  MakeTable(data, "submit", {"S1"}, true, {"S2"});
  MakeTable(data, "Patient", {"P1"}, true, {"P2"});
  MakeTable(data, "facility", {"F1"}, true, {"F2"});
  // By way of another name: Wine does not rename by letter case alone.
  for (const auto& [from, to] : {std::pair{"dbf", "DBF"}, std::pair{"mdx", "MDX"}}) {
    ASSERT_OK(env_.Rename(data + "facility." + from, data + "renamed." + from));
    ASSERT_OK(env_.Rename(data + "renamed." + from, data + "FACILITY." + to));
  }
  MakeTable(archive, "bcclaim", {"B1"}, true, {"B2"});
  WriteIni(dirs_.InstallDirectory, {"SUBMIT.DBF", "patient.dbf", "Facility.dbf"});
  auto names = [&](const std::string& folder) {
    std::vector<platform::DirEntry> entries;
    EXPECT_OK(env_.ListDirectory(folder, &entries));
    std::set<std::string> n;
    for (const auto& e : entries) {
      if (!e.is_directory()) n.insert(e.name);
    }
    return n;
  };
  const std::set<std::string> live = {"FACILITY.DBF", "FACILITY.MDX", "Patient.dbf",
                                      "Patient.mdx",  "submit.dbf",   "submit.mdx"};
  ASSERT_EQ(names(data), live);

  ASSERT_OK(ReindexAllDatabaseFilesWork(env_, dirs_));
  EXPECT_EQ(names(data), live);
  EXPECT_EQ(names(archive), (std::set<std::string>{"bcclaim.dbf", "bcclaim.mdx"}));
  EXPECT_TRUE(Finds(data, "submit", "S2"));
  EXPECT_TRUE(Finds(data, "FACILITY", "F2"));
  EXPECT_TRUE(Finds(archive, "bcclaim", "B2"));
}

TEST_F(ReindexTest, RebuildRepairsADamagedIndex) {
  const std::string a = dirs_.DataDirectory + "arch1500\\A0001\\";
  MakeTable(dirs_.DataDirectory, "submit", {"S1", "S2", "S3"});
  MakeTable(a, "bsclaim", {"C1", "C2"});
  BreakRootNode(dirs_.DataDirectory + "submit.mdx");
  BreakRootNode(a + "bsclaim.mdx");
  ASSERT_FALSE(IndexProblems(dirs_.DataDirectory, "submit").empty());
  ASSERT_FALSE(IndexProblems(a, "bsclaim").empty());
  WriteIni(dirs_.InstallDirectory, {"SUBMIT.DBF"});

  ASSERT_OK(ReindexAllDatabaseFilesWork(env_, dirs_));
  EXPECT_EQ(IndexProblems(dirs_.DataDirectory, "submit"), std::vector<std::string>{});
  EXPECT_EQ(IndexProblems(a, "bsclaim"), std::vector<std::string>{});
  EXPECT_TRUE(Finds(dirs_.DataDirectory, "submit", "S3"));
}

// An index the engine cannot open (missing while the header says there is
// one, empty, cut short, overwritten) is rebuilt from the tags the table has
// at its structure: the clone folder's table with the same fields, else the
// library's definitions. A table neither knows keeps its index as it was and
// stops the walk with the message, its cause saying why.
TEST_F(ReindexTest, RebuildsAnIndexItCannotOpenFromTheTagsTheTableIsKnownToHave) {
  struct Damage {
    const char* what;
    std::function<void(const std::string& mdx)> apply;
  };
  const Damage damages[] = {
      {"missing", [&](const std::string& mdx) { ASSERT_OK(env_.RemoveFile(mdx)); }},
      {"empty", [&](const std::string& mdx) { WriteBytes(env_, mdx, ""); }},
      {"cut short",
       [&](const std::string& mdx) { WriteBytes(env_, mdx, ReadBytes(env_, mdx).substr(0, 700)); }},
      {"garbage",
       [&](const std::string& mdx) { WriteBytes(env_, mdx, std::string(4096, '\x5A')); }},
  };
  // revcode as the library's definitions have it; submit with fields of its
  // own, whose clone folder ships it with the tags to take.
  const std::vector<xbase::FieldSpec> revcode = {{"REV_CODE", 'C', 4, 0},
                                                 {"REV_DESC", 'C', 35, 0},
                                                 {"REV_CHGS", 'N', 10, 2},
                                                 {"REV_UNITS", 'L', 1, 0}};
  const std::vector<xbase::FieldSpec> submit = {{"CODE", 'C', 6, 0}, {"AMOUNT", 'N', 8, 2}};
  const std::string base = root_;
  int n = 0;
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    UseFolder(base + std::to_string(++n) + "\\");
    const std::string data = dirs_.DataDirectory;
    const std::string archive = data + "archub92\\A0001\\";
    ASSERT_OK(xbase::CreateTable(env_, data + "revcode.dbf", revcode));
    ASSERT_OK(xbase::CreateProductionIndex(env_, data + "revcode.dbf",
                                           {{"OTHER", "REV_DESC", "", false, false}}));
    MakeTable(data, "submit", {"S1", "S2"});
    MakeTable(archive, "submit", {"A1"});
    const std::string clone = CloneDirectory(dirs_, "updt0067");
    MakeTable(clone, "submit", {});
    ASSERT_OK(xbase::CreateProductionIndex(
        env_, clone + "submit.dbf",
        {{"BY_AMOUNT", "STR(AMOUNT,8,2)", "", false, true}, {"BY_CODE", "CODE", "", true, false}}));
    MakeTable(data, "unknown", {"U1"});
    WriteIni(dirs_.InstallDirectory, {"REVCODE.DBF", "SUBMIT.DBF", "UNKNOWN.DBF"});
    for (const std::string& mdx :
         {data + "revcode.mdx", data + "submit.mdx", archive + "submit.mdx"})
      d.apply(mdx);
    (void)ReindexAllDatabaseFilesWork(env_, dirs_);
    // revcode and both submit tables are mended, their tags those known.
    for (const auto& [dir, table] :
         {std::pair{data, "revcode"}, std::pair{data, "submit"}, std::pair{archive, "submit"}}) {
      EXPECT_EQ(IndexProblems(dir, table), std::vector<std::string>{}) << dir << table;
    }
    EXPECT_TRUE(testing::ByCodeFinds(env_, data, "submit", "S2"));
    EXPECT_TRUE(testing::ByCodeFinds(env_, archive, "submit", "A1"));
    EXPECT_TRUE(ReadBytes(env_, data + "revcode.mdx").find("BY_CODE") != std::string::npos);
    EXPECT_TRUE(ReadBytes(env_, data + "submit.mdx").find("BY_AMOUNT") != std::string::npos);

    // The table no definition knows comes next: damaged alike, left alone.
    d.apply(data + "unknown.mdx");
    const std::string before = ReadBytes(env_, data + "unknown.mdx");
    const CallStatus result = ReindexAllDatabaseFilesWork(env_, dirs_);
    EXPECT_EQ(result.message(),
              std::string(d.what) == std::string("missing")
                  ? "Unable to locate index file: UNKNOWN.MDX\r\nPerform a reindex "
                    "of all database files in the File Maintenance module before "
                    "attempting this update again."
                  : "Unable to reindex database file: UNKNOWN.DBF [Unable to open "
                    "index file.]");
    EXPECT_NE(result.cause_text().find("the tags of UNKNOWN with these fields are not known"),
              std::string::npos)
        << result.cause_text();
    EXPECT_EQ(ReadBytes(env_, data + "unknown.mdx"), before);
  }
}

TEST_F(ReindexTest, ConfigurationFromServerWhenNotInstalled) {
  MakeTable(dirs_.DataDirectory, "submit", {"S1"}, true, {"S2"});
  WriteIni(dirs_.ServerDirectory, {"SUBMIT.DBF"});
  ASSERT_OK(ReindexAllDatabaseFilesWork(env_, dirs_));
  EXPECT_TRUE(Finds(dirs_.DataDirectory, "submit", "S2"));
}

// Each case builds its own installation; the walk must fail with exactly the
// message, leaving later tables untouched (submit keeps its stale index).
TEST_F(ReindexTest, StopsAtFirstFailureWithItsMessage) {
  struct Case {
    const char* what;
    std::function<void(ReindexTest&)> setup;
    std::function<std::string(const Directories&)> message;
  };
  const std::string not_found = "Unable to locate database file: ";
  const std::vector<Case> cases = {
      {"no configuration file", [](ReindexTest&) {},
       [](const Directories&) {
         return std::string("Unable to locate system configuration file (TAVIK32.INI).");
       }},
      {"empty section",
       [](ReindexTest& t) {
         WriteBytes(t.env_, t.dirs_.InstallDirectory + "TAVIK32.INI", "[Database Tables]\r\n");
       },
       [](const Directories&) { return std::string("Database files list is empty."); }},
      {"key without a dot",
       [](ReindexTest& t) {
         t.WriteIni(t.dirs_.InstallDirectory, {"SUBMIT", "SUBMIT.DBF"});
       },
       [=](const Directories&) { return not_found + ".DBF"; }},
      {"missing table",
       [](ReindexTest& t) {
         t.WriteIni(t.dirs_.InstallDirectory, {"GONE.DBF", "SUBMIT.DBF"});
       },
       [=](const Directories&) { return not_found + "GONE.DBF"; }},
      {"name with a folder",
       [](ReindexTest& t) {
         t.MakeTable(t.dirs_.DataDirectory + "sub\\", "inner", {"I1"});
         t.WriteIni(t.dirs_.InstallDirectory, {"sub\\inner.dbf", "SUBMIT.DBF"});
       },
       [=](const Directories&) { return not_found + "sub\\inner.DBF"; }},
      {"name with a drive",
       [](ReindexTest& t) {
         t.WriteIni(t.dirs_.InstallDirectory, {"C:submit.dbf", "SUBMIT.DBF"});
       },
       [=](const Directories&) { return not_found + "C:submit.DBF"; }},
      {"name with a slash",
       [](ReindexTest& t) {
         t.MakeTable(t.dirs_.DataDirectory + "sub\\", "inner", {"I1"});
         t.WriteIni(t.dirs_.InstallDirectory, {"sub/inner.dbf", "SUBMIT.DBF"});
       },
       [=](const Directories&) { return not_found + "sub/inner.DBF"; }},
      {"missing index",
       [](ReindexTest& t) {
         t.MakeTable(t.dirs_.DataDirectory, "bcprov", {"P1"}, /*with_index=*/false);
         t.WriteIni(t.dirs_.InstallDirectory, {"BCPROV.DBF", "SUBMIT.DBF"});
       },
       [](const Directories&) {
         return std::string(
             "Unable to locate index file: BCPROV.MDX\r\nPerform a reindex of all database files "
             "in "
             "the File Maintenance module before attempting this update again.");
       }},
      {"index that cannot be opened",
       [](ReindexTest& t) {
         t.MakeTable(t.dirs_.DataDirectory, "upin", {"U1"});
         WriteBytes(t.env_, t.dirs_.DataDirectory + "upin.mdx", std::string(100, '\0'));
         t.WriteIni(t.dirs_.InstallDirectory, {"UPIN.DBF", "SUBMIT.DBF"});
       },
       [](const Directories&) {
         return std::string(
             "Unable to reindex database file: UPIN.DBF [Unable to open index file.]");
       }},
      {"archive table without index",
       [](ReindexTest& t) {
         t.MakeTable(t.dirs_.DataDirectory + "archub92\\A0001\\", "bcclaim", {"B1"}, false);
         t.WriteIni(t.dirs_.InstallDirectory, {"REVCODE.DBF"});
       },
       [](const Directories& d) {
         return "Unable to locate claim archive index file: " + d.DataDirectory +
                "archub92\\A0001\\bcclaim.MDX" + kArchiveCorrupt;
       }},
      {"archub92 folders before arch1500 folders",
       [](ReindexTest& t) {
         t.MakeTable(t.dirs_.DataDirectory + "arch1500\\A0001\\", "bsclaim", {"C1"}, false);
         t.MakeTable(t.dirs_.DataDirectory + "archub92\\Z9999\\", "bcclaim", {"B1"}, false);
         t.WriteIni(t.dirs_.InstallDirectory, {"REVCODE.DBF"});
       },
       [](const Directories& d) {
         return "Unable to locate claim archive index file: " + d.DataDirectory +
                "archub92\\Z9999\\bcclaim.MDX" + kArchiveCorrupt;
       }},
      {"archive table that cannot be opened",
       [](ReindexTest& t) {
         const std::string a = t.dirs_.DataDirectory + "arch1500\\Claims 2019\\";
         t.MakeTable(a, "bsclaim", {"B1"});
         WriteBytes(t.env_, a + "bsclaim.dbf", "garbage that is no table");
         t.WriteIni(t.dirs_.InstallDirectory, {"REVCODE.DBF"});
       },
       [](const Directories& d) {
         return "Unable to reindex claim archive database file: " + d.DataDirectory +
                "arch1500\\Claims 2019\\bsclaim.DBF [Unable to open database file.]";
       }},
  };
  const std::string base = root_;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    UseFolder(base + "case" + std::to_string(i) + "\\");
    MakeTable(dirs_.DataDirectory, "submit", {"S1"}, true, {"S2"});
    MakeTable(dirs_.DataDirectory, "revcode", {"R1"});
    c.setup(*this);
    EXPECT_EQ(ReindexAllDatabaseFilesWork(env_, dirs_).message(), c.message(dirs_));
    EXPECT_FALSE(Finds(dirs_.DataDirectory, "submit", "S2")) << "a later table was reindexed";
  }
}

TEST_F(ReindexTest, EngineFailureTextInBrackets) {
  MakeTable(dirs_.DataDirectory, "submit", {"S1"}, true, {"S2"});
  WriteIni(dirs_.InstallDirectory, {"SUBMIT.DBF"});
  platform::FaultEnv faults(env_);
  faults.SetPathFilter("submit");
  faults.FailNth(1, platform::kFaultWrite, /*persistent=*/true);
  const CallStatus result = ReindexAllDatabaseFilesWork(faults, dirs_);
  const std::string prefix = "Unable to reindex database file: SUBMIT.DBF [";
  const std::string& text = result.message();
  ASSERT_GT(text.size(), prefix.size() + 1) << text;
  EXPECT_EQ(text.substr(0, prefix.size()), prefix);
  EXPECT_EQ(text.back(), ']');
  EXPECT_GT(faults.faults_fired(), 0u);

  // A header the repair could not mend before the failed rebuild is part
  // of the cause.
  SetHeaderCount(env_, dirs_.DataDirectory + "submit.dbf", 1);
  faults.FailNth(1, platform::kFaultWrite, /*persistent=*/true);
  const CallStatus both = ReindexAllDatabaseFilesWork(faults, dirs_);
  EXPECT_EQ(both.message().substr(0, prefix.size()), prefix);
  EXPECT_NE(both.cause_text().find("; the header repair before it: "), std::string::npos)
      << both.cause_text();
}

// Fail each operation of a whole walk in turn: every run ends in success or
// in a message, never in a crash or a failure passed off as success.
TEST_F(ReindexTest, EveryFaultEndsInSuccessOrAMessage) {
  MakeTable(dirs_.DataDirectory, "submit", {"S1"}, true, {"S2"});
  MakeTable(dirs_.DataDirectory + "archub92\\A0001\\", "bcclaim", {"B1"}, true, {"B2"});
  WriteIni(dirs_.InstallDirectory, {"SUBMIT.DBF"});
  testing::ForEachFailingOperation(5000, [&](uint64_t n) {
    platform::FaultEnv faults(env_);
    faults.FailNth(n, platform::kFaultAll | platform::kFaultExists);
    const CallStatus result = ReindexAllDatabaseFilesWork(faults, dirs_);
    const bool ok = result.ok();
    EXPECT_EQ(ok, result.message().empty()) << result.message();
    EXPECT_TRUE(env_.FileExists(dirs_.DataDirectory + "submit.mdx")) << result.message();
    if (!env_.FileExists(dirs_.DataDirectory + "submit.mdx")) return false;
    // A success is a rebuilt index on disk: no write of it was lost.
    if (ok) {
      EXPECT_EQ(IndexProblems(dirs_.DataDirectory, "submit"), std::vector<std::string>{}) << n;
      EXPECT_EQ(IndexProblems(dirs_.DataDirectory + "archub92\\A0001\\", "bcclaim"),
                std::vector<std::string>{})
          << n;
    }
    if (faults.faults_fired() == 0) {
      EXPECT_TRUE(ok) << result.message() << " after " << faults.calls() << " calls";
      return false;
    }
    return true;
  });
  EXPECT_TRUE(Finds(dirs_.DataDirectory, "submit", "S2"));
  EXPECT_TRUE(Finds(dirs_.DataDirectory + "archub92\\A0001\\", "bcclaim", "B2"));
}

// File tests and the engine take an archive table through the short form of
// its path; messages name the long one. Here the short form leads to another
// folder, so which one was used shows.
TEST_F(ReindexTest, ArchiveTablesAreUsedThroughShortPathsAndNamedByLongOnes) {
  struct ShortToAlias : platform::EnvWrapper {
    ShortToAlias(platform::Env& target, std::string from, std::string to)
        : EnvWrapper(target), from_(std::move(from)), to_(std::move(to)) {}
    Status ShortPathName(const std::string& path, std::string* short_path) override {
      if (path.compare(0, from_.size(), from_) != 0)
        return target().ShortPathName(path, short_path);
      *short_path = to_ + path.substr(from_.size());
      return Status::OK();
    }
    std::string from_, to_;
  };
  for (bool alias_has_index : {true, false}) {
    SCOPED_TRACE(alias_has_index);
    UseFolder(FreshFolder(env_) + (alias_has_index ? "a\\" : "b\\"));
    const std::string long_dir = dirs_.DataDirectory + "archub92\\Long folder name\\";
    const std::string alias_dir = dirs_.DataDirectory + "alias\\LONGFO~1\\";
    MakeTable(dirs_.DataDirectory, "submit", {"S1"});
    MakeTable(long_dir, "bcclaim", {"B1"}, !alias_has_index, {"B2"});
    MakeTable(alias_dir, "bcclaim", {"B1"}, alias_has_index, {"B2"});
    WriteIni(dirs_.InstallDirectory, {"SUBMIT.DBF"});
    ShortToAlias env(env_, long_dir, alias_dir);
    if (alias_has_index) {
      ASSERT_OK(ReindexAllDatabaseFilesWork(env, dirs_));
      EXPECT_TRUE(Finds(alias_dir, "bcclaim", "B2"));
    } else {
      EXPECT_EQ(ReindexAllDatabaseFilesWork(env, dirs_).message(),
                "Unable to locate claim archive index file: " + long_dir + "bcclaim.MDX" +
                    kArchiveCorrupt);
      EXPECT_FALSE(Finds(long_dir, "bcclaim", "B2")) << "the long folder's table was reindexed";
    }
  }
}

// The short form of an archive table's path is what the engine is given; a
// table whose short path cannot be had is reported under its long name.
TEST_F(ReindexTest, ArchiveTableWithoutShortPathIsReportedMissing) {
  struct NoShortPaths : platform::EnvWrapper {
    using EnvWrapper::EnvWrapper;
    Status ShortPathName(const std::string& path, std::string*) override {
      return Status::NotFound(path);
    }
  };
  NoShortPaths env(env_);
  MakeTable(dirs_.DataDirectory, "submit", {"S1"});
  MakeTable(dirs_.DataDirectory + "archub92\\Long folder name\\", "bcclaim", {"B1"});
  WriteIni(dirs_.InstallDirectory, {"SUBMIT.DBF"});
  EXPECT_EQ(ReindexAllDatabaseFilesWork(env, dirs_).message(),
            "Unable to locate claim archive database file: " + dirs_.DataDirectory +
                "archub92\\Long folder name\\bcclaim.DBF" + kArchiveCorrupt);
}

}  // namespace
}  // namespace morv
