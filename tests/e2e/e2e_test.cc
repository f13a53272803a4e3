// The whole road: a generated installation of a chosen version, the export
// UpdateDatabaseStructures on it, and what must hold afterwards: the result,
// the final structure of every table in the data directory and in every
// claim archive, every live record with its values, consistent indexes,
// backups of the tables from before the call, and a second call that
// changes no file. Failed runs must leave the tables byte for byte as they
// were.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/directories.h"
#include "e2e_support.h"
#include "engine/engine.h"
#include "host/exports.h"
#include "install.h"
#include "platform/fault_env.h"
#include "status_matchers.h"
#include "structures.h"
#include "updates/catalogue_row.h"
#include "updates/driver.h"
#include "updates/progress.h"
#include "updates/version.h"
#include "versions.h"
#include "wine_sample.h"

namespace morv::e2e {
namespace {

constexpr int kClaims = 24;

void ExpectNone(const std::vector<std::string>& problems, const char* what) {
  for (size_t i = 0; i < problems.size() && i < 10; ++i)
    ADD_FAILURE() << what << ": " << problems[i];
  EXPECT_TRUE(problems.empty()) << problems.size() << " " << what;
}

struct Installed {
  mkinstall::InstallSummary summary;
  std::string before;  // a copy of the data directory from before the call
};

// Writes the installation, lets `edit` change it, and keeps a copy of its
// data directory from before the call.
void Install(PrivateRegistryEnv& env, const std::string& name, const std::string& version,
             Installed* out, bool archives_ahead = true,
             const std::function<void(const mkinstall::InstallLayout&)>& edit = nullptr) {
  const std::string root = ScratchRoot(name);
  mkinstall::InstallOptions options;
  options.root = root + "inst";
  options.version = version;
  options.claims = kClaims;
  options.seed = 7;
  options.archives_ahead = archives_ahead;
  ASSERT_OK(mkinstall::WriteInstallation(env, options, &out->summary));
  ASSERT_OK(mkinstall::WriteRegistrySettings(env, out->summary.layout));
  if (edit) {
    ASSERT_NO_FATAL_FAILURE(edit(out->summary.layout));
  }
  out->before = root + "before\\";
  ASSERT_OK(mkinstall::CopyTree(env, out->summary.layout.data, out->before));
}

// Appends one record to a table of an installation, its production index
// kept up.
void AppendRecord(platform::Env& env, const std::string& directory, const std::string& table,
                  const std::map<std::string, std::string>& values) {
  using namespace engine;
  CODE4* c4 = code4initP(env);
  code4autoOpen(c4, 0);
  DATA4* d = d4open(c4, (directory + table + ".dbf").c_str());
  INDEX4* index = d == nullptr ? nullptr : i4open(d, (directory + table + ".mdx").c_str());
  EXPECT_NE(index, nullptr) << directory << table << ": " << code4lastErrorMessage(c4);
  if (index != nullptr) {
    EXPECT_EQ(d4appendBlank(d), 0);
    for (const auto& [name, value] : values) {
      FIELD4* f = d4field(d, name.c_str());
      EXPECT_NE(f, nullptr) << table << " " << name;
      if (f != nullptr) f4assign(f, value.c_str());
    }
    EXPECT_EQ(d4writeLow(d, d4recNoLow(d), 0, 1), 0);
    EXPECT_EQ(i4close(index), 0);
  }
  if (d != nullptr) {
    EXPECT_EQ(d4close(d), 0);
  }
  code4initUndo(c4);
}

// The live records of a table whose `field` equals `value`.
std::vector<std::map<std::string, std::string>> RecordsWhere(platform::Env& env,
                                                             const std::string& directory,
                                                             const std::string& table,
                                                             const std::string& field,
                                                             const std::string& value) {
  std::vector<std::map<std::string, std::string>> out;
  EXPECT_OK(mkinstall::ForEachLiveRecord(env, directory, table, [&](const auto& r) {
    auto it = r.find(field);
    if (it != r.end() && it->second == value) out.push_back(r);
  }));
  return out;
}

// The versions whose run needs no translation without its routine: one per
// first update of the version table, and one with nothing to run (computed
// from the catalogue).
std::vector<std::string> RunnableVersions() {
  std::vector<std::string> out;
  for (const mkinstall::StartVersion& start : mkinstall::StartVersions()) {
    bool runnable = true;
    for (const CatalogueRow& row : UpdateCatalogue()) {
      if (row.number >= start.first_update && row.translation_form != TranslationForm::None &&
          !row.translation) {
        runnable = false;
      }
    }
    if (runnable) out.push_back(start.version);
  }
  return out;
}

// Tables a translation of the run writes: their values may change, rows may
// be added or purged, so only the others are compared record by record.
std::set<std::string> TranslatedTables(int first_update) {
  std::set<std::string> out;
  for (const CatalogueRow& row : UpdateCatalogue()) {
    if (row.number < first_update || row.translation_form == TranslationForm::None) continue;
    out.insert(row.tables.begin(), row.tables.end());
  }
  return out;
}

class RunFrom : public testing::TestWithParam<std::string> {};

TEST_P(RunFrom, ReachesTheFinalStructuresKeepsEveryRecordAndRepeatsAsANoOp) {
  const std::string version = GetParam();
  PrivateRegistryEnv env;
  Installed inst;
  ASSERT_NO_FATAL_FAILURE(Install(env, "run-" + version, version, &inst));
  const mkinstall::InstallLayout& layout = inst.summary.layout;

  std::string error;
  ASSERT_EQ(CallUpdate(env, version, &error), 0) << error;
  ExpectNone(FinalStructureProblems(env, layout.data), "structure");
  ExpectNone(IndexProblems(env, layout.data), "index");
  ExpectNone(
      RecordProblems(env, inst.before, layout.data, TranslatedTables(inst.summary.first_update)),
      "records");
  ExpectNone(BackupProblems(env, inst.before, layout.data, layout.install + "update\\backup\\"),
             "backup");

  mkinstall::TreeStamp first, second;
  ASSERT_OK(mkinstall::StampTree(env, layout.root, &first));
  ASSERT_EQ(CallUpdate(env, version, &error), 0) << error;
  ASSERT_OK(mkinstall::StampTree(env, layout.root, &second));
  ExpectNone(mkinstall::TreeDifferences(first, second), "changed by the second call");
}

// Under Wine every fourth start, the oldest (which runs every update) and
// the newest among them; natively all.
INSTANTIATE_TEST_SUITE_P(Versions, RunFrom,
                         testing::ValuesIn(sampling::Spread(RunnableVersions(), 4)),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string n = info.param;
                           for (char& c : n) {
                             if (c == '.') c = '_';
                           }
                           return "v" + n;
                         });

TEST(RunFrom, CoversEveryStartWithoutAMissingTranslation) {
  // Every translation is built: every start of the version table runs.
  EXPECT_EQ(RunnableVersions().size(), mkinstall::StartVersions().size());
}

bool RunWithCatalogue(platform::Env& env, const std::string& version,
                      const std::vector<CatalogueRow>& catalogue, std::string* error) {
  Directories dirs;
  if (!LocateInstallDirectories(env, &dirs).ok()) {
    *error = "no directories";
    return false;
  }
  TFileVersion v;
  if (!ParseVersionText(version, &v).ok()) return false;
  const CallStatus result = RunUpdatesForVersion(env, dirs, v, catalogue);
  *error = result.message();
  return result.ok();
}

std::string Entry(const mkinstall::InstallSummary& summary, const char* prefix) {
  for (const auto& a : summary.archives) {
    if (a.entry.rfind(prefix, 0) == 0) return a.entry;
  }
  return "";
}

// Failed runs from the oldest start whose translations are all built: the
// installation ends byte for byte as it was. The translations fail on
// damaged input, as they would on a customer's tables.
TEST(FailedRun, LeavesEveryTableByteForByteAsItWas) {
  using Edit = std::function<void(platform::Env&, const mkinstall::InstallLayout&)>;
  struct Case {
    const char* name;
    Edit damage;
    std::string message;
    std::string version;
  };
  const std::string oldest = RunnableVersions().front();
  std::vector<Case> cases = {
      // A claim number beyond what the claim key and the 32-bit fields hold.
      {"damaged-attachment",
       [](platform::Env& env, const mkinstall::InstallLayout& l) {
         AppendRecord(env, l.data, "bsattach",
                      {{"CLAIM", "9999999999"}, {"LINE", "1"}, {"A_TRIPNAR", "TEXT"}});
       },
       "Update0165- Unable to translate special field values.", oldest},
      // An authorization on a payer without a sequence: after 84 updates
      // have replaced tables, several of them more than once.
      {"damaged-payer",
       [](platform::Env& env, const mkinstall::InstallLayout& l) {
         AppendRecord(env, l.data, "bscpayer",
                      {{"CP_CLAIM", "999999"}, {"CP_PRIAUT", "AUTH"}, {"CP_PRIATP", "G1"}});
       },
       "Update0168- Unexpected exception.", oldest},
      // The very last update, before its point of no return.
      {"last-update",
       [](platform::Env& env, const mkinstall::InstallLayout& l) {
         ASSERT_OK(env.RemoveFile(l.clone_root + "updt0073\\bcpoc.dbt"));
       },
       "Update0203- Unable to copy clone table files.", oldest},
  };
  // A translation without its routine fails its update after the point of
  // no return, and the update is rolled back.
  if (const int missing = FirstMissingTranslation(); missing != 0) {
    cases.push_back({"missing-translation", nullptr, TranslateMessage(missing), "1.65.0.100"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateRegistryEnv env;
    Installed inst;
    ASSERT_NO_FATAL_FAILURE(Install(env, std::string("fail-") + c.name, c.version, &inst));
    const mkinstall::InstallLayout& layout = inst.summary.layout;
    if (c.damage) {
      ASSERT_NO_FATAL_FAILURE(c.damage(env, layout));
    }
    mkinstall::TreeStamp before, after;
    ASSERT_OK(mkinstall::StampTree(env, layout.data, &before));
    std::string error;
    EXPECT_EQ(CallUpdate(env, c.version, &error), -1);
    EXPECT_EQ(error, c.message);
    ASSERT_OK(mkinstall::StampTree(env, layout.data, &after));
    after.erase(kLockFileName);  // made by the first call, left in place
    ExpectNone(mkinstall::TreeDifferences(before, after), "changed by the failed run");
  }
}

// Update 0168 takes the referring provider's name from the backup of
// `bsclaim` that 0167 made in the same claim directory (0167 moved the name
// out of the live table): an authorization without a qualifier becomes "9F"
// on a claim with a referring provider, "G1" on one without, in the data
// directory and in an archive alike.
TEST(Translations, UpdateOf0168ReadsTheClaimBackupOf0167) {
  PrivateRegistryEnv env;
  Installed inst;
  std::string archive;
  auto add_claims = [&](const mkinstall::InstallLayout& l) {
    archive = Entry(inst.summary, "arch1500");
    ASSERT_FALSE(archive.empty());
    for (const std::string& dir : {l.data, l.data + archive}) {
      AppendRecord(env, dir, "bsclaim",
                   {{"CLAIM", "900001"}, {"C_STATUS", "A"}, {"C_REFLNAME", "REFERRING"}});
      AppendRecord(env, dir, "bsclaim", {{"CLAIM", "900002"}, {"C_STATUS", "A"}});
      AppendRecord(env, dir, "bscpayer",
                   {{"CP_CLAIM", "900001"}, {"CP_PAYSEQ", "01"}, {"CP_PRIAUT", "AUTH1"}});
      AppendRecord(env, dir, "bscpayer",
                   {{"CP_CLAIM", "900002"}, {"CP_PAYSEQ", "02"}, {"CP_PRIAUT", "AUTH2"}});
    }
  };
  ASSERT_NO_FATAL_FAILURE(
      Install(env, "0168-reads-0167-backup", "2.11.0.100", &inst, false, add_claims));
  std::string error;
  ASSERT_EQ(CallUpdate(env, "2.11.0.100", &error), 0) << error;
  for (const std::string& dir : {inst.summary.layout.data, inst.summary.layout.data + archive}) {
    SCOPED_TRACE(dir);
    const auto first = RecordsWhere(env, dir, "bsrecid", "ID_CLAIM", "900001.000000");
    const auto second = RecordsWhere(env, dir, "bsrecid", "ID_CLAIM", "900002.000000");
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(first[0].at("ID_ID"), "AUTH1");
    EXPECT_EQ(first[0].at("ID_IDTP"), "9F");
    EXPECT_EQ(second[0].at("ID_ID"), "AUTH2");
    EXPECT_EQ(second[0].at("ID_SEQB"), "2.000000");
    EXPECT_EQ(second[0].at("ID_IDTP"), "G1");
  }
}

// A claim table already past 0167 while the payers still need 0168: 0167
// makes no backup of `bsclaim`, so 0168 has no referring names to read and
// fails with its message; the run is rolled back.
TEST(Translations, UpdateOf0168WithoutTheBackupOf0167FailsAndRollsBack) {
  PrivateRegistryEnv env;
  Installed inst;
  auto claims_ahead = [&](const mkinstall::InstallLayout& l) {
    const std::string clone = l.clone_root + "updt0061\\";
    for (const char* ext : {".dbf", ".dbt", ".mdx"}) {
      ASSERT_OK(env.CopyFileOver(clone + "bsclaim" + ext, l.data + "bsclaim" + ext));
    }
  };
  ASSERT_NO_FATAL_FAILURE(
      Install(env, "0168-without-0167", "2.11.0.100", &inst, true, claims_ahead));
  mkinstall::TreeStamp before, after;
  ASSERT_OK(mkinstall::StampTree(env, inst.summary.layout.data, &before));
  std::string error;
  EXPECT_EQ(CallUpdate(env, "2.11.0.100", &error), -1);
  EXPECT_EQ(error, "Update0168- Unable to translate special field values.");
  ASSERT_OK(mkinstall::StampTree(env, inst.summary.layout.data, &after));
  after.erase(kLockFileName);  // made by the first call, left in place
  ExpectNone(mkinstall::TreeDifferences(before, after), "changed by the failed run");
}

// The whole of a small file, or "(none)" when there is none.
std::string FileText(platform::Env& env, const std::string& path) {
  std::unique_ptr<platform::File> f;
  if (!env.OpenFile(path, platform::OpenMode::kRead, platform::Share::kAll, &f).ok())
    return "(none)";
  std::string text(1 << 16, '\0');
  size_t got = 0;
  EXPECT_OK(f->Read(0, text.data(), text.size(), &got));
  EXPECT_OK(f->Close());
  text.resize(got);
  return text;
}

// What a failed update's step met (the path and the platform's error)
// reaches the progress sink and morv.log, while MORV_ERR keeps its text; a
// call with nothing to do leaves morv.log as it was.
TEST(FailedRun, TheCauseReachesTheRunLogAndTheProgressSink) {
  struct Case {
    const char* name;
    bool fault_on_copy;  // else the clone folder is missing
    const char* error;   // of the platform, in the cause
  } cases[] = {{"copy-fault", true, "injected fault (copy)"},
               {"no-clone-folder", false, "NotFound"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateRegistryEnv env;
    Installed inst;
    // 2.8.0.0 runs only update 0203, which replaces bcpoc from updt0073.
    ASSERT_NO_FATAL_FAILURE(Install(env, std::string("cause-") + c.name, "2.8.0.0", &inst));
    const mkinstall::InstallLayout& layout = inst.summary.layout;
    const std::string clone = layout.clone_root + "updt0073\\bcpoc.dbf";
    platform::FaultEnv faulty(env);
    if (c.fault_on_copy) {
      faulty.SetPathFilter("updt0073\\bcpoc.dbf");
      faulty.FailNth(1, platform::kFaultCopy);
    } else {
      ASSERT_OK(env.Rename(layout.clone_root + "updt0073", layout.clone_root + "moved"));
    }
    std::vector<UpdateProgress> failures;
    SetUpdateProgressSink([&](const UpdateProgress& p) {
      if (p.step == UpdateProgress::Step::kFailed) failures.push_back(p);
    });
    std::string error;
    const int result = CallUpdate(faulty, "2.8.0.0", &error);
    SetUpdateProgressSink(nullptr);

    EXPECT_EQ(result, -1);
    EXPECT_EQ(error, "Update0203- Unable to copy clone table files.");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].number, 203);
    EXPECT_EQ(failures[0].message, error);
    const std::string& cause = failures[0].cause;
    EXPECT_EQ(cause.rfind("copying " + clone + " to " + layout.install + "update\\bcpoc.dbf: ", 0),
              0u)
        << cause;
    EXPECT_NE(cause.find(c.error), std::string::npos) << cause;

    const std::string log = FileText(env, layout.install + "update\\backup\\morv.log");
    EXPECT_NE(log.find("\tUpdateDatabaseStructures\tinstalled 2.8.0.0\tcomputer "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("\tupdates\t0203 to 0203\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\tUpdate0203\tfailed\t" + error + "\tcause: " + cause + "\r\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("\tend\tfailed\r\n"), std::string::npos) << log;
  }

  // Nothing to run, and a second call after a successful one: morv.log is
  // not written.
  PrivateRegistryEnv env;
  Installed inst;
  ASSERT_NO_FATAL_FAILURE(Install(env, "cause-nothing-to-do", "2.8.0.0", &inst));
  const std::string log_path = inst.summary.layout.install + "update\\backup\\morv.log";
  std::string error;
  ASSERT_EQ(CallUpdate(env, "3.5.0.0", &error), 0) << error;
  EXPECT_EQ(FileText(env, log_path), "(none)");
  ASSERT_EQ(CallUpdate(env, "2.8.0.0", &error), 0) << error;
  const std::string first = FileText(env, log_path);
  EXPECT_NE(first.find("\tUpdate0203\tapplied\r\n"), std::string::npos) << first;
  ASSERT_EQ(CallUpdate(env, "2.8.0.0", &error), 0) << error;
  EXPECT_EQ(FileText(env, log_path), first);
}

// morv.log can be followed while the call runs: it is made when the first
// update is applied, and from then on each update's line is in the file by
// the time the update has ended (the sink hears of it after the log).
TEST(RunLog, IsWrittenAsTheRunGoes) {
  PrivateRegistryEnv env;
  Installed inst;
  ASSERT_NO_FATAL_FAILURE(Install(env, "log-as-it-goes", "2.16.0.100", &inst));
  const std::string log_path = inst.summary.layout.install + "update\\backup\\morv.log";
  std::vector<std::string> problems;
  int lines_seen = 0;
  SetUpdateProgressSink([&](const UpdateProgress& p) {
    char name[16];
    std::snprintf(name, sizeof name, "Update%04d", p.number);
    const std::string log = FileText(env, log_path);
    if (p.step == UpdateProgress::Step::kStarted && p.number == 177 && log != "(none)")
      problems.push_back("morv.log exists before the first update ended");
    if (p.step != UpdateProgress::Step::kApplied && p.step != UpdateProgress::Step::kNotNeeded)
      return;
    const std::string want =
        std::string("\t") + name +
        (p.step == UpdateProgress::Step::kApplied ? "\tapplied\r\n" : "\tnot needed\r\n");
    if (log.size() < want.size() || log.compare(log.size() - want.size(), want.size(), want) != 0)
      problems.push_back(std::string(name) + " is not the last line: " + log);
    ++lines_seen;
  });
  std::string error;
  const int result = CallUpdate(env, "2.16.0.100", &error);
  SetUpdateProgressSink(nullptr);
  ASSERT_EQ(result, 0) << error;
  EXPECT_EQ(lines_seen, 21);  // 0177 to 0203
  ExpectNone(problems, "log");
  EXPECT_NE(FileText(env, log_path).find("\tend\tsucceeded\r\n"), std::string::npos);
}

// Tables the real translations of a run from `first_update` write.
std::set<std::string> TablesOfBuiltTranslations(int first_update) {
  std::set<std::string> out;
  for (const CatalogueRow& row : UpdateCatalogue()) {
    if (row.number < first_update || !row.translation) continue;
    out.insert(row.tables.begin(), row.tables.end());
  }
  return out;
}

// The whole catalogue from the oldest version reaches the final structures,
// every record keeping the values of the fields the oldest and the final
// structures share (tables the translations write are compared by the
// translation tests), also with archives further on than the data
// directory (rows 0100/0102 leave such an archive's table alone instead of
// putting the older clone over it). Through the export when every
// translation has its routine; any without one stands in as a success.
TEST(FullRun, FromTheOldestVersionReachesTheFinalStructures) {
  struct Case {
    bool archives_ahead;
  } cases[] = {{false}, {true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archives_ahead ? "archives further on" : "archives at the version");
    PrivateRegistryEnv env;
    Installed inst;
    ASSERT_NO_FATAL_FAILURE(Install(env, c.archives_ahead ? "full-ahead" : "full", "1.65.0.100",
                                    &inst, c.archives_ahead));
    const mkinstall::InstallLayout& layout = inst.summary.layout;
    std::string error;
    if (FirstMissingTranslation() == 0) {
      ASSERT_EQ(CallUpdate(env, "1.65.0.100", &error), 0) << error;
    } else {
      ASSERT_TRUE(RunWithCatalogue(env, "1.65.0.100", StandInTranslations(0, true), &error))
          << error;
    }
    ExpectNone(FinalStructureProblems(env, layout.data), "structure");
    ExpectNone(IndexProblems(env, layout.data), "index");
    ExpectNone(RecordProblems(env, inst.before, layout.data, TablesOfBuiltTranslations(91)),
               "records");
  }
}

using Record = std::map<std::string, std::string>;

std::vector<Record> LiveRecords(platform::Env& env, const std::string& dir,
                                const std::string& table) {
  std::vector<Record> out;
  EXPECT_OK(
      mkinstall::ForEachLiveRecord(env, dir, table, [&](const Record& r) { out.push_back(r); }));
  return out;
}

// The built translations run for real from the oldest version (stand-ins
// for the others): besides what every run must leave, some of what each one
// writes is checked in the data directory against the tables from before
// the call, by rules read off independently of the code that applies them.
TEST(FullRun, TheBuiltTranslationsRunFromTheOldestVersion) {
  PrivateRegistryEnv env;
  Installed inst;
  ASSERT_NO_FATAL_FAILURE(Install(env, "full-built", "1.65.0.100", &inst));
  const std::string& data = inst.summary.layout.data;
  std::string error;
  ASSERT_TRUE(RunWithCatalogue(env, "1.65.0.100", StandInTranslations(0, true), &error)) << error;
  ExpectNone(FinalStructureProblems(env, data), "structure");
  ExpectNone(IndexProblems(env, data), "index");
  std::set<std::string> translated;
  for (const CatalogueRow& row : UpdateCatalogue()) {
    if (row.translation) translated.insert(row.tables.begin(), row.tables.end());
  }
  ExpectNone(RecordProblems(env, inst.before, data, translated), "records");
  ExpectNone(
      BackupProblems(env, inst.before, data, inst.summary.layout.install + "update\\backup\\"),
      "backup");

  // 0115: every referring provider number became a "REFC" row of its claim.
  std::set<std::string> refc;
  for (const Record& r : LiveRecords(env, data, "bsrecid")) {
    if (r.at("ID_TYPE") == "REFC") refc.insert(r.at("ID_CLAIM") + "|" + r.at("ID_ID"));
  }
  int referred = 0;
  for (const Record& r : LiveRecords(env, inst.before, "bsclaim")) {
    if (r.at("C_REFUPIN").empty()) continue;
    ++referred;
    EXPECT_EQ(refc.count(r.at("CLAIM") + "|" + r.at("C_REFUPIN")), 1u) << r.at("CLAIM");
  }
  EXPECT_GT(referred, 0);
  // 0153: every covered-day count is the amount of a value code "80".
  std::set<std::string> covered;
  for (const Record& r : LiveRecords(env, data, "bcccodes")) {
    if (r.at("CD_TYPE") == "V" && r.at("CD_CODE") == "80")
      covered.insert(r.at("CD_CLAIM") + "|" + r.at("CD_AMOUNT"));
  }
  int with_days = 0;
  for (const Record& r : LiveRecords(env, inst.before, "bcclaim")) {
    if (std::stod(r.at("C_COVDAYS")) == 0) continue;
    ++with_days;
    EXPECT_EQ(covered.count(r.at("CLAIM") + "|" + r.at("C_COVDAYS")), 1u) << r.at("CLAIM");
  }
  EXPECT_GT(with_days, 0);
  // 0121: a blank CBSA took the live MSA of the same patient.
  std::map<std::string, Record> before_patients;
  for (const Record& r : LiveRecords(env, inst.before, "patient"))
    before_patients[r.at("PT_PCN")] = r;
  for (const Record& r : LiveRecords(env, data, "patient")) {
    const Record& was = before_patients.at(r.at("PT_PCN"));
    const std::string& cbsa = was.count("PT_CBSA") ? was.at("PT_CBSA") : "";
    EXPECT_EQ(r.at("PT_CBSA"), cbsa.empty() ? was.at("PT_MSA") : cbsa) << r.at("PT_PCN");
  }
  // 0163: every submitter has the fixed format values.
  for (const Record& r : LiveRecords(env, data, "submit")) {
    EXPECT_EQ(r.at("S_ANSIVER") + " " + r.at("S_ANSIV270") + " " + r.at("S_OUTPUT"),
              "004010A1 004010A1 A")
        << r.at("S_ID");
  }
  // 0165: a trip narrative with letters reached its line as one line of
  // printable characters.
  std::map<std::string, std::string> trips;  // claim|line -> the first old text
  for (const Record& r : LiveRecords(env, inst.before, "bsattach")) {
    trips.emplace(r.at("CLAIM") + "|" + r.at("LINE"), r.at("A_TRIPNAR"));
  }
  int narrated = 0;
  for (const Record& r : LiveRecords(env, data, "bsattach")) {
    const std::string& old = trips[r.at("CLAIM") + "|" + r.at("LINE")];
    if (old.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos) continue;
    ++narrated;
    const std::string& now = r.at("A_TRIPDSC");
    EXPECT_FALSE(now.empty()) << r.at("CLAIM");
    for (char c : now) EXPECT_TRUE(c >= 32 && c <= 126) << r.at("CLAIM");
  }
  EXPECT_GT(narrated, 0);
  // 0167: every attachment with a type of the code table (not K, X or
  // none) became a paperwork row of its claim with its control number.
  std::set<std::string> paperwork;
  for (const Record& r : LiveRecords(env, data, "bsrecrn")) {
    if (r.at("RE_TYPE") == "PWC") paperwork.insert(r.at("RE_CLAIM") + "|" + r.at("RE_NRTVA"));
  }
  int typed = 0;
  for (const Record& r : LiveRecords(env, inst.before, "bsclaim")) {
    const std::string& type = r.at("C_DOCTYPE");
    if (type.empty() || type == "K" || type == "X") continue;
    ++typed;
    EXPECT_EQ(paperwork.count(r.at("CLAIM") + "|" + r.at("C_DOCACN")), 1u) << r.at("CLAIM");
  }
  EXPECT_GT(typed, 0);
  // 0168: every first payer's allowed amount became its claim's "MP" "B6"
  // row.
  std::set<std::string> allowed;
  for (const Record& r : LiveRecords(env, data, "bscob")) {
    if (r.at("CO_TYPE") == "MP" && r.at("CO_AMTCD") == "B6") {
      allowed.insert(r.at("CO_CLAIM") + "|" + r.at("CO_AMOUNT"));
    }
  }
  int first_payers = 0;
  for (const Record& r : LiveRecords(env, inst.before, "bscpayer")) {
    if (r.at("CP_PAYSEQ") != "01" || std::stod(r.at("CP_ALLOW")) == 0) continue;
    ++first_payers;
    EXPECT_EQ(allowed.count(r.at("CP_CLAIM") + "|" + r.at("CP_ALLOW")), 1u) << r.at("CP_CLAIM");
  }
  EXPECT_GT(first_payers, 0);
  // 0169: every purchased service provider with a last name became a
  // "PSSL" name row of its line.
  std::set<std::string> purchased;
  for (const Record& r : LiveRecords(env, data, "bsrecnm")) {
    if (r.at("NM_TYPE") == "PSSL") purchased.insert(r.at("NM_CLAIM") + "|" + r.at("NM_SEQB"));
  }
  int named = 0;
  for (const Record& r : LiveRecords(env, inst.before, "bslinesa")) {
    const std::string& name = r.at("LA_PURSVNM");
    if (name.empty() || name[0] == ',') continue;
    ++named;
    EXPECT_EQ(purchased.count(r.at("CLAIM") + "|" + r.at("LINE")), 1u) << r.at("CLAIM");
  }
  EXPECT_GT(named, 0);
}

// The maintenance exports on the same kind of installation: the reindex
// walks the tables TAVIK32.INI lists (utilmast has no index) and every
// archive; the revenue charges survive a backup and restore.
TEST(Maintenance, ExportsWorkOnAGeneratedInstallation) {
  PrivateRegistryEnv env;
  Installed inst;
  ASSERT_NO_FATAL_FAILURE(Install(env, "maintenance", "2.16.0.100", &inst));
  const std::string& data = inst.summary.layout.data;
  std::string error;
  EXPECT_EQ(CallExport(env, static_cast<int>(Export::kReindexAllDatabaseFiles), "", &error), 0)
      << error;
  ExpectNone(IndexProblems(env, data), "index");
  std::vector<std::map<std::string, std::string>> before, after;
  ASSERT_OK(mkinstall::ForEachLiveRecord(env, data, "revcode",
                                         [&](const auto& r) { before.push_back(r); }));
  EXPECT_EQ(CallExport(env, static_cast<int>(Export::kBackupRevenueCodeChargeData), "", &error), 0)
      << error;
  // The table replaced by one without charges, as an update would.
  {
    using namespace engine;
    CODE4* c4 = code4initP(env);
    code4autoOpen(c4, 0);
    DATA4* d = d4open(c4, (data + "revcode.dbf").c_str());
    ASSERT_NE(d, nullptr);
    for (int rc = d4top(d); rc == r4success; rc = d4skip(d, 1)) {
      f4assignDouble(d4field(d, "REV_CHGS"), 0);
    }
    d4close(d);
    code4initUndo(c4);
  }
  EXPECT_EQ(CallExport(env, static_cast<int>(Export::kRestoreRevenueCodeChargeData), "", &error), 0)
      << error;
  // Every charge comes back, also that of the code shorter than its field.
  ASSERT_OK(mkinstall::ForEachLiveRecord(env, data, "revcode",
                                         [&](const auto& r) { after.push_back(r); }));
  EXPECT_EQ(before, after);
}

}  // namespace
}  // namespace morv::e2e
