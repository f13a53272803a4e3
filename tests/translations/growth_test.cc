// What each translation adds against its bound (GrowthBoundFor), on
// generated installations of the oldest version, where every translation
// of the catalogue runs, in the data directory and in every claim archive.
// Before each translating update the bound is taken from the live tables,
// as the update's own disk check takes it; after the update every table
// the bound names holds at most its live records then plus the bound's
// rows, and a memo file the bound writes texts to at most the clone's
// plus those texts in whole blocks. Over the whole call the bounds are
// close: the rows they allow are at most half as many again as the rows
// made.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "install.h"
#include "status_matchers.h"
#include "updates/catalogue_row.h"
#include "updates/disk_space.h"
#include "updates/progress.h"
#include "wine_sample.h"

namespace morv {
namespace {

struct Before {
  uint64_t live = 0;
  TableGrowth bound;
};

TEST(TranslationGrowth, NoTranslationAddsMoreThanItsBound) {
  std::vector<int> sizes = sampling::UnderWine() ? std::vector<int>{40} : std::vector<int>{40, 400};
  for (int claims : sizes) {
    SCOPED_TRACE(std::to_string(claims) + " claims");
    e2e::PrivateRegistryEnv env;
    mkinstall::InstallOptions options;
    options.root = e2e::ScratchRoot("translation-growth-" + std::to_string(claims));
    options.claims = claims;
    mkinstall::InstallSummary summary;
    ASSERT_OK(mkinstall::WriteInstallation(env, options, &summary));
    ASSERT_OK(mkinstall::WriteRegistrySettings(env, summary.layout));
    Directories dirs;
    ASSERT_OK(LocateInstallDirectories(env, &dirs));
    std::vector<std::string> entries = {""};
    for (const mkinstall::ArchiveInfo& a : summary.archives) entries.push_back(a.entry);
    const std::string data = AppendTrailingBackslash(dirs.DataDirectory);

    std::map<int, const CatalogueRow*> rows;
    for (const CatalogueRow& row : UpdateCatalogue())
      if (row.growth) rows[row.number] = &row;
    // Per update, claim directory and table.
    std::map<int, std::map<std::string, std::map<std::string, Before>>> before;
    uint64_t bound_rows = 0, made_rows = 0;
    int translated = 0;
    SetUpdateProgressSink([&](const UpdateProgress& p) {
      auto row = rows.find(p.number);
      if (row == rows.end()) return;
      const CatalogueRow& r = *row->second;
      FileTableStates files(env, /*read_contents=*/true);
      if (p.step == UpdateProgress::Step::kStarted) {
        const auto growth = TranslationGrowth(env, dirs, r, entries);
        for (size_t i = 0; i < entries.size(); ++i)
          for (const TableGrowth& g : growth[i]) {
            Before& b = before[p.number][entries[i]][g.table];
            b.live = files.Of(data + entries[i], g.table, r.memo_rule).live;
            b.bound = g;
          }
      } else if (p.step == UpdateProgress::Step::kApplied) {
        ++translated;
        const std::string clone = CloneDirectory(dirs, r.clone_folder);
        for (const auto& [entry, tables] : before[p.number])
          for (const auto& [table, b] : tables) {
            SCOPED_TRACE("update " + std::to_string(p.number) + ", " + entry + table);
            const TableState after = files.Of(data + entry, table, r.memo_rule);
            if (after.live <= b.live) continue;  // nothing made here
            EXPECT_LE(after.live, b.live + b.bound.rows);
            bound_rows += b.bound.rows;
            made_rows += after.live - b.live;
            if (b.bound.memo_texts > 0) {
              const TableState cloned = files.Of(clone, table, r.memo_rule);
              const uint64_t block = std::max<uint64_t>(cloned.memo_block, 512);
              EXPECT_LE(after.dbt, cloned.dbt + b.bound.memo_bytes +
                                       b.bound.memo_texts * (cloned.memo_overhead + block - 1));
            }
          }
      }
    });
    std::string error;
    const int rc = e2e::CallUpdate(env, "1.65.0.100", &error);
    SetUpdateProgressSink(nullptr);
    ASSERT_EQ(rc, 0) << error;
    EXPECT_EQ(translated, static_cast<int>(rows.size()));
    EXPECT_GT(made_rows, 0u);
    EXPECT_LE(bound_rows, made_rows + made_rows / 2);
  }
}

}  // namespace
}  // namespace morv
