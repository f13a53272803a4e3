// Damage that would lose records or values, on a generated installation,
// through every tool that meets it: the plan names the row at which the
// call stops, with its message and cause; verify names the table; the
// update then stops exactly there and leaves the data directory as it was;
// the reindex (what verify --repair runs) mends what it can, after which
// the table is clean and the row no longer fails.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "damage_fixture.h"
#include "e2e_support.h"
#include "install.h"
#include "maintenance/maintenance.h"
#include "plan.h"
#include "status_matchers.h"
#include "updates/driver.h"
#include "verify.h"
#include "xbase/table.h"

namespace morv::host {
namespace {

void Overwrite(platform::Env& env, const std::string& path, uint64_t offset,
               const std::string& bytes) {
  std::unique_ptr<platform::File> f;
  ASSERT_OK(env.OpenFile(path, platform::OpenMode::kReadWrite, platform::Share::kAll, &f));
  ASSERT_OK(f->Write(offset, bytes.data(), bytes.size()));
  ASSERT_OK(f->Close());
}

void Replace(platform::Env& env, const std::string& path, const std::string& bytes) {
  ASSERT_OK(env.RemoveFile(path));
  std::unique_ptr<platform::File> f;
  ASSERT_OK(env.OpenFile(path, platform::OpenMode::kCreate, platform::Share::kAll, &f));
  ASSERT_OK(f->Write(0, bytes.data(), bytes.size()));
  ASSERT_OK(f->Close());
}

std::string FirstBytes(platform::Env& env, const std::string& path, size_t n) {
  std::unique_ptr<platform::File> f;
  EXPECT_OK(env.OpenFile(path, platform::OpenMode::kRead, platform::Share::kAll, &f));
  std::string bytes(n, '\0');
  size_t got = 0;
  EXPECT_OK(f->Read(0, bytes.data(), n, &got));
  EXPECT_OK(f->Close());
  return bytes.substr(0, got);
}

uint32_t HeaderCount(platform::Env& env, const std::string& dbf) {
  const std::string h = FirstBytes(env, dbf, 8);
  return uint32_t{uint8_t(h[4])} | uint32_t{uint8_t(h[5])} << 8 | uint32_t{uint8_t(h[6])} << 16 |
         uint32_t{uint8_t(h[7])} << 24;
}

std::string Count(uint32_t n) {
  return {static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
          static_cast<char>((n >> 16) & 0xFF), static_cast<char>(n >> 24)};
}

// Sets a numeric field of the first record of a table to a text, through
// the engine's table alone.
void SetFirst(platform::Env& env, const std::string& dbf, const char* field,
              const std::string& text) {
  std::unique_ptr<xbase::Table> t;
  ASSERT_OK(xbase::Table::Open(env, dbf, xbase::TableOptions(), &t));
  std::vector<uint8_t> record(t->schema().record_length);
  ASSERT_OK(t->ReadRecord(1, record.data()));
  const xbase::FieldInfo* f = t->schema().Find(field);
  ASSERT_NE(f, nullptr);
  std::string padded = std::string(f->length - text.size(), ' ') + text;
  std::copy(padded.begin(), padded.end(), record.begin() + f->offset);
  ASSERT_OK(t->WriteRecord(1, record.data()));
  ASSERT_OK(t->Close());
}

struct Case {
  const char* what;
  std::function<void(platform::Env&, const std::string& data)> plant;
  const char* message;         // the plan's and the run's; "" when the call succeeds
  const char* reason;          // part of the failing row's reason
  const char* path;            // the table verify names, below the data directory ("" none)
  const char* problem;         // part of its problem
  bool repaired;               // the reindex mends it
  const char* repair_message;  // when it does not: the reindex's MORV_ERR
};

TEST(Damage, EveryToolNamesItAndTheReindexMendsWhatItCan) {
  const Case cases[] = {
      {"header overwritten",
       [](platform::Env& env, const std::string& d) {
         Overwrite(env, d + "bclines.dbf", 0, std::string(64, '\x5A'));
       },
       "Update0126- Unable to perform common field copy.", "the table cannot be read",
       "BCLINES.DBF", "cannot be read", false,
       "Unable to reindex database file: BCLINES.DBF [Unable to open database file.]"},
      {"header counts fewer records",
       [](platform::Env& env, const std::string& d) {
         Overwrite(env, d + "bclines.dbf", 4, Count(HeaderCount(env, d + "bclines.dbf") - 2));
       },
       "Update0126- Unable to perform common field copy.", "run the reindex", "BCLINES.DBF",
       "header: the header says", true, ""},
      {"header counts more records",
       [](platform::Env& env, const std::string& d) {
         Overwrite(env, d + "bclines.dbf", 4, Count(HeaderCount(env, d + "bclines.dbf") + 2));
       },
       "Update0126- Unable to perform common field copy.", "run the reindex", "BCLINES.DBF",
       "header: the header says", true, ""},
      {"header count 0xFFFFFFFF",
       [](platform::Env& env, const std::string& d) {
         Overwrite(env, d + "bclines.dbf", 4, Count(0xFFFFFFFF));
       },
       "Update0126- Unable to perform common field copy.", "the header counts 4294967295 records",
       "BCLINES.DBF", "out of range", false,
       "Unable to reindex database file: BCLINES.DBF [Unable to open database file.]"},
      {"memo file missing",
       [](platform::Env& env, const std::string& d) {
         ASSERT_OK(env.RemoveFile(d + "bcclaim.dbt"));
       },
       "Update0107- Unable to perform common field copy.", "cannot open it", "BCCLAIM.DBF",
       "cannot be read", false,
       "Unable to reindex database file: BCCLAIM.DBF [Unable to open database file.]"},
      {"value too wide for the new field",
       [](platform::Env& env, const std::string& d) {
         SetFirst(env, d + "bsattach.dbf", "A_HGBRSLT", "9999");
       },
       "Update0120- Unable to perform common field copy.",
       "field A_HGBRSLT holds 9999, which does not fit N(5,1)", "", "", true, ""},
      {"index missing",
       [](platform::Env& env, const std::string& d) {
         ASSERT_OK(env.RemoveFile(d + "patient.mdx"));
       },
       "Update0121- Unable to backup table files prior to update.", "lacks some of its files",
       "PATIENT.DBF", "the reindex rebuilds it", true, ""},
      {"index empty",
       [](platform::Env& env, const std::string& d) { Replace(env, d + "patient.mdx", ""); },
       "Update0121- Unable to perform common field copy.", "cannot open it", "PATIENT.MDX",
       "the reindex rebuilds it", true, ""},
      {"index cut short",
       [](platform::Env& env, const std::string& d) {
         Replace(env, d + "patient.mdx", FirstBytes(env, d + "patient.mdx", 1000));
       },
       "Update0121- Unable to perform common field copy.", "cannot open it", "PATIENT.MDX",
       "the reindex rebuilds it", true, ""},
      {"index overwritten",
       [](platform::Env& env, const std::string& d) {
         Overwrite(env, d + "patient.mdx", 0, std::string(600, '\x5A'));
       },
       "Update0121- Unable to perform common field copy.", "cannot open it", "PATIENT.MDX",
       "the reindex rebuilds it", true, ""},
      {"index of a table no update replaces",
       [](platform::Env& env, const std::string& d) { Replace(env, d + "revcode.mdx", "\x02"); },
       "", "", "REVCODE.MDX", "the reindex rebuilds it", true, ""},
  };
  const std::vector<CatalogueRow> catalogue = e2e::StandInTranslations(0);
  e2e::PrivateRegistryEnv env;
  DamageFixture installed;
  ASSERT_NO_FATAL_FAILURE(installed.Write(env, "damage", "1.65.0.100"));
  const mkinstall::InstallLayout& layout = installed.summary.layout;
  Directories dirs;
  ASSERT_OK(LocateInstallDirectories(env, &dirs));
  TFileVersion version;
  ASSERT_OK(ParseVersionText("1.65.0.100", &version));

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(installed.Restore());
    ASSERT_NO_FATAL_FAILURE(c.plant(env, layout.data));

    const Plan plan = MakePlan(env, nullptr, catalogue);
    EXPECT_EQ(plan.call_message, c.message);
    for (const PlannedRow& row : plan.rows) {
      if (row.outcome == RowOutcome::kFails) {
        EXPECT_NE(row.reason.find(c.reason), std::string::npos) << row.reason;
      }
    }

    const VerifyResult found = VerifyInstallation(env, nullptr, catalogue);
    bool named = *c.path == 0;
    for (const VerifyProblem& p : found.problems) {
      const bool here = p.path == layout.data + c.path;
      // The path is the line's own: the text does not repeat it.
      EXPECT_EQ(p.what.find(p.path), std::string::npos) << p.what;
      named = named || (here && p.what.find(c.problem) != std::string::npos);
    }
    EXPECT_TRUE(named) << (found.problems.empty()
                               ? "no problem"
                               : found.problems[0].path + ": " + found.problems[0].what);

    // The run stops where the plan said, and the live tables stay as they were.
    const std::string staged = layout.root + "staged\\";
    ASSERT_OK(mkinstall::RemoveTree(env, staged));
    ASSERT_OK(mkinstall::CopyTree(env, layout.data, staged));
    mkinstall::TreeStamp before, after;
    ASSERT_OK(mkinstall::StampTree(env, layout.data, &before));
    const CallStatus run = RunUpdatesForVersion(env, dirs, version, catalogue);
    const bool ran = run.ok();
    EXPECT_EQ(run.message(), c.message);
    if (!ran) {
      ASSERT_OK(mkinstall::StampTree(env, layout.data, &after));
      EXPECT_TRUE(mkinstall::TreeDifferences(before, after).empty());
    }
    ASSERT_OK(mkinstall::RemoveTree(env, layout.data));
    ASSERT_OK(mkinstall::CopyTree(env, staged, layout.data));
    if (*c.message == 0) continue;

    // The repair: the reindex of all tables.
    const CallStatus reindexed = ReindexAllDatabaseFilesWork(env, dirs);
    if (!c.repaired) {
      EXPECT_FALSE(reindexed.ok());
      EXPECT_EQ(reindexed.message(), c.repair_message);
      continue;
    }
    if (*c.path == 0) continue;  // a value is not the reindex's to mend
    EXPECT_OK(reindexed);
    const VerifyResult after_repair = VerifyInstallation(env, nullptr, catalogue);
    for (const VerifyProblem& p : after_repair.problems) {
      EXPECT_NE(p.path.substr(0, p.path.size() - 4),
                layout.data + std::string(c.path).substr(0, std::string(c.path).size() - 4))
          << p.what;
    }
    EXPECT_EQ(MakePlan(env, nullptr, catalogue).call_message, "");
  }
}

}  // namespace
}  // namespace morv::host
