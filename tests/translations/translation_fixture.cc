#include "translation_fixture.h"

#include "fault_loop.h"
#include "scratch.h"
#include "status_matchers.h"
#include "survey.h"
#include "update_faults.h"
#include "updates/common_copy.h"

namespace morv::testing {

void TranslationTest::SetUp() {
  root_ = ScratchFolder(env_, "translations", CurrentTestName());
  old_ = root_ + "old\\";
  new_ = root_ + "new\\";
  ASSERT_OK(MakeFolders(env_, old_));
  ASSERT_OK(MakeFolders(env_, new_));
  context_ = std::make_unique<engine::EngineContext>(env_);
  c4_ = context_->get();
}

void TranslationTest::TearDown() { context_.reset(); }

void TranslationTest::Write(const std::string& directory, const std::string& table,
                            const Schema& schema, std::vector<Row> rows) {
  for (Row& row : rows) {
    for (const xbase::FieldSpec& f : schema.fields) {
      auto it = row.values.find(f.name);
      if (f.type != 'N' || it == row.values.end()) continue;
      const size_t width = static_cast<size_t>(f.length);
      if (it->second.size() < width) it->second.insert(0, width - it->second.size(), ' ');
    }
  }
  WriteTable(env_, directory, table, schema, rows);
}

TranslationCall TranslationTest::Call() const {
  TranslationCall call;
  call.old_directory = old_;
  call.new_directory = new_;
  call.c4 = c4_;
  return call;
}

void TranslationTest::FillByCopy(const std::string& table, const Schema& schema) {
  WriteTable(env_, new_, table, schema, {});
  ASSERT_OK(CopyCommonFields(c4_, old_, new_, table)) << table;
}

std::vector<Record> TranslationTest::Records(const std::string& directory,
                                             const std::string& table) {
  const TableContents t = ReadTable(env_, directory, table);
  EXPECT_TRUE(t.ok) << directory << table;
  return t.records;
}

std::vector<std::string> TranslationTest::Rows(const std::string& directory,
                                               const std::string& table,
                                               const std::vector<std::string>& fields) {
  std::vector<std::string> out;
  for (const Record& r : Records(directory, table)) {
    std::string line;
    for (const std::string& f : fields) {
      if (&f != &fields.front()) line += "|";
      auto it = r.find(f);
      line += it == r.end() ? "?" : it->second;
    }
    out.push_back(line);
  }
  return out;
}

std::vector<std::string> TranslationTest::IndexCheck(const std::string& directory,
                                                     const std::string& table) {
  mkinstall::TableInfo info;
  const Status s = mkinstall::ReadTableInfo(env_, directory, table, &info);
  if (!s.ok()) return {s.ToString()};
  std::string tags = "tags:";
  for (const std::string& t : info.tags) tags += " " + t;
  std::vector<std::string> out = {tags};
  out.insert(out.end(), info.index_problems.begin(), info.index_problems.end());
  return out;
}

void ExpectEveryFaultHandled(platform::Env& env, const std::string& old_dir,
                             const std::string& new_dir, const std::function<void()>& write,
                             const std::function<Status(const TranslationCall&)>& translate) {
  ForEachFailingOperation(100000, [&](uint64_t n) {
    write();
    const Snapshot before = TakeSnapshot(env, old_dir);
    platform::FaultEnv faulty(env, kUpdateFaultOptions);
    faulty.FailNth(n, kUpdateFaultOps);
    Status result;
    {
      engine::EngineContext context(faulty);
      TranslationCall call;
      call.old_directory = old_dir;
      call.new_directory = new_dir;
      call.c4 = context.get();
      result = translate(call);
      EXPECT_EQ(faulty.open_files(), 0) << "files left open";
      EXPECT_EQ(engine::error4code(context.get()), 0) << "engine error left pending";
    }
    const bool ok = result.ok();
    EXPECT_TRUE(TakeSnapshot(env, old_dir) == before) << "the old tables changed";
    if (faulty.faults_fired() == 0) {
      EXPECT_TRUE(ok) << result.ToString();
      return false;
    }
    // An existence test that answers "no" may be harmless (a leftover file
    // that is not there anyway); every other fault must end the translation.
    if (ok && faulty.last_fault_op() == platform::kFaultExists) return true;
    EXPECT_FALSE(ok) << "a fault fired (" << faulty.last_fault()
                     << ") and the translation reported success";
    EXPECT_FALSE(result.message().empty())
        << "a failure without a cause (" << faulty.last_fault() << ")";
    return !::testing::Test::HasFailure();
  });
}

}  // namespace morv::testing
