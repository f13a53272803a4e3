// The update procedures and the driver over small installations: what a
// successful update leaves, the message and applied flag of every failing
// step, claim archives and new tables, and the roll-back of a failed run.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <set>
#include <stdexcept>

#include "engine/engine.h"
#include "engine/handles.h"
#include "fault_loop.h"
#include "platform/fault_env.h"
#include "status_matchers.h"
#include "update_catalogue.h"
#include "update_faults.h"
#include "updates/driver.h"
#include "updates/procedures.h"
#include "updates/progress.h"
#include "updates/run_journal.h"
#include "wine_sample.h"

namespace morv {
namespace {

using platform::FaultEnv;
using testing::kUpdateFaultOps;
using testing::kUpdateFaultOptions;

const TFileVersion kRunAll{1, 65, 0, 100};  // runs from 91

std::vector<std::string> Column(const testing::TableContents& t, const std::string& field) {
  std::vector<std::string> out;
  for (const auto& r : t.records) out.push_back(r.at(field));
  return out;
}

class Update : public ::testing::Test {
 public:
  void SetUp() override { Fresh(::testing::UnitTest::GetInstance()->current_test_info()->name()); }
  void Fresh(const std::string& name) {
    root_ = testing::ScratchDirectory(env_, name);
    dirs_ = testing::MakeInstallation(env_, root_);
  }
  void ReadOnly(const std::string& path) {
    ASSERT_OK(env_.SetAttributes(path, platform::kAttrReadOnly)) << path;
  }
  testing::Snapshot Data() { return testing::TakeSnapshot(env_, dirs_.DataDirectory); }

  // Two claim-archive updates of `bcclaim`, 136 from the claim clone and 145
  // from "updt0054" with one field more (`second`), over claim directories
  // of which a2 already has 136's structure.
  struct TwoClaimUpdates {
    CatalogueRow first, again;
    testing::Schema second;
  };
  TwoClaimUpdates WriteTwoClaimUpdates() {
    testing::WriteClaimClone(dirs_);
    testing::WriteClaimDirectories(dirs_, /*a2_new=*/true);
    TwoClaimUpdates two{testing::ClaimArchiveRow(136), testing::ClaimArchiveRow(145),
                        testing::ClaimSchema(1)};
    two.second.fields.push_back({"C_POATYPE", 'C', 2});
    testing::WriteTable(env_, CloneDirectory(dirs_, "updt0054"), "bcclaim", two.second, {});
    testing::WriteTable(env_, CloneDirectory(dirs_, "updt0054"), "bcrecid", testing::RecidSchema(1),
                        {});
    two.again.test.name = "C_POATYPE";
    two.again.clone_folder = "updt0054";
    return two;
  }
  testing::Snapshot All() { return testing::TakeSnapshot(env_, root_); }

  // One procedure call inside a run of its own, as the driver makes it.
  bool Apply(platform::Env& env, const CatalogueRow& row, uint8_t* flag, bool restore_on_failure) {
    engine::EngineContext context(env);
    UpdateRun run(env, dirs_, context.get());
    CallStatus result;
    switch (row.procedure) {
      case UpdateProcedure::SingleTable:
        result = RunSingleTableUpdate(run, row, *flag);
        break;
      case UpdateProcedure::ClaimArchive:
        result = RunClaimArchiveUpdate(run, row, *flag);
        break;
      case UpdateProcedure::NewTable:
        result = RunNewTableUpdate(run, row, *flag);
        break;
    }
    const bool ok = result.ok();
    message_ = result.message();
    cause_ = result.cause_text();
    if (!ok && *flag && restore_on_failure) {
      switch (row.procedure) {
        case UpdateProcedure::SingleTable:
          RestoreSingleTableUpdate(run, row);
          break;
        case UpdateProcedure::ClaimArchive:
          RestoreClaimArchiveUpdate(run, row);
          break;
        case UpdateProcedure::NewTable:
          RestoreNewTableUpdate(run, row);
          break;
      }
    }
    // As the driver ends a run: the journal and the marker go.
    const CallStatus finished = FinishJournal(run);
    EXPECT_TRUE(finished.ok()) << finished.message();
    return ok;
  }

  void ExpectSubmitUpdated(int generation) {
    const auto t = testing::ReadTable(env_, dirs_.DataDirectory, "submit", {"SID", "SNAME"});
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.fields, testing::FieldList(testing::SubmitSchema(generation)));
    EXPECT_EQ(Column(t, "S_ID"), (std::vector<std::string>{"A1", "C3"}));
    EXPECT_EQ(Column(t, "S_AMT"), (std::vector<std::string>{"12.50", "7.25"}));
    EXPECT_EQ(t.tags.size(), 2u);
  }
  void ExpectClaimsUpdated(const std::string& entry, bool with_recid = true) {
    SCOPED_TRACE(entry);
    const std::string tag = entry.empty() ? "d" : entry.substr(entry.size() - 3, 2);
    const auto c = testing::ReadTable(env_, dirs_.DataDirectory + entry, "bcclaim", {"CID"});
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.fields, testing::FieldList(testing::ClaimSchema(1)));
    EXPECT_EQ(Column(c, "C_ID"), (std::vector<std::string>{"1" + tag, "3" + tag}));
    EXPECT_EQ(Column(c, "C_PAT"), (std::vector<std::string>{"Pat" + tag, "Ann" + tag}));
    EXPECT_EQ(c.tags.size(), 1u);
    if (!with_recid) return;
    const auto r = testing::ReadTable(env_, dirs_.DataDirectory + entry, "bcrecid", {"IDCLAIM"});
    EXPECT_EQ(r.fields, testing::FieldList(testing::RecidSchema(1)));
    EXPECT_EQ(Column(r, "ID_ID"), (std::vector<std::string>{"X" + tag, "Y" + tag}));
  }

  platform::Env& env_ = platform::DefaultEnv();
  std::string root_;
  Directories dirs_;
  std::string message_, cause_;  // of the last Apply
};

TEST_F(Update, NeededTestsOfEveryKind) {
  // T: NAME C 20, AMT N 10.2, QTY N 5.0; tag BYNAME. "gone" has no files.
  testing::WriteTable(env_, dirs_.DataDirectory, "t",
                      testing::Schema{{{"NAME", 'C', 20}, {"AMT", 'N', 10, 2}, {"QTY", 'N', 5}},
                                      {{"BYNAME", "NAME"}}},
                      {});
  testing::WriteTable(env_, dirs_.DataDirectory, "noindex",
                      testing::Schema{{{"NAME", 'C', 20}}, {}}, {});
  struct Case {
    NeededTestKind kind;
    const char* name;
    int n;
    const char* table;
    bool if_exists;
    bool needed;
  };
  using K = NeededTestKind;
  const Case cases[] = {
      {K::FieldMissing, "NAME", 0, "t", false, false},
      {K::FieldMissing, "NEW", 0, "t", false, true},
      {K::FieldPresent, "NAME", 0, "t", false, true},
      {K::FieldPresent, "NEW", 0, "t", false, false},
      {K::FieldShorter, "NAME", 20, "t", false, false},
      {K::FieldShorter, "NAME", 21, "t", false, true},
      {K::FieldShorter, "NEW", 1, "t", false, true},
      {K::DecimalsBelow, "AMT", 2, "t", false, false},
      {K::DecimalsBelow, "AMT", 3, "t", false, true},
      {K::DecimalsBelow, "NEW", 0, "t", false, true},
      {K::NoDecimals, "QTY", 0, "t", false, true},
      {K::NoDecimals, "AMT", 0, "t", false, false},
      {K::NoDecimals, "NEW", 0, "t", false, false},
      {K::TagMissing, "BYNAME", 0, "t", false, false},
      {K::TagMissing, "byname", 0, "t", false, false},
      {K::TagMissing, "BYAMT", 0, "t", false, true},
      {K::TagMissing, "BYNAME", 0, "noindex", false, true},
      {K::FieldMissing, "NAME", 0, "gone", false, true},  // cannot be opened
      {K::FieldPresent, "NAME", 0, "gone", false, true},
      {K::FieldMissing, "NEW", 0, "gone", true, false},  // absent: not needed
      {K::FieldMissing, "NEW", 0, "t", true, true},
  };
  engine::CODE4* c4 = engine::code4initP(env_);
  engine::code4autoOpen(c4, 0);
  UpdateRun run(env_, dirs_, c4);
  for (const Case& c : cases) {
    UpdateNeededTest test;
    test.kind = c.kind;
    test.name = c.name;
    test.n = c.n;
    test.if_table_exists = c.if_exists;
    EXPECT_EQ(UpdateNeeded(run, test, dirs_.DataDirectory, c.table), c.needed)
        << static_cast<int>(c.kind) << " " << c.name << " " << c.n << " " << c.table;
    EXPECT_EQ(engine::code4errorCode(c4, 0), 0);
  }
  engine::code4initUndo(c4);
}

TEST_F(Update, SingleTableReplacesTheTableWithEveryLiveRecord) {
  testing::WriteSubmitClones(dirs_);
  testing::WriteTable(env_, dirs_.DataDirectory, "submit", testing::SubmitSchema(0),
                      testing::SubmitRows());
  const testing::Snapshot before = Data();
  uint8_t flag = 0;
  ASSERT_TRUE(Apply(env_, testing::SingleTableRow(92, "S_SPLT837", "updt0036"), &flag, false));
  EXPECT_EQ(flag, 1);
  ExpectSubmitUpdated(1);
  // The backup holds the table from before; the work area is empty again.
  EXPECT_EQ(testing::TakeSnapshot(env_, dirs_.BackupDirectory), before);
  EXPECT_TRUE(testing::TakeSnapshot(env_, dirs_.UpdateDirectory + "submit").empty());
  EXPECT_FALSE(env_.FileExists(dirs_.UpdateDirectory + "submit.dbf"));

  // Run again: the field is there now, so nothing at all is touched.
  const testing::Snapshot after = All();
  ASSERT_TRUE(Apply(env_, testing::SingleTableRow(92, "S_SPLT837", "updt0036"), &flag, false));
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(All(), after);
}

// Each failing step: its message (the texts the host sees, written out here
// rather than taken from the constants that make them), its cause, the flag
// it leaves, and (after the roll-back the driver would make) a data
// directory as before. In a cause "%" stands for the scratch root; it must
// begin with the text given.
TEST_F(Update, EveryStepFailsWithItsOwnMessage) {
  struct Case {
    const char* step;
    std::function<void(Update&, CatalogueRow&, FaultEnv&)> arrange;
    const char* text;
    uint8_t flag;
    const char* cause;
  };
  auto fail_if = [](uint32_t op, const char* path_part) {
    return [=](uint32_t o, const std::string& p) {
      return o == op && p.find(path_part) != std::string::npos;
    };
  };
  const Case cases[] = {
      {"locate",
       [](Update& t, CatalogueRow& r, FaultEnv&) {
         r.locate = true;
         ASSERT_OK(t.env_.RemoveFile(t.dirs_.DataDirectory + "submit.mdx"));
       },
       "Unable to locate table files in data directory.", 0, "%data\\submit.mdx does not exist"},
      {"clear update directory",
       [](Update& t, CatalogueRow&, FaultEnv&) {
         testing::WriteTable(t.env_, t.dirs_.UpdateDirectory, "submit", testing::SubmitSchema(0),
                             {});
         t.ReadOnly(t.dirs_.UpdateDirectory + "submit.dbf");
       },
       "Unable to delete files from previous update.", 0,
       "deleting %install\\update\\submit.dbf: "},
      {"copy clone", [](Update&, CatalogueRow& r, FaultEnv&) { r.clone_folder = "updt0099"; },
       "Unable to copy clone table files.", 0,
       "copying %server\\update\\clone\\updt0099\\submit.dbf to %install\\update\\submit.dbf: "},
      {"clear backup",
       [](Update& t, CatalogueRow&, FaultEnv&) {
         testing::WriteTable(t.env_, t.dirs_.BackupDirectory, "submit", testing::SubmitSchema(0),
                             {});
         t.ReadOnly(t.dirs_.BackupDirectory + "submit.mdx");
       },
       "Unable to delete previous table backup files.", 0,
       "deleting %install\\update\\backup\\submit.mdx: "},
      {"take backup",
       [](Update& t, CatalogueRow&, FaultEnv&) {
         ASSERT_OK(t.env_.RemoveFile(t.dirs_.DataDirectory + "submit.mdx"));
       },
       "Unable to backup table files prior to update.", 0,
       "copying %data\\submit.mdx to %install\\update\\backup\\submit.mdx: "},
      {"common field copy",
       [&](Update&, CatalogueRow&, FaultEnv& f) {
         f.FailIf(fail_if(platform::kFaultOpen, "backup"));
       },
       "Unable to perform common field copy.", 0,
       "common field copy of submit from %install\\update\\backup\\ to %install\\update\\: "
       "cannot open %install\\update\\backup\\submit.dbf: "},
      {"translation",
       [](Update&, CatalogueRow& r, FaultEnv&) {
         r.translation_form = TranslationForm::NewOnly;
         // A failure that does not say why still gets a cause.
         r.translation = [](const TranslationCall&) { return Status(Status::Code::kIoError, ""); };
       },
       "Unable to translate special field values.", 1,
       "the translation of %install\\update\\ gave no cause"},
      {"translation not attached",
       [](Update&, CatalogueRow& r, FaultEnv&) {
         r.translation_form = TranslationForm::LiveAndNew;
       },
       "Unable to translate special field values.", 1,
       "the special field translation of this update has no routine attached"},
      {"clear live files (read-only live table)",
       [](Update& t, CatalogueRow&, FaultEnv&) {
         t.ReadOnly(t.dirs_.DataDirectory + "submit.dbf");
       },
       "Unable to delete original table files.", 1, "deleting %data\\submit.dbf: "},
      {"copy back",
       [&](Update&, CatalogueRow&, FaultEnv& f) {
         f.FailIf(fail_if(platform::kFaultCopy, "data\\submit.mdx"));
       },
       "Unable to copy updated files to data directory.", 1,
       "copying %install\\update\\submit.mdx to %data\\submit.mdx: "},
      {"exception",
       [](Update&, CatalogueRow& r, FaultEnv&) {
         r.translation_form = TranslationForm::NewOnly;
         r.translation = [](const TranslationCall&) -> Status { throw std::runtime_error("x"); };
       },
       "Unexpected exception.", 1, "exception: x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    Fresh("steps");
    testing::WriteSubmitClones(dirs_);
    testing::WriteTable(env_, dirs_.DataDirectory, "submit", testing::SubmitSchema(0),
                        testing::SubmitRows());
    CatalogueRow row = testing::SingleTableRow(92, "S_SPLT837", "updt0036");
    FaultEnv faulty(env_, kUpdateFaultOptions);
    c.arrange(*this, row, faulty);
    const testing::Snapshot before = Data();
    uint8_t flag = 7;
    EXPECT_FALSE(Apply(faulty, row, &flag, true));
    EXPECT_EQ(message_, std::string("Update0092- ") + c.text);
    std::string cause = c.cause;
    for (size_t at; (at = cause.find('%')) != std::string::npos;) cause.replace(at, 1, root_);
    EXPECT_EQ(cause_.substr(0, cause.size()), cause) << cause_;
    EXPECT_EQ(flag, c.flag);
    EXPECT_EQ(Data(), before);
  }
}

// Damage that would lose records or values while the call reports success:
// a header whose record count disagrees with the file (records past a
// short count are not copied), a header that cannot be read, a value the
// new field cannot hold. Each is refused before the point of no return with
// the common field copy's message and a cause that names the table, the
// claim directory and what is wrong; the live tables stay as they were, and
// the header cases are refused before anything is copied at all.
TEST_F(Update, DamageThatWouldLoseRecordsOrValuesIsRefused) {
  auto patch = [&](const std::string& path, uint64_t offset, const std::string& bytes) {
    std::unique_ptr<platform::File> f;
    ASSERT_OK(env_.OpenFile(path, platform::OpenMode::kReadWrite, platform::Share::kAll, &f));
    ASSERT_OK(f->Write(offset, bytes.data(), bytes.size()));
    ASSERT_OK(f->Close());
  };
  auto count = [](uint32_t n) {
    return std::string{static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                       static_cast<char>((n >> 16) & 0xFF), static_cast<char>(n >> 24)};
  };
  struct Case {
    const char* what;
    const char* entry;  // the claim directory damaged
    std::function<void(const std::string& dbf)> damage;
    bool before_any_copy;
    const char* cause;  // after "claim directory ENTRY: "
  };
  const Case cases[] = {
      {"count short", "archub92\\a1\\", [&](const std::string& p) { patch(p, 4, count(1)); }, true,
       "%data\\archub92\\a1\\bcclaim.dbf: the header counts 1 records, the file holds 3; "
       "run the reindex"},
      {"count past the end", "", [&](const std::string& p) { patch(p, 4, count(0xFFFFFFFF)); },
       true, "%data\\bcclaim.dbf: the header counts 4294967295 records, the file holds 3; run"},
      {"header garbage", "arch1500\\b1\\",
       [&](const std::string& p) { patch(p, 0, std::string(64, '\x5A')); }, true,
       "the table cannot be read: "},
      {"value too wide", "archub92\\a2\\",
       [&](const std::string&) {
         // The clone's C_PAT is narrower than the longest name.
         testing::Schema clone = testing::ClaimSchema(1);
         clone.fields[1].length = 5;
         testing::WriteTable(env_, CloneDirectory(dirs_, "updt0050"), "bcclaim", clone, {});
         testing::WriteTable(env_, dirs_.DataDirectory + "archub92\\a2\\", "bcclaim",
                             testing::ClaimSchema(0),
                             {testing::Row{{{"C_ID", "1a2"}, {"C_PAT", "Pat"}}},
                              testing::Row{{{"C_ID", "3a2"}, {"C_PAT", "Patricia"}}}});
       },
       false,
       "common field copy of bcclaim from %install\\update\\backup\\archub92\\a2\\ to "
       "%install\\update\\archub92\\a2\\: record 2, field C_PAT holds Patricia, which does "
       "not fit C(5) of the new structure"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh("refused");
    testing::WriteClaimClone(dirs_);
    testing::WriteClaimDirectories(dirs_, false);
    c.damage(dirs_.DataDirectory + c.entry + "bcclaim.dbf");
    const testing::Snapshot all = All(), data = Data();
    uint8_t flag = 7;
    EXPECT_FALSE(Apply(env_, testing::ClaimArchiveRow(136), &flag, true));
    EXPECT_EQ(message_, "Update0136- Unable to perform common field copy.");
    std::string cause = std::string("claim directory ") +
                        (*c.entry != 0 ? c.entry : "(the data directory)") + ": " + c.cause;
    for (size_t at; (at = cause.find('%')) != std::string::npos;) cause.replace(at, 1, root_);
    EXPECT_EQ(cause_.substr(0, cause.size()), cause) << cause_;
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(Data(), data);
    if (c.before_any_copy) {
      EXPECT_EQ(All(), all);
    }
  }
}

TEST_F(Update, TranslationGetsTheDirectoriesOfItsForm) {
  struct Case {
    TranslationForm form;
    TranslationCall expected;
  };
  Fresh("forms");
  const std::string data = dirs_.DataDirectory, upd = dirs_.UpdateDirectory;
  const Case cases[] = {{TranslationForm::LiveAndNew, {data, upd, ""}},
                        {TranslationForm::NewAndTable, {"", upd, "bcprov"}},
                        {TranslationForm::NewOnly, {"", upd, ""}}};
  for (const Case& c : cases) {
    Fresh("forms");
    testing::WriteSubmitClones(dirs_);
    testing::WriteTable(env_, dirs_.DataDirectory, "submit", testing::SubmitSchema(0),
                        testing::SubmitRows());
    CatalogueRow row = testing::SingleTableRow(121, "S_SPLT837", "updt0036");
    row.translation_form = c.form;
    row.translation_table = "bcprov";
    TranslationCall got;
    bool live_intact = false;
    row.translation = [&](const TranslationCall& call) {
      got = call;
      // The live table is untouched and the filled table is in place.
      live_intact = testing::ReadTable(env_, data, "submit").fields ==
                    testing::FieldList(testing::SubmitSchema(0));
      return testing::ReadTable(env_, upd, "submit").records.size() == 2
                 ? Status::OK()
                 : Status::Corrupt("the filled table does not hold its two records");
    };
    uint8_t flag = 0;
    ASSERT_TRUE(Apply(env_, row, &flag, false));
    EXPECT_EQ(got.old_directory, c.expected.old_directory);
    EXPECT_EQ(got.new_directory, c.expected.new_directory);
    EXPECT_EQ(got.table, c.expected.table);
    EXPECT_TRUE(live_intact);
  }
}

TEST_F(Update, ClaimArchiveReplacesOnlyTheDirectoriesThatNeedIt) {
  testing::WriteClaimClone(dirs_);
  testing::WriteClaimDirectories(dirs_, /*a2_new=*/true);
  const testing::Snapshot a2 = testing::TakeSnapshot(env_, dirs_.DataDirectory + "archub92\\a2");
  const testing::Snapshot other =
      testing::TakeSnapshot(env_, dirs_.DataDirectory + "archub92\\noclaims");
  CatalogueRow row = testing::ClaimArchiveRow(136);
  std::vector<std::string> translated;
  row.translation_form = TranslationForm::PerClaimDirectory;
  row.translation = [&](const TranslationCall& call) {
    translated.push_back(call.old_directory.substr(dirs_.BackupDirectory.size()) + "|" +
                         call.new_directory.substr(dirs_.UpdateDirectory.size()));
    return Status::OK();
  };
  uint8_t flag = 0;
  ASSERT_TRUE(Apply(env_, row, &flag, false)) << message_;
  EXPECT_EQ(flag, 1);
  for (const char* e : {"", "archub92\\a1\\", "arch1500\\b1\\"}) ExpectClaimsUpdated(e);
  EXPECT_EQ(translated, (std::vector<std::string>{"|", "archub92\\a1\\|archub92\\a1\\",
                                                  "arch1500\\b1\\|arch1500\\b1\\"}));
  EXPECT_EQ(testing::TakeSnapshot(env_, dirs_.DataDirectory + "archub92\\a2"), a2);
  EXPECT_EQ(testing::TakeSnapshot(env_, dirs_.DataDirectory + "archub92\\noclaims"), other);
  EXPECT_FALSE(env_.FileExists(dirs_.BackupDirectory + "archub92\\a2\\bcclaim.dbf"));
  EXPECT_TRUE(env_.FileExists(dirs_.BackupDirectory + "arch1500\\b1\\bcclaim.dbf"));

  // The whole-list mode replaces a2 as well, keeping its records.
  row.test_mode = TestMode::WholeList;
  row.translation_form = TranslationForm::None;
  ASSERT_TRUE(Apply(env_, row, &flag, false)) << message_;
  ExpectClaimsUpdated("archub92\\a2\\");
}

// An archive already further on than the clone (it has a later field) is
// left alone by the whole-list mode: the older clone would drop the values
// of that field.
TEST_F(Update, WholeListLeavesAnArchiveFurtherOnThanTheClone) {
  testing::WriteClaimClone(dirs_);
  testing::WriteClaimDirectories(dirs_, false);
  testing::Schema later = testing::ClaimSchema(1);
  later.fields.push_back({"C_LATER", 'C', 12});
  std::vector<testing::Row> rows = testing::ClaimRows("a2");
  for (testing::Row& r : rows) r.values["C_LATER"] = "kept";
  const std::string a2 = dirs_.DataDirectory + "archub92\\a2\\";
  testing::WriteTable(env_, a2, "bcclaim", later, rows);
  testing::WriteTable(env_, a2, "bcrecid", testing::RecidSchema(1), testing::RecidRows("a2"));
  const testing::Snapshot a2_before = testing::TakeSnapshot(env_, a2);
  CatalogueRow row = testing::ClaimArchiveRow(136);
  row.test_mode = TestMode::WholeList;
  uint8_t flag = 0;
  ASSERT_TRUE(Apply(env_, row, &flag, false)) << message_;
  for (const char* e : {"", "archub92\\a1\\", "arch1500\\b1\\"}) ExpectClaimsUpdated(e);
  EXPECT_EQ(testing::TakeSnapshot(env_, a2), a2_before);
}

// Two claim-archive updates of one table in one call, the first finding one
// archive already on its structure, and a third that fails after its point
// of no return: the roll-back brings every claim directory back byte for
// byte, whichever update backed it up first.
TEST_F(Update, RollBackOfClaimUpdatesThatReplacedOneTableTwice) {
  const TwoClaimUpdates two = WriteTwoClaimUpdates();
  const CatalogueRow &first = two.first, &again = two.again;
  const testing::Schema& second = two.second;
  CatalogueRow failing = testing::ClaimArchiveRow(148);
  failing.test.name = "C_NPIEXPT";
  failing.clone_folder = "updt0054";
  failing.translation_form = TranslationForm::PerClaimDirectory;
  failing.translation = [](const TranslationCall&) { return Status::IoError("x failed"); };
  const testing::Snapshot before = Data();
  const CallStatus failed = RunUpdatesForVersion(env_, dirs_, kRunAll, {first, again, failing});
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(failed.message(), "Update0148- Unable to translate special field values.");
  EXPECT_EQ(Data(), before);
  // Without the failing update the two replace every directory.
  const CallStatus run = RunUpdatesForVersion(env_, dirs_, kRunAll, {first, again});
  ASSERT_TRUE(run.ok()) << run.message();
  for (const std::string& e : testing::kClaimEntries) {
    const auto c = testing::ReadTable(env_, dirs_.DataDirectory + e, "bcclaim");
    EXPECT_EQ(c.fields, testing::FieldList(second)) << e;
    EXPECT_EQ(c.records.size(), 2u) << e;
  }
}

// An archive an update leaves alone (a2 already has 136's structure) is not
// restored by that update's roll-back, even when a later update has left a
// half-made backup of it (its copy broken off by a full disk): taking that
// for the earlier update's backup would put half a table in place.
TEST_F(Update, ARollBackLeavesAloneTheArchivesItsUpdateDidNotReplace) {
  const TwoClaimUpdates two = WriteTwoClaimUpdates();
  const CatalogueRow &first = two.first, &again = two.again;
  const testing::Snapshot before = Data();
  FaultEnv faulty(env_, testing::kUpdateFaultOptions);
  faulty.FailIf([](uint32_t op, const std::string& p) {
    return op == platform::kFaultCopy && p.find("backup\\archub92\\a2\\bcclaim.dbf") != p.npos;
  });
  const CallStatus run = RunUpdatesForVersion(faulty, dirs_, kRunAll, {first, again});
  EXPECT_FALSE(run.ok());
  EXPECT_EQ(faulty.faults_fired(), 1u);
  EXPECT_EQ(run.message(), "Update0145- Unable to backup table files prior to update.");
  EXPECT_EQ(Data(), before);
}

TEST_F(Update, ClaimArchiveWithoutArchivesWorksOnTheDataDirectory) {
  testing::WriteClaimClone(dirs_);
  testing::WriteTable(env_, dirs_.DataDirectory, "bcclaim", testing::ClaimSchema(0),
                      testing::ClaimRows("d"));
  testing::WriteTable(env_, dirs_.DataDirectory, "bcrecid", testing::RecidSchema(0),
                      testing::RecidRows("d"));
  CatalogueRow row = testing::ClaimArchiveRow(136);
  row.test_mode = TestMode::WholeList;
  uint8_t flag = 0;
  ASSERT_TRUE(Apply(env_, row, &flag, false)) << message_;
  ExpectClaimsUpdated("");
}

TEST_F(Update, ClaimArchiveTestWithIfTableExistsLooksInTheDataDirectory) {
  testing::WriteClaimClone(dirs_);
  testing::WriteClaimDirectories(dirs_, false);
  ASSERT_OK(env_.RemoveFile(dirs_.DataDirectory + "bcrecid.dbf"));
  ASSERT_OK(env_.RemoveFile(dirs_.DataDirectory + "bcrecid.mdx"));
  CatalogueRow row = testing::ClaimArchiveRow(157);
  row.test_table = "bcrecid";
  row.test.name = "ID_PAYID";
  row.test.if_table_exists = true;
  const testing::Snapshot before = All();
  uint8_t flag = 0;
  EXPECT_TRUE(Apply(env_, row, &flag, false));
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(All(), before);
}

TEST_F(Update, ClaimArchiveStepsFailWithTheirMessages) {
  struct Case {
    const char* step;
    std::function<void(Update&, CatalogueRow&)> arrange;
    const char* text;
    uint8_t flag;
  };
  const Case cases[] = {
      {"locate (an archive without its index)",
       [](Update& t, CatalogueRow& r) {
         r.locate = true;
         ASSERT_OK(t.env_.RemoveFile(t.dirs_.DataDirectory + "arch1500\\b1\\bcrecid.mdx"));
       },
       "Unable to locate table files in data directory.", 0},
      {"take backup (the same, without locate)",
       [](Update& t, CatalogueRow&) {
         ASSERT_OK(t.env_.RemoveFile(t.dirs_.DataDirectory + "arch1500\\b1\\bcrecid.mdx"));
       },
       "Unable to backup table files prior to update.", 0},
      {"translation of the second directory",
       [](Update& t, CatalogueRow& r) {
         r.translation_form = TranslationForm::PerClaimDirectory;
         r.translation = [&t](const TranslationCall& c) {
           return c.new_directory == t.dirs_.UpdateDirectory ? Status::OK()
                                                             : Status::IoError("second fails");
         };
       },
       "Unable to translate special field values.", 1},
      {"exception in a translation",
       [](Update&, CatalogueRow& r) {
         r.translation_form = TranslationForm::PerClaimDirectory;
         r.translation = [](const TranslationCall&) -> Status { throw std::runtime_error("x"); };
       },
       "Unexpected exception.", 1},
      {"clear live files (a read-only archive index)",
       [](Update& t, CatalogueRow&) {
         t.ReadOnly(t.dirs_.DataDirectory + "archub92\\a2\\bcrecid.mdx");
       },
       "Unable to delete original table files.", 1},
      // The archive's live list table is gone by then: its restore must not
      // depend on finding the archive again by that table.
      {"copy back into one archive", nullptr, "Unable to copy updated files to data directory.", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    Fresh("claim_steps");
    testing::WriteClaimClone(dirs_);
    testing::WriteClaimDirectories(dirs_, false);
    CatalogueRow row = testing::ClaimArchiveRow(136);
    FaultEnv faulty(env_, kUpdateFaultOptions);
    if (c.arrange) {
      c.arrange(*this, row);
    } else {
      faulty.FailIf([](uint32_t op, const std::string& p) {
        return op == platform::kFaultCopy &&
               p.find("data\\archub92\\a1\\bcclaim.mdx") != std::string::npos;
      });
    }
    const testing::Snapshot before = Data();
    uint8_t flag = 7;
    EXPECT_FALSE(Apply(faulty, row, &flag, true));
    EXPECT_EQ(message_, std::string("Update0136- ") + c.text);
    EXPECT_EQ(flag, c.flag);
    EXPECT_EQ(Data(), before);
  }
}

// A claim table that cannot be restored is reported, to the run's log and
// the progress sink, and the restore goes on with the other tables and
// archives. The message says where the copies are kept; the journal stays
// with that one table, and the next call's recovery puts it back.
TEST_F(Update, ClaimRestoreGoesOnAfterATableItCannotRestoreAndReportsIt) {
  testing::WriteClaimClone(dirs_);
  testing::WriteClaimDirectories(dirs_, false);
  const testing::Snapshot before = Data();
  const std::string live = dirs_.DataDirectory + "archub92\\a1\\bcclaim.mdx";
  platform::FaultEnv faulty(env_);
  faulty.SetPathFilter(live);
  // Copies naming it: the backup, the copy back, the restore. The last two fail.
  faulty.FailNth(2, platform::kFaultCopy, /*persistent=*/true);
  std::vector<UpdateProgress> reports;
  SetUpdateProgressSink([&](const UpdateProgress& p) { reports.push_back(p); });
  const CallStatus run =
      RunUpdatesForVersion(faulty, dirs_, kRunAll, {testing::ClaimArchiveRow(136)});
  SetUpdateProgressSink(nullptr);
  EXPECT_FALSE(run.ok());
  // Not a shortage of space: the second line says where the cause is.
  EXPECT_EQ(run.message(),
            "Update0136- Unable to copy updated files to data directory.\r\nSome tables could not "
            "be put back; their copies are kept in " +
                dirs_.BackupDirectory + ". The cause of each is written in " +
                dirs_.BackupDirectory + "morv.log; mend it and run the update again.");

  testing::Snapshot expected = before;
  expected.erase("archub92\\a1\\bcclaim.mdx");
  testing::Snapshot data = Data();
  EXPECT_EQ(data.erase(kRunMarkerName), 1u) << "the marker stays";
  EXPECT_EQ(data, expected);
  Journal left;
  ASSERT_OK(ReadJournal(env_, dirs_.BackupDirectory + kJournalName, &left));
  ASSERT_EQ(left.entries.size(), 1u);
  ASSERT_EQ(left.entries[0].steps.size(), 1u) << "only what is still to be put back";
  EXPECT_EQ(left.entries[0].steps[0].live, dirs_.DataDirectory + "archub92\\a1\\");
  // A recovery that fails again says why, and (not for want of space)
  // where the causes are; the journal stays.
  platform::FaultEnv still(env_);
  still.SetPathFilter(live);
  still.FailNth(1, platform::kFaultCopy, /*persistent=*/true);
  RunLog failing_log(env_);
  const CallStatus again =
      RecoverInterruptedRun(still, dirs_, failing_log, {testing::ClaimArchiveRow(136)});
  EXPECT_FALSE(again.ok());
  // The cause is cut to a length a message can carry; its start is there.
  const std::string why =
      "The interrupted database update could not be rolled back: copying " + dirs_.BackupDirectory;
  EXPECT_EQ(again.message().substr(0, why.size()), why) << again.message();
  const std::string kept = "\r\nSome tables could not be put back; their copies are kept in " +
                           dirs_.BackupDirectory + ". The cause of each is written in " +
                           dirs_.BackupDirectory + "morv.log; mend it and run the update again.";
  ASSERT_GT(again.message().size(), kept.size());
  EXPECT_EQ(again.message().substr(again.message().size() - kept.size()), kept);
  EXPECT_TRUE(env_.FileExists(dirs_.BackupDirectory + kJournalName));
  RunLog recovery_log(env_);
  recovery_log.Begin("1.65.0.100", dirs_.BackupDirectory);
  const CallStatus recovered =
      RecoverInterruptedRun(env_, dirs_, recovery_log, {testing::ClaimArchiveRow(136)});
  EXPECT_TRUE(recovered.ok()) << recovered.message();
  EndRunLog(recovery_log, dirs_, true);
  EXPECT_EQ(Data(), before);
  EXPECT_FALSE(env_.FileExists(dirs_.BackupDirectory + kJournalName));

  const std::string restore_cause =
      "copying " + dirs_.BackupDirectory + "archub92\\a1\\bcclaim.mdx to " + live + ": ";
  std::vector<std::string> restore_failures;
  for (const UpdateProgress& p : reports)
    if (p.step == UpdateProgress::Step::kRestoreFailed) restore_failures.push_back(p.cause);
  ASSERT_EQ(restore_failures.size(), 1u);
  EXPECT_EQ(restore_failures[0].substr(0, restore_cause.size()), restore_cause);
  EXPECT_NE(restore_failures[0].find("injected fault"), std::string::npos);
  // The update whose step failed was not rolled back, and the roll-back's
  // end counts the step.
  ASSERT_GE(reports.size(), 2u);
  EXPECT_EQ(reports[reports.size() - 2].step, UpdateProgress::Step::kNotRestored);
  EXPECT_EQ(reports[reports.size() - 2].count, 1);
  EXPECT_EQ(reports.back().step, UpdateProgress::Step::kRollBackEnded);
  EXPECT_EQ(reports.back().count, 1);

  const auto log = testing::TakeSnapshot(env_, dirs_.BackupDirectory).at("morv.log");
  EXPECT_NE(log.find("\tUpdate0136\tfailed\tUpdate0136- Unable to copy updated files to data "
                     "directory.\tcause: copying " +
                     dirs_.UpdateDirectory + "archub92\\a1\\bcclaim.mdx to " + live + ": "),
            std::string::npos)
      << log;
  EXPECT_NE(
      log.find("\tUpdate0136\troll-back step failed\t\tcause: " + restore_failures[0] + "\r\n"),
      std::string::npos)
      << log;
  EXPECT_NE(log.find("\tUpdate0136\tnot rolled back\t1 step failed\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\troll-back\tended\t1 step failed, kept in the journal\r\n"),
            std::string::npos)
      << log;
  // The next call's recovery is told after it, in the same log: what it
  // rolled back.
  const size_t recovery = log.find("\trecovery\tstarted\t1 update\tcall of ");
  ASSERT_NE(recovery, std::string::npos) << log;
  EXPECT_LT(log.find("\tend\tfailed\r\n"), recovery) << log;
  EXPECT_NE(log.find("\tUpdate0136\trolled back\r\n", recovery), std::string::npos) << log;
  EXPECT_NE(log.find("\trecovery\tended\tevery table put back\r\n", recovery), std::string::npos)
      << log;
}

// A restore that fails is done again by the next call, and so is every
// later step of the roll-back on the same table: here a table added by an
// older update (its removal succeeded) was replaced by a newer one whose
// restore failed. Done again alone, that restore would bring the table back.
TEST_F(Update, ARestoreDoneAgainIsFollowedByTheOlderStepsOnItsTable) {
  auto put = [&](const std::string& path, const std::string& text) {
    std::unique_ptr<platform::File> f;
    ASSERT_OK(env_.OpenFile(path, platform::OpenMode::kCreate, platform::Share::kAll, &f));
    ASSERT_OK(f->Write(0, text.data(), text.size()));
    ASSERT_OK(f->Close());
  };
  const testing::Snapshot before = Data();
  platform::FaultEnv faulty(env_);
  engine::CODE4* c4 = engine::code4initP(faulty);
  {
    UpdateRun run(faulty, dirs_, c4);
    // Update 106 added t; update 107 backed it up and replaced it.
    put(dirs_.DataDirectory + "t.dbf", "added");
    put(dirs_.DataDirectory + "t.mdx", "added");
    std::vector<FileState> added, replaced;
    ASSERT_OK(FingerprintTable(faulty, dirs_.DataDirectory, dirs_.DataDirectory, "t", &added));
    ASSERT_OK(
        RecordPointOfNoReturn(run, 106,
                              {{RestoreStep::Kind::kRemove, "", dirs_.DataDirectory + "t.mdx"},
                               {RestoreStep::Kind::kRemove, "", dirs_.DataDirectory + "t.dbf"}},
                              added));
    put(dirs_.BackupDirectory + "t.dbf", "added");
    put(dirs_.BackupDirectory + "t.mdx", "added");
    put(dirs_.DataDirectory + "t.dbf", "replaced");
    put(dirs_.DataDirectory + "t.mdx", "replaced");
    ASSERT_OK(FingerprintTable(faulty, dirs_.DataDirectory, dirs_.DataDirectory, "t", &replaced));
    ASSERT_OK(RecordPointOfNoReturn(run, 107,
                                    {{RestoreStep::Kind::kTable, dirs_.BackupDirectory,
                                      dirs_.DataDirectory, "t", MemoRule::NoMemo}},
                                    replaced));
    // The restore of 107's .mdx fails; 106's removals succeed.
    faulty.SetPathFilter("t.mdx");
    faulty.FailNth(1, platform::kFaultCopy);
    RestoreRecordedUpdate(run, 107);
    RestoreRecordedUpdate(run, 106);
    EXPECT_TRUE(run.restore_incomplete);
    EXPECT_TRUE(FinishJournal(run).ok());
  }
  engine::code4initUndo(c4);
  Journal left;
  ASSERT_OK(ReadJournal(env_, dirs_.BackupDirectory + kJournalName, &left));
  ASSERT_EQ(left.entries.size(), 2u);
  EXPECT_EQ(left.entries[0].number, 106);
  EXPECT_EQ(left.entries[0].steps.size(), 2u) << "the removals, done again after the restore";
  EXPECT_EQ(left.entries[1].number, 107);
  CatalogueRow added = testing::NewTableRow(106), replaced = testing::SingleTableRow(107, "X", "");
  added.tables = {"t"};
  replaced.tables = {"t"};
  replaced.memo_rule = MemoRule::NoMemo;
  RunLog log(env_);
  const CallStatus recovered = RecoverInterruptedRun(env_, dirs_, log, {added, replaced});
  EXPECT_TRUE(recovered.ok()) << recovered.message();
  EXPECT_EQ(Data(), before);
  EXPECT_FALSE(env_.FileExists(dirs_.BackupDirectory + kJournalName));
}

// The journal a roll-back keeps (with what is still to be put back) or
// closes (every table back) may fail to be written; the one on disk then
// still names every update of the call. That is told (a roll-back step
// that failed, or the call's cause), the message stays the call's, and the
// next call's recovery puts the installation back from it all the same.
TEST_F(Update, AJournalTheRollBackCannotWriteIsToldAndTheNextCallStillRecovers) {
  testing::WriteClaimClone(dirs_);
  testing::WriteClaimDirectories(dirs_, false);
  const testing::Snapshot before = Data();
  const std::string journal = dirs_.BackupDirectory + kJournalName;
  const std::string live = dirs_.DataDirectory + "archub92\\a1\\bcclaim.mdx";
  const std::vector<CatalogueRow> catalogue = {testing::ClaimArchiveRow(136)};
  // The journal's next write fails once the report named has come.
  bool armed = false;
  std::vector<UpdateProgress> reports;
  auto arm_on = [&](UpdateProgress::Step step) {
    armed = false;
    reports.clear();
    SetUpdateProgressSink([&, step](const UpdateProgress& p) {
      reports.push_back(p);
      armed = armed || p.step == step;
    });
  };
  auto journal_fails = [&armed](FaultEnv& env) {
    env.FailIf([&armed](uint32_t op, const std::string& path) {
      return armed && op == platform::kFaultOpen && path.find(kJournalName) != std::string::npos;
    });
  };
  auto restore_failures = [&] {
    std::vector<std::string> causes;
    for (const UpdateProgress& p : reports)
      if (p.step == UpdateProgress::Step::kRestoreFailed) causes.push_back(p.cause);
    return causes;
  };
  const std::string kept_all = "writing " + journal + " with only what is still to be put back: ";

  {
    SCOPED_TRACE("the run's roll-back leaves a table behind");
    FaultEnv copies(env_);  // the copy back and the restore of one index fail
    copies.SetPathFilter(live);
    copies.FailNth(2, platform::kFaultCopy, /*persistent=*/true);
    FaultEnv faulty(static_cast<platform::Env&>(copies));
    journal_fails(faulty);
    arm_on(UpdateProgress::Step::kRestoreFailed);
    const CallStatus run = RunUpdatesForVersion(faulty, dirs_, kRunAll, catalogue);
    SetUpdateProgressSink(nullptr);
    EXPECT_EQ(faulty.faults_fired(), 1u);
    EXPECT_EQ(run.message(), "Update0136- Unable to copy updated files to data directory.\r\n" +
                                 TablesKeptMessage(dirs_.BackupDirectory, false));
    const std::vector<std::string> causes = restore_failures();
    ASSERT_EQ(causes.size(), 2u);
    EXPECT_EQ(causes[1].substr(0, kept_all.size()), kept_all);
    EXPECT_EQ(reports.back().step, UpdateProgress::Step::kRollBackEnded);
    EXPECT_EQ(reports.back().count, 2);
    Journal left;
    ASSERT_OK(ReadJournal(env_, journal, &left));
    ASSERT_EQ(left.entries.size(), 1u);
    EXPECT_GT(left.entries[0].steps.size(), 1u) << "every step of the update, as before";
    const auto log = testing::TakeSnapshot(env_, dirs_.BackupDirectory).at("morv.log");
    EXPECT_NE(log.find("\tUpdate0136\troll-back step failed\t\tcause: " + kept_all),
              std::string::npos)
        << log;
  }
  {
    SCOPED_TRACE("the recovery leaves a table behind");
    FaultEnv copies(env_);
    copies.SetPathFilter(live);
    copies.FailNth(1, platform::kFaultCopy, /*persistent=*/true);
    FaultEnv faulty(static_cast<platform::Env&>(copies));
    journal_fails(faulty);
    arm_on(UpdateProgress::Step::kRestoreFailed);
    RunLog log(env_);
    const CallStatus recovery = RecoverInterruptedRun(faulty, dirs_, log, catalogue);
    SetUpdateProgressSink(nullptr);
    EXPECT_EQ(faulty.faults_fired(), 1u);
    EXPECT_EQ(
        recovery.message().rfind("The interrupted database update could not be rolled back: ", 0),
        0u)
        << recovery.message();
    const std::vector<std::string> causes = restore_failures();
    ASSERT_EQ(causes.size(), 2u);
    EXPECT_EQ(causes[1].substr(0, kept_all.size()), kept_all);
    EXPECT_EQ(reports.back().step, UpdateProgress::Step::kRollBackEnded);
    EXPECT_EQ(reports.back().count, 2);
  }
  {
    SCOPED_TRACE("a whole roll-back cannot close the journal");
    RunLog log(env_);
    ASSERT_TRUE(RecoverInterruptedRun(env_, dirs_, log, catalogue).ok());
    ASSERT_EQ(Data(), before);
    CatalogueRow failing = testing::ClaimArchiveRow(136);
    failing.translation_form = TranslationForm::PerClaimDirectory;
    failing.translation = [](const TranslationCall&) { return Status::IoError("x failed"); };
    FaultEnv faulty(env_);
    journal_fails(faulty);
    arm_on(UpdateProgress::Step::kRollBackStarted);
    const CallStatus run = RunUpdatesForVersion(faulty, dirs_, kRunAll, {failing});
    SetUpdateProgressSink(nullptr);
    EXPECT_EQ(faulty.faults_fired(), 1u);
    EXPECT_EQ(run.message(), "Update0136- Unable to translate special field values.");
    EXPECT_NE(run.cause_text().find("x failed; then writing " + journal + ": "), std::string::npos)
        << run.cause_text();
    EXPECT_TRUE(restore_failures().empty());
    EXPECT_EQ(Data().count(kRunMarkerName), 1u) << "the marker stays with the journal";
    const CallStatus again = RecoverInterruptedRun(env_, dirs_, log, catalogue);
    EXPECT_TRUE(again.ok()) << again.message();
    EXPECT_EQ(Data(), before);
    EXPECT_FALSE(env_.FileExists(journal));
  }
}

// A restore broken off by an exception (out of memory) is reported like a
// step that failed, and the journal keeps the whole update for the next
// call: left out, the next call would take the journal for a finished
// call's and leave the tables half put back.
TEST_F(Update, ARestoreBrokenOffByAnExceptionIsKeptWholeForTheNextCall) {
  testing::WriteClaimClone(dirs_);
  testing::WriteClaimDirectories(dirs_, false);
  const testing::Snapshot before = Data();
  CatalogueRow failing = testing::ClaimArchiveRow(136);
  failing.translation_form = TranslationForm::PerClaimDirectory;
  failing.translation = [](const TranslationCall&) { return Status::IoError("x failed"); };
  // Throws on the roll-back's second copy, once.
  class Throwing : public platform::EnvWrapper {
   public:
    using EnvWrapper::EnvWrapper;
    bool armed = false;
    int copies = 0;
    Status CopyFileOver(const std::string& from, const std::string& to) override {
      if (armed && ++copies == 2) throw std::runtime_error("no memory left");
      return EnvWrapper::CopyFileOver(from, to);
    }
  } throwing(env_);
  SetUpdateProgressSink([&](const UpdateProgress& p) {
    if (p.step == UpdateProgress::Step::kRollBackStarted) throwing.armed = true;
  });
  const CallStatus run = RunUpdatesForVersion(throwing, dirs_, kRunAll, {failing});
  SetUpdateProgressSink(nullptr);
  EXPECT_EQ(throwing.copies, 2);
  EXPECT_EQ(run.message(), "Update0136- Unable to translate special field values.\r\n" +
                               TablesKeptMessage(dirs_.BackupDirectory, false));
  Journal left;
  ASSERT_OK(ReadJournal(env_, dirs_.BackupDirectory + kJournalName, &left));
  ASSERT_EQ(left.entries.size(), 1u);
  const auto log = testing::TakeSnapshot(env_, dirs_.BackupDirectory).at("morv.log");
  EXPECT_NE(log.find("\tUpdate0136\troll-back step failed\t\tcause: exception: no memory left"),
            std::string::npos)
      << log;
  RunLog recovery_log(env_);
  const CallStatus recovered = RecoverInterruptedRun(env_, dirs_, recovery_log, {failing});
  EXPECT_TRUE(recovered.ok()) << recovered.message();
  EXPECT_EQ(Data(), before);
}

TEST_F(Update, ClaimArchiveListingFailureIsNotSkippedSilently) {
  testing::WriteClaimClone(dirs_);
  testing::WriteClaimDirectories(dirs_, false);
  FaultEnv faulty(env_, kUpdateFaultOptions);
  faulty.FailIf([](uint32_t op, const std::string& p) {
    return op == platform::kFaultList && p.find("arch1500") != std::string::npos;
  });
  const testing::Snapshot before = Data();
  uint8_t flag = 0;
  EXPECT_FALSE(Apply(faulty, testing::ClaimArchiveRow(136), &flag, true));
  EXPECT_EQ(message_, "Update0136- Unable to locate table files in data directory.");
  EXPECT_EQ(Data(), before);
}

TEST_F(Update, NewTablesAreAddedWhereMissingAndNothingExistingIsTouched) {
  testing::WriteNewTableClone(dirs_);
  testing::WriteClaimDirectories(dirs_, false);
  // a1 has its own bcrecnm already; b1 has a bccodes.dbf without index.
  testing::WriteTable(env_, dirs_.DataDirectory + "archub92\\a1\\", "bcrecnm",
                      testing::Schema{{{"OWN", 'C', 3}}, {}}, {testing::Row{{{"OWN", "mine"}}}});
  testing::WriteTable(env_, dirs_.DataDirectory + "arch1500\\b1\\", "bccodes",
                      testing::Schema{{{"OWN", 'C', 3}}, {}}, {});
  const testing::Snapshot before = Data();
  uint8_t flag = 0;
  ASSERT_TRUE(Apply(env_, testing::NewTableRow(106), &flag, false));
  const testing::Snapshot after = Data();
  const testing::Snapshot clone = testing::TakeSnapshot(env_, CloneDirectory(dirs_, "updt0040"));
  testing::Snapshot expected = before;
  for (const std::string& e : testing::kClaimEntries)
    for (const std::string t : {"bcrecnm", "bccodes"}) {
      if (before.count(e + t + ".dbf")) continue;  // an existing table is not touched
      for (const char* ext : {".dbf", ".mdx"}) expected[e + t + ext] = clone.at(t + ext);
    }
  EXPECT_EQ(after, expected);
  EXPECT_EQ(after.count("arch1500\\b1\\bccodes.mdx"), 0u);  // left without index

  // A second run finds everything in place.
  ASSERT_TRUE(Apply(env_, testing::NewTableRow(106), &flag, false));
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(Data(), after);
}

// A run that fails after a new-table update added tables removes what that
// update added, and only that.
TEST_F(Update, RollBackRemovesTheTablesThisRunAdded) {
  testing::WriteNewTableClone(dirs_);
  testing::WriteClaimDirectories(dirs_, false);
  testing::WriteTable(env_, dirs_.DataDirectory + "archub92\\a1\\", "bcrecnm",
                      testing::Schema{{{"OWN", 'C', 3}}, {}}, {testing::Row{{{"OWN", "mine"}}}});
  const testing::Snapshot before = Data();
  CatalogueRow failing = testing::ClaimArchiveRow(136);  // its clone folder is missing
  const CallStatus run =
      RunUpdatesForVersion(env_, dirs_, kRunAll, {testing::NewTableRow(106), failing});
  EXPECT_FALSE(run.ok());
  EXPECT_EQ(run.message(), "Update0136- Unable to copy clone table files.");
  EXPECT_EQ(Data(), before);
}

TEST_F(Update, NewTableFailureReportsItsMessageAndIsUndone) {
  testing::WriteClaimDirectories(dirs_, false);  // no clone folder
  const testing::Snapshot before = Data();
  uint8_t flag = 0;
  EXPECT_FALSE(Apply(env_, testing::NewTableRow(106), &flag, true));
  EXPECT_EQ(message_, "Update0106- Unable to copy updated files to data directory.");
  EXPECT_EQ(flag, 1);  // it had begun adding a table
  EXPECT_EQ(Data(), before);
}

TEST_F(Update, DriverOutcomesByVersion) {
  testing::WriteSubmitClones(dirs_);
  testing::WriteTable(env_, dirs_.DataDirectory, "submit", testing::SubmitSchema(0),
                      testing::SubmitRows());
  const std::vector<CatalogueRow> catalogue = {
      testing::SingleTableRow(92, "S_SPLT837", "updt0036")};
  const testing::Snapshot before = All();
  EXPECT_TRUE(RunUpdatesForVersion(env_, dirs_, {3, 5, 0, 0}, catalogue).ok());
  const CallStatus no_entry = RunUpdatesForVersion(env_, dirs_, {2, 10, 0, 0}, catalogue);
  EXPECT_FALSE(no_entry.ok());
  EXPECT_EQ(no_entry.message(), "Invalid TAVIK32.EXE version number [2.10.0.0].");
  const CallStatus no_build = RunUpdatesForVersion(env_, dirs_, {2, 45, 0, 1}, catalogue);
  EXPECT_FALSE(no_build.ok());
  EXPECT_EQ(no_build.message(), "Invalid TAVIK32.EXE version number [2.45.0.1].");
  EXPECT_TRUE(RunUpdatesForVersion(env_, dirs_, {2, 60, 0, 100}, catalogue).ok());  // from 202
  EXPECT_EQ(All(), before);
  const CallStatus all = RunUpdatesForVersion(env_, dirs_, kRunAll, catalogue);
  EXPECT_TRUE(all.ok());
  EXPECT_EQ(all.message(), "");
  ExpectSubmitUpdated(1);
}

// ---- every file operation of a run failing in turn

struct FaultCase {
  const char* name;
  std::function<void(const Directories&)> arrange;
  std::vector<CatalogueRow> catalogue;
  std::function<void(Update&)> expect_success;
};

class UpdateFaults : public Update {
 protected:
  // Fails operation 1, 2, 3 ... of the run until a run sees no fault (under
  // Wine a spread of them, wine_sample.h). Each run either succeeds
  // completely or fails with one of its updates' messages and leaves the
  // data directory and every archive as they were.
  void Loop(const FaultCase& c) {
    std::set<std::string> allowed;
    // Any message of an update (the free-space check reads no file a fault
    // could break: a drive whose space cannot be read is not checked).
    for (const CatalogueRow& r : c.catalogue)
      for (const msg::Message* m : msg::kAllMessages)
        if (m->kind == msg::Kind::kUpdate && m != &msg::kNoSpace)
          allowed.insert(msg::UpdateMessage(r.number, *m));
    // Made once through the engine, then rewritten from its bytes for every
    // run: the loop makes hundreds of runs.
    Fresh(c.name);
    // The end of a run that cannot close its journal: it is rolled back.
    allowed.insert(
        msg::Format(msg::kJournalNotClosed, {{"path", dirs_.BackupDirectory + "morv.jnl"}}));
    c.arrange(dirs_);
    const testing::Snapshot installation = All();
    const testing::Snapshot before = Data();
    // Empty: every operation in turn. Otherwise the sample, taken from a
    // run without faults.
    std::vector<uint64_t> points;
    if (sampling::UnderWine()) {
      testing::RemoveTree(env_, root_);
      testing::WriteSnapshot(env_, root_, installation);
      dirs_ = testing::MakeInstallation(env_, root_);
      FaultEnv tracer(env_, kUpdateFaultOptions);
      std::vector<uint32_t> ops;
      tracer.set_call_observer(
          [&ops](uint64_t, uint32_t op, const std::string&) { ops.push_back(op); });
      tracer.FailNth(0, kUpdateFaultOps);
      const CallStatus traced = RunUpdatesForVersion(tracer, dirs_, kRunAll, c.catalogue);
      ASSERT_TRUE(traced.ok()) << traced.message();
      points = sampling::FaultPoints(ops, 24);
    }
    int failures = 0;
    bool data_as_before = false, ended = false;
    auto run = [&](uint64_t n) {
      // After a failed run the data directory is already as before (that is
      // checked below) and the clone folders are only read: then only the
      // work areas, which start empty, need making afresh.
      if (data_as_before) {
        testing::RemoveTree(env_, dirs_.InstallDirectory);
      } else {
        testing::RemoveTree(env_, root_);
        testing::WriteSnapshot(env_, root_, installation);
      }
      dirs_ = testing::MakeInstallation(env_, root_);
      FaultEnv faulty(env_, kUpdateFaultOptions);
      faulty.FailNth(n, kUpdateFaultOps);
      const CallStatus result = RunUpdatesForVersion(faulty, dirs_, kRunAll, c.catalogue);
      const bool ok = result.ok();
      SCOPED_TRACE(std::string(c.name) + " fault " + std::to_string(n) + " " + faulty.last_fault());
      EXPECT_EQ(faulty.open_files(), 0);  // every file closed, on every way out
      if (ok) {
        c.expect_success(*this);
      } else {
        ++failures;
        EXPECT_EQ(allowed.count(result.message()), 1u) << result.message();
        EXPECT_EQ(Data(), before);
      }
      data_as_before = !ok;
      if (::testing::Test::HasFailure()) return false;
      if (faulty.faults_fired() == 0) {
        EXPECT_TRUE(ok);
        EXPECT_GT(failures, 0);
        ended = true;
        return false;
      }
      return true;
    };
    const uint64_t runs = points.empty() ? testing::ForEachFailingOperation(20000, run)
                                         : testing::ForEachFailingOperation(points, run);
    if (ended)
      std::printf("%s: %llu runs, %d failed\n", c.name, static_cast<unsigned long long>(runs),
                  failures);
    if (!ended && !::testing::Test::HasFailure()) FAIL() << "fault loop did not end";
  }
};

TEST_F(UpdateFaults, SingleTable) {
  Loop({"f_single",
        [](const Directories& d) {
          testing::WriteSubmitClones(d);
          testing::WriteTable(platform::DefaultEnv(), d.DataDirectory, "submit",
                              testing::SubmitSchema(0), testing::SubmitRows());
        },
        {testing::SingleTableRow(92, "S_SPLT837", "updt0036")},
        [](Update& t) { t.ExpectSubmitUpdated(1); }});
}

TEST_F(UpdateFaults, ThreeUpdatesOfOneTable) {
  Loop({"f_three",
        [](const Directories& d) {
          testing::WriteSubmitClones(d);
          testing::WriteTable(platform::DefaultEnv(), d.DataDirectory, "submit",
                              testing::SubmitSchema(0), testing::SubmitRows());
        },
        {testing::SingleTableRow(92, "S_SPLT837", "updt0036"),
         testing::SingleTableRow(104, "S_PROVBRK", "updt0039"),
         testing::SingleTableRow(119, "S_270ISA05", "updt0043")},
        [](Update& t) { t.ExpectSubmitUpdated(3); }});
}

// The same with a table that keeps its memo file through every update: the
// ".dbt" is backed up, parked in "original\" and restored with the others.
TEST_F(UpdateFaults, ThreeUpdatesOfOneTableWithMemo) {
  auto with_memo = [](int generation) {
    testing::Schema s = testing::SubmitSchema(generation);
    s.fields.push_back({"S_NOTE", 'M'});
    return s;
  };
  std::vector<CatalogueRow> rows = {testing::SingleTableRow(92, "S_SPLT837", "updt0036"),
                                    testing::SingleTableRow(104, "S_PROVBRK", "updt0039"),
                                    testing::SingleTableRow(119, "S_270ISA05", "updt0043")};
  for (CatalogueRow& r : rows) r.memo_rule = MemoRule::MemoRequired;
  Loop({"f_three_memo",
        [with_memo](const Directories& d) {
          const char* folders[] = {"updt0036", "updt0039", "updt0043"};
          for (int g = 1; g <= 3; ++g)
            testing::WriteTable(platform::DefaultEnv(), CloneDirectory(d, folders[g - 1]), "submit",
                                with_memo(g), {});
          std::vector<testing::Row> records = testing::SubmitRows();
          records[0].values["S_NOTE"] = "first\r\nnote";
          testing::WriteTable(platform::DefaultEnv(), d.DataDirectory, "submit", with_memo(0),
                              records);
        },
        rows,
        [](Update& t) {
          const auto s = testing::ReadTable(t.env_, t.dirs_.DataDirectory, "submit");
          ASSERT_TRUE(s.ok);
          EXPECT_EQ(Column(s, "S_NOTE"), (std::vector<std::string>{"first\r\nnote", ""}));
          EXPECT_EQ(Column(s, "S_AMT"), (std::vector<std::string>{"12.50", "7.25"}));
        }});
}

// One table per directory: the run's operations grow with every table, and
// the loop's time with their square. Two tables per directory are covered by
// the tests above.
TEST_F(UpdateFaults, ClaimArchive) {
  CatalogueRow row = testing::ClaimArchiveRow(136);
  row.tables = {"bcclaim"};
  Loop({"f_claim",
        [](const Directories& d) {
          testing::WriteClaimClone(d);
          testing::WriteClaimDirectories(d, false);
        },
        {row},
        [](Update& t) {
          for (const std::string& e : testing::kClaimEntries) t.ExpectClaimsUpdated(e, false);
        }});
}

// The new tables are added in every claim directory; a later update that
// fails takes them away again.
TEST_F(UpdateFaults, NewTablesThenSingleTable) {
  Loop({"f_new",
        [](const Directories& d) {
          testing::WriteNewTableClone(d);
          testing::WriteClaimDirectories(d, false);
          testing::WriteSubmitClones(d);
          testing::WriteTable(platform::DefaultEnv(), d.DataDirectory, "submit",
                              testing::SubmitSchema(0), testing::SubmitRows());
        },
        {testing::NewTableRow(106), testing::SingleTableRow(92, "S_SPLT837", "updt0036")},
        [](Update& t) {
          t.ExpectSubmitUpdated(1);
          for (const std::string& e : testing::kClaimEntries)
            for (const char* f : {"bcrecnm.dbf", "bcrecnm.mdx", "bccodes.dbf", "bccodes.mdx"})
              EXPECT_TRUE(t.env_.FileExists(t.dirs_.DataDirectory + e + f)) << e << f;
        }});
}

}  // namespace
}  // namespace morv
