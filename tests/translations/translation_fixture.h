// What the translation tests share: an old-structure folder and a
// new-structure folder below the test's scratch folder, the engine context
// of the call, new tables filled from the old ones by the common field copy,
// the rows a translation leaves, and the fault loop every translation must
// pass.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/handles.h"
#include "status_matchers.h"
#include "translations/translation.h"
#include "update_fixture.h"

namespace morv::testing {

using Record = std::map<std::string, std::string>;

class TranslationTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // WriteTable with the values of N fields right-aligned, as dBASE stores
  // them (the engine's text assignment stores text as given).
  void Write(const std::string& directory, const std::string& table, const Schema& schema,
             std::vector<Row> rows);
  // The call in the per-claim-directory form: old = old_, new = new_.
  TranslationCall Call() const;
  // An empty table of `schema` in the new folder, filled from the old
  // folder's table of the same name by the common field copy.
  void FillByCopy(const std::string& table, const Schema& schema);
  // The live records of a table (values trimmed), in record order.
  std::vector<Record> Records(const std::string& directory, const std::string& table);
  // The values of some fields of every live record, joined by "|".
  std::vector<std::string> Rows(const std::string& directory, const std::string& table,
                                const std::vector<std::string>& fields);
  // What the index checker finds wrong with a table's production index, with
  // the tags it has ("tags: A B"), so a lost tag shows too.
  std::vector<std::string> IndexCheck(const std::string& directory, const std::string& table);

  platform::Env& env_ = platform::DefaultEnv();
  std::string root_, old_, new_;
  std::unique_ptr<engine::EngineContext> context_;
  engine::CODE4* c4_ = nullptr;  // context_'s
};

// Runs `translate` again and again on tables written afresh by `write`,
// failing the 1st, 2nd, 3rd ... file operation, until a run in which no
// fault fired (which must succeed). Every failed run must fail with a
// cause, and every run, failed or not, must leave no file open, no engine
// error pending and the old-structure folder byte for byte as it was.
void ExpectEveryFaultHandled(platform::Env& env, const std::string& old_dir,
                             const std::string& new_dir, const std::function<void()>& write,
                             const std::function<Status(const TranslationCall&)>& translate);

}  // namespace morv::testing
