// morvhost verify on a generated installation: clean, it finds nothing;
// each kind of damage planted in it (a header that lies about the record
// count, a memo pointer past the end of the .dbt, a tag out of step with
// its table, a table of an older structure than the version has) is found,
// on the table's path, and nothing else is; and the check changes no file.
#include "verify.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "damage_fixture.h"
#include "e2e_support.h"
#include "install.h"
#include "status_matchers.h"
#include "xbase/memo_file.h"
#include "xbase/table.h"

namespace morv::host {
namespace {

// Rewrites record 1 of a table through the engine's table alone (no index
// is told), after `change` has altered its bytes.
void ChangeFirstRecord(platform::Env& env, const std::string& dbf,
                       const std::function<void(const xbase::Schema&, uint8_t*)>& change) {
  std::unique_ptr<xbase::Table> t;
  ASSERT_OK(xbase::Table::Open(env, dbf, xbase::TableOptions(), &t));
  std::vector<uint8_t> record(t->schema().record_length);
  ASSERT_OK(t->ReadRecord(1, record.data()));
  change(t->schema(), record.data());
  ASSERT_OK(t->WriteRecord(1, record.data()));
  ASSERT_OK(t->Close());
}

void SetField(const xbase::Schema& schema, uint8_t* record, const char* field,
              const std::string& text) {
  const xbase::FieldInfo* f = schema.Find(field);
  ASSERT_NE(f, nullptr) << field;
  std::string padded = text;
  padded.resize(f->length, ' ');
  std::copy(padded.begin(), padded.end(), record + f->offset);
}

struct Damage {
  const char* name;
  const char* table;  // below the data directory, as the problem names it
  const char* what;   // a part of the problem's text
  std::function<void(platform::Env&, const mkinstall::InstallLayout&)> plant;
};

TEST(Verify, FindsEachKindOfDamageOnItsTableAndNothingOnACleanInstallation) {
  const Damage damages[] = {
      {"lying header", "SUBMIT.DBF", "header: the header says",
       [](platform::Env& env, const mkinstall::InstallLayout& l) {
         std::unique_ptr<platform::File> f;
         ASSERT_OK(env.OpenFile(l.data + "submit.dbf", platform::OpenMode::kReadWrite,
                                platform::Share::kAll, &f));
         uint8_t count[4] = {0xE8, 0x03, 0, 0};  // 1000 records
         ASSERT_OK(f->Write(4, count, sizeof count));
         ASSERT_OK(f->Close());
       }},
      {"memo pointer past the end", "BCPROV.DBF", "past the end of the memo file",
       [](platform::Env& env, const mkinstall::InstallLayout& l) {
         ChangeFirstRecord(env, l.data + "bcprov.dbf", [](const xbase::Schema& s, uint8_t* r) {
           for (const xbase::FieldInfo& f : s.fields) {
             if (f.type != xbase::FieldType::kMemo) continue;
             xbase::FormatMemoPointer(900000, reinterpret_cast<char*>(r + f.offset), f.length);
             break;
           }
         });
       }},
      {"tag out of step with its table", "archub92\\2019Q1\\bcclaim.MDX", "",
       [](platform::Env& env, const mkinstall::InstallLayout& l) {
         ChangeFirstRecord(
             env, l.data + "archub92\\2019Q1\\bcclaim.dbf",
             [](const xbase::Schema& s, uint8_t* r) { SetField(s, r, "CLAIM", "   9999999"); });
       }},
      {"older structure", "BCCLAIM.DBF", "structure is neither that of update 0153",
       [](platform::Env& env, const mkinstall::InstallLayout& l) {
         for (const char* ext : {".dbf", ".dbt", ".mdx"}) {
           const std::string from = l.clone_root + "updt0050\\bcclaim" + ext;
           if (env.FileExists(from)) {
             ASSERT_OK(env.CopyFileOver(from, l.data + "bcclaim" + ext));
           }
         }
       }},
  };
  e2e::PrivateRegistryEnv env;
  DamageFixture installed;
  ASSERT_NO_FATAL_FAILURE(installed.Write(env, "verify", "2.16.0.100"));
  const mkinstall::InstallSummary& summary = installed.summary;
  const mkinstall::InstallLayout& layout = summary.layout;

  VerifyResult clean = VerifyInstallation(env, nullptr, UpdateCatalogue());
  for (const VerifyProblem& p : clean.problems) ADD_FAILURE() << p.path << ": " << p.what;
  EXPECT_TRUE(clean.fatal.empty());
  EXPECT_TRUE(clean.structure_skipped.empty());
  EXPECT_EQ(clean.tables, static_cast<int>(summary.tables.size()));

  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    ASSERT_NO_FATAL_FAILURE(installed.Restore());
    ASSERT_NO_FATAL_FAILURE(d.plant(env, layout));
    mkinstall::TreeStamp before, after;
    ASSERT_OK(mkinstall::StampTree(env, layout.root, &before));
    const VerifyResult r = VerifyInstallation(env, nullptr, UpdateCatalogue());
    ASSERT_OK(mkinstall::StampTree(env, layout.root, &after));
    EXPECT_TRUE(mkinstall::TreeDifferences(before, after).empty());
    ASSERT_FALSE(r.problems.empty());
    bool found = false;
    for (const VerifyProblem& p : r.problems) {
      // Every problem is on the damaged table (its .dbf or its index).
      const std::string stem = p.path.substr(0, p.path.size() - 4);
      EXPECT_EQ(stem, layout.data + std::string(d.table).substr(0, std::strlen(d.table) - 4))
          << p.what;
      found =
          found || (p.path == layout.data + d.table && p.what.find(d.what) != std::string::npos);
    }
    EXPECT_TRUE(found) << r.problems.front().path << ": " << r.problems.front().what;
  }
}

}  // namespace
}  // namespace morv::host
