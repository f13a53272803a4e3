// The index operations of the engine over in-memory files: opening the
// production index, tag selection and tag order, seeks with claim keys and
// partial keys, and every record change through the engine keeping the tags
// right (the checker runs after each kind of change).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "engine/engine.h"
#include "status_matchers.h"
#include "support/mem_env.h"
#include "xbase/create.h"
#include "xbase/mdx/mdx_file.h"
#include "xbase/table.h"

namespace morv::engine {
namespace {

using morv::testing::MemEnv;
using xbase::FieldSpec;
using xbase::TagSpec;

const char* kTable = "C:\\DATA\\BSRECID.dbf";
const char* kIndex = "C:\\DATA\\BSRECID.mdx";

class EngineIndex : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_OK(xbase::CreateTable(env, kTable,
                                 {{"ID_CLAIM", 'N', 10, 0},
                                  {"ID_TYPE", 'C', 4, 0},
                                  {"ID_ID", 'C', 12, 0},
                                  {"ID_DATE", 'D', 8, 0}}));
    c4 = code4initP(env);
    code4autoOpen(c4, 0);
    code4accessMode(c4, 1);
    code4optimizeWrite(c4, -1);
  }
  void TearDown() override { EXPECT_EQ(code4initUndo(c4), 0); }

  void MakeIndex() {
    Status s =
        xbase::CreateProductionIndex(env, kTable,
                                     {{"ID_CLAIM", "ID_CLAIM", "", false, false},
                                      {"BY_TYPE", "STR(ID_CLAIM,10)+ID_TYPE", "", false, false},
                                      {"ID_DATE", "ID_DATE", ".NOT. DELETED()", false, false},
                                      {"ID_ID", "UPPER(ID_ID)", "", true, true}});
    ASSERT_OK(s) << s.ToString();
  }
  void Open() {
    d4 = d4open(c4, kTable);
    ASSERT_NE(d4, nullptr) << code4lastErrorMessage(c4);
    i4 = i4open(d4, kIndex);
    ASSERT_NE(i4, nullptr) << code4lastErrorMessage(c4);
  }
  void Add(long claim, const char* type, const char* id, const char* date = "20260101") {
    ASSERT_EQ(d4appendBlank(d4), 0);
    f4assignInt(d4field(d4, "ID_CLAIM"), claim);
    f4assign(d4field(d4, "ID_TYPE"), type);
    f4assign(d4field(d4, "ID_ID"), id);
    f4assign(d4field(d4, "ID_DATE"), date);
    ASSERT_EQ(d4writeLow(d4, d4recNoLow(d4), 0, 1), 0);
  }
  // The checker on the files as they are after a flush.
  std::string Check() {
    EXPECT_EQ(d4flush(d4), 0);
    xbase::TableOptions ro;
    ro.read_only = true;
    ro.share = platform::Share::kAll;
    std::unique_ptr<xbase::Table> t;
    Status s = xbase::Table::Open(env, kTable, ro, &t);
    if (!s.ok()) return s.ToString();
    std::unique_ptr<xbase::mdx::MdxFile> m;
    s = xbase::mdx::MdxFile::Open(env, kIndex, t->schema(), false, &m);
    if (!s.ok()) return s.ToString();
    std::vector<std::string> problems;
    s = m->Check(*t, &problems);
    std::string all = s.ok() ? "" : s.ToString();
    for (auto& p : problems) all += p + "\n";
    return all;
  }
  std::vector<long> Order(const char* tag) {
    EXPECT_EQ(d4tagSelectP(d4, d4tag(d4, tag)), 0);
    std::vector<long> out;
    for (int rc = d4top(d4); rc == 0; rc = d4skip(d4, 1)) out.push_back(d4recNoLow(d4));
    return out;
  }

  MemEnv env;
  CODE4* c4 = nullptr;
  DATA4* d4 = nullptr;
  INDEX4* i4 = nullptr;
};

TEST_F(EngineIndex, CreateSetsTheTableFlagsAndIndexesExistingRecords) {
  {
    DATA4* d = d4open(c4, kTable);
    ASSERT_NE(d, nullptr);
    for (long c : {30, 10, 20}) {
      ASSERT_EQ(d4appendBlank(d), 0);
      f4assignInt(d4field(d, "ID_CLAIM"), c);
    }
    ASSERT_EQ(d4close(d), 0);
  }
  MakeIndex();
  std::vector<uint8_t>& dbf = env.Bytes(kTable);
  EXPECT_EQ(dbf[28], 1);            // production index flag
  EXPECT_EQ(dbf[32 + 31], 1);       // ID_CLAIM has a tag on exactly that field
  EXPECT_EQ(dbf[32 + 32 + 31], 0);  // ID_TYPE has none
  EXPECT_EQ(dbf[32 + 96 + 31], 0);  // ID_DATE's tag has a filter
  code4autoOpen(c4, 1);             // opened with the table now
  d4 = d4open(c4, kTable);
  ASSERT_NE(d4, nullptr) << code4lastErrorMessage(c4);
  EXPECT_EQ(Order("ID_CLAIM"), (std::vector<long>{2, 3, 1}));
  EXPECT_EQ(std::string(t4expr(d4tag(d4, "BY_TYPE"))), "STR(ID_CLAIM,10)+ID_TYPE");
  EXPECT_EQ(std::string(t4filter(d4tag(d4, "ID_DATE"))), ".NOT. DELETED()");
  EXPECT_EQ(std::string(t4alias(d4tag(d4, "id_id"))), "ID_ID");
  EXPECT_EQ(d4tag(d4, "NOSUCH"), nullptr);
  EXPECT_EQ(code4errorCode(c4, 0), 0);
  EXPECT_EQ(d4close(d4), 0);
}

TEST_F(EngineIndex, SeeksWithClaimKeysAndPartialKeys) {
  MakeIndex();
  Open();
  Add(471, "MSCP", "A");
  Add(1471, "MSCP", "B");
  Add(471, "ATTC", "C");
  Add(471, "MSCP", "D");
  Add(472, "FACC", "E");
  ASSERT_EQ(d4tagSelectP(d4, d4tag(d4, "BY_TYPE")), 0);
  char key[32];
  std::snprintf(key, sizeof key, "%10.10s", "471");
  std::string mscp = std::string(key) + "MSCP";
  // The rows of claim 471 and type MSCP, and nothing of claim 1471.
  std::vector<long> found;
  int rc = d4seek(d4, mscp.c_str());
  for (; rc == 0; rc = d4seekNext(d4, mscp.c_str())) found.push_back(d4recNoLow(d4));
  EXPECT_EQ(found, (std::vector<long>{1, 4}));
  EXPECT_EQ(rc, r4after);  // the run ends on claim 472
  EXPECT_EQ(d4recNoLow(d4), 5);
  // All rows of the claim, by the claim key alone.
  found.clear();
  for (int rc = d4seek(d4, key); rc == 0; rc = d4seekNext(d4, key)) found.push_back(d4recNoLow(d4));
  EXPECT_EQ(found, (std::vector<long>{3, 1, 4}));
  EXPECT_EQ(d4seek(d4, "       471Z"), r4after);
  EXPECT_EQ(d4seek(d4, "9999999999"), r4eof);
  // Numeric and date tags read the text as their key type.
  ASSERT_EQ(d4tagSelectP(d4, d4tag(d4, "ID_CLAIM")), 0);
  EXPECT_EQ(d4seek(d4, "472"), 0);
  EXPECT_EQ(d4recNoLow(d4), 5);
  EXPECT_EQ(d4seek(d4, "500"), r4after);  // on 1471
  EXPECT_EQ(d4seek(d4, "5000"), r4eof);
  ASSERT_EQ(d4tagSelectP(d4, d4tag(d4, "ID_DATE")), 0);
  EXPECT_EQ(d4seek(d4, "20260101"), 0);
  EXPECT_EQ(d4seek(d4, "20251231"), r4after);
  EXPECT_LT(d4seek(d4, "not a date"), 0);
  code4errorCode(c4, 0);
  EXPECT_EQ(d4close(d4), 0);
}

TEST_F(EngineIndex, EveryRecordChangeKeepsTheTagsRight) {
  MakeIndex();
  Open();
  std::mt19937 rng(5);
  static const char* types[] = {"MSCP", "ATTC", "FACC"};
  // Appends: each one is found by the next seek.
  for (int i = 0; i < 1500; ++i) {
    long claim = static_cast<long>(rng() % 300);
    Add(claim, types[rng() % 3], ("ID" + std::to_string(rng() % 900)).c_str());
    ASSERT_EQ(d4tagSelectP(d4, d4tag(d4, "BY_TYPE")), 0);
    long appended = d4recCount(d4);
    char key[16];
    std::snprintf(key, sizeof key, "%10ld", claim);
    bool seen = false;
    for (int rc = d4seek(d4, key); rc == 0; rc = d4seekNext(d4, key))
      seen = seen || d4recNoLow(d4) == appended;
    ASSERT_TRUE(seen) << "record " << appended;
    ASSERT_EQ(d4tagSelectP(d4, nullptr), 0);
  }
  EXPECT_EQ(Check(), "");
  // Changes through the implicit write on moving, while walking a tag.
  ASSERT_EQ(d4tagSelectP(d4, d4tag(d4, "ID_CLAIM")), 0);
  int n = 0;
  for (int rc = d4top(d4); rc == 0 && n < 200; rc = d4skip(d4, 1), ++n) {
    if (n % 3 == 0) f4assign(d4field(d4, "ID_TYPE"), "REFL");
    if (n % 5 == 0) f4assign(d4field(d4, "ID_ID"), ("NEW" + std::to_string(n)).c_str());
  }
  EXPECT_EQ(Check(), "");
  // Delete marks leave the filtered tag; recalls bring records back.
  for (long r = 1; r <= d4recCount(d4); r += 7) {
    ASSERT_EQ(d4go(d4, r), 0);
    ASSERT_EQ(d4delete(d4), 0);
  }
  ASSERT_EQ(d4go(d4, 1), 0);
  EXPECT_EQ(Check(), "");
  ASSERT_EQ(d4go(d4, 8), 0);
  ASSERT_EQ(d4recall(d4), 0);
  ASSERT_EQ(d4writeLow(d4, 8, 0, 1), 0);
  EXPECT_EQ(Check(), "");
  // Pack renumbers: the indexes are rebuilt.
  long before = d4recCount(d4);
  ASSERT_EQ(d4pack(d4), 0);
  EXPECT_LT(d4recCount(d4), before);
  EXPECT_EQ(Check(), "");
  // Deferred maintenance: nothing is kept up, d4reindex rebuilds.
  ASSERT_EQ(d4deferIndexMaintenance(d4, 1), 0);
  for (int i = 0; i < 300; ++i) Add(1000 + i, "MSCP", "LATE");
  ASSERT_EQ(d4deferIndexMaintenance(d4, 0), 0);
  EXPECT_NE(Check(), "");
  // Until then the tags refuse rather than answer wrongly.
  EXPECT_EQ(d4seek(d4, "      1000"), e4index);
  EXPECT_EQ(code4errorCode(c4, 0), e4index);
  ASSERT_EQ(d4reindex(d4), 0);
  EXPECT_EQ(d4seek(d4, "      1000"), 0);
  EXPECT_EQ(Check(), "");
  // Tag order, forwards and backwards, agrees with the record values.
  std::vector<long> order = Order("ID_CLAIM");
  ASSERT_EQ(static_cast<long>(order.size()), d4recCount(d4));
  long prev = -1;
  for (long r : order) {
    ASSERT_EQ(d4go(d4, r), 0);
    long v = f4int(d4field(d4, "ID_CLAIM"));
    EXPECT_LE(prev, v);
    prev = v;
  }
  std::vector<long> back;
  for (int rc = d4bottom(d4); rc == 0; rc = d4skip(d4, -1)) back.push_back(d4recNoLow(d4));
  std::reverse(back.begin(), back.end());
  EXPECT_EQ(back, order);
  EXPECT_EQ(d4close(d4), 0);
}

// Appends left out of the tags (deferral 2): seeks go on finding the records
// that were there, and only those; a write of one of them that changes an
// entry takes the appended records in first, so the tags answer for every
// record; tag order refuses while any appended record is left out;
// d4indexAppends and d4reindex take every record in.
TEST_F(EngineIndex, AppendsLeftOutLetSeeksFindTheRecordsThatWereThere) {
  MakeIndex();
  Open();
  for (long c = 1; c <= 50; ++c) Add(c, "FACC", ("OLD" + std::to_string(c)).c_str());
  ASSERT_EQ(d4tagSelectP(d4, d4tag(d4, "BY_TYPE")), 0);
  ASSERT_EQ(d4deferIndexMaintenance(d4, 2), 0);
  for (long c = 1; c <= 50; ++c) Add(c, "MSCL", ("NEW" + std::to_string(c)).c_str());
  Add(3, "MSCL", "OLD3");  // the key record 3 holds in the unique tag
  EXPECT_EQ(d4seek(d4, "        17FACC"), 0);
  EXPECT_EQ(d4recNoLow(d4), 17);
  EXPECT_EQ(d4seekNext(d4, "        17"), 2) << "the next key is another claim's";
  EXPECT_NE(d4seek(d4, "        17MSCL"), 0) << "an appended record is not in the tags";
  EXPECT_EQ(d4top(d4), e4index) << "tag order refuses";
  EXPECT_EQ(code4errorCode(c4, 0), e4index);
  // An old record written, its entries as they were (UPPER(ID_ID) is the
  // same): the tags answer on and take nothing in.
  ASSERT_EQ(d4go(d4, 5), 0);
  f4assign(d4field(d4, "ID_ID"), "old5");
  ASSERT_EQ(d4writeLow(d4, 5, 0, 1), 0);
  EXPECT_EQ(d4seek(d4, "         5FACC"), 0);
  EXPECT_EQ(d4recNoLow(d4), 5);
  EXPECT_NE(d4seek(d4, "        17MSCL"), 0);
  // One whose entries change, also its unique key, which an appended
  // record holds too: the appended records go in first, then the change.
  ASSERT_EQ(d4go(d4, 3), 0);
  f4assign(d4field(d4, "ID_TYPE"), "REFC");
  f4assign(d4field(d4, "ID_ID"), "GONE3");
  ASSERT_EQ(d4writeLow(d4, 3, 0, 1), 0);
  EXPECT_EQ(d4seek(d4, "         3REFC"), 0);
  EXPECT_EQ(d4recNoLow(d4), 3);
  EXPECT_EQ(d4seek(d4, "        17MSCL"), 0);
  EXPECT_EQ(d4recNoLow(d4), 67);
  ASSERT_EQ(d4tagSelectP(d4, d4tag(d4, "ID_ID")), 0);
  EXPECT_EQ(d4seek(d4, "OLD3        "), 0);
  EXPECT_EQ(d4recNoLow(d4), 101) << "the unique key's next holder";
  EXPECT_EQ(Check(), "");
  EXPECT_EQ(d4top(d4), 0) << "every record is in the tags";
  // Appended since: left out again until d4indexAppends.
  ASSERT_EQ(d4tagSelectP(d4, d4tag(d4, "BY_TYPE")), 0);
  Add(99, "MSCL", "LATE");
  EXPECT_NE(d4seek(d4, "        99MSCL"), 0);
  ASSERT_EQ(d4indexAppends(d4), 0);
  EXPECT_EQ(d4seek(d4, "        99MSCL"), 0);
  EXPECT_EQ(d4recNoLow(d4), 102);
  EXPECT_EQ(Check(), "");
  ASSERT_EQ(d4indexAppends(d4), 0) << "nothing left to take in";
  Add(98, "MSCL", "LATER");
  ASSERT_EQ(d4reindex(d4), 0);
  EXPECT_EQ(d4seek(d4, "        98MSCL"), 0);
  EXPECT_EQ(d4seek(d4, "         3REFC"), 0);
  EXPECT_EQ(Check(), "");
  EXPECT_EQ(d4close(d4), 0);
}

// With every change left out (deferral 1) the tags answer for nothing, and
// d4indexAppends rebuilds them.
TEST_F(EngineIndex, TakingAppendsInAfterEveryChangeLeftOutRebuilds) {
  MakeIndex();
  Open();
  ASSERT_EQ(d4tagSelectP(d4, d4tag(d4, "BY_TYPE")), 0);
  ASSERT_EQ(d4deferIndexMaintenance(d4, 1), 0);
  for (long c = 1; c <= 20; ++c) Add(c, "FACC", ("ID" + std::to_string(c)).c_str());
  EXPECT_EQ(d4seek(d4, "         7FACC"), e4index);
  EXPECT_EQ(code4errorCode(c4, 0), e4index);
  ASSERT_EQ(d4indexAppends(d4), 0);
  EXPECT_EQ(d4seek(d4, "         7FACC"), 0);
  EXPECT_EQ(d4recNoLow(d4), 7);
  EXPECT_EQ(Check(), "");
  EXPECT_EQ(d4close(d4), 0);
}

// A seek makes the found record current before reading it: whatever uses
// the record after a seek must see that record, never the one that was
// current before (record 1 here, whose bytes the buffer still holds).
TEST_F(EngineIndex, EveryUseAfterASeekSeesTheRecordFound) {
  MakeIndex();
  Open();
  Add(471, "MSCP", "A", "20260101");
  Add(1471, "MSCP", "B", "20260202");
  Add(471, "ATTC", "C", "20260303");
  Add(472, "FACC", "E", "20260404");
  ASSERT_EQ(d4go(d4, 1), 0);
  ASSERT_EQ(d4delete(d4), 0);  // so that its mark differs from record 2's
  ASSERT_EQ(d4close(d4), 0);
  const std::vector<uint8_t> before = env.Bytes(kTable), index = env.Bytes(kIndex);
  const size_t record2 = 32 + 4 * 32 + 1 + 35;  // header, record 1
  const char* kCopy = "C:\\DATA\\COPY.dbf";
  ASSERT_OK(xbase::CreateTable(env, kCopy, {{"ID_ID", 'C', 12, 0}, {"CLAIM", 'N', 12, 0}}));
  DATA4* other = d4open(c4, kCopy);
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(d4appendBlank(other), 0);
  f4assign(d4field(other, "ID_ID"), "Z");
  FIELD4* id = nullptr;  // of the table as opened for each case
  struct Case {
    const char* what;
    std::function<void()> use;
    std::function<std::vector<uint8_t>(std::vector<uint8_t>)> table;  // the .dbf expected after
  };
  auto same = [](std::vector<uint8_t> b) { return b; };
  const Case cases[] = {
      {"a write with nothing assigned", [&] { EXPECT_EQ(d4writeLow(d4, 2, 0, 0), 0); }, same},
      {"the delete mark",
       [&] {
         EXPECT_EQ(d4delete(d4), 0);
         EXPECT_EQ(d4writeLow(d4, 2, 0, 0), 0);
       },
       [&](std::vector<uint8_t> b) {
         b[record2] = '*';
         return b;
       }},
      {"the delete mark read", [&] { EXPECT_EQ(d4deleted(d4), 0); }, same},
      {"a skip in another tag's order",
       [&] {
         ASSERT_EQ(d4tagSelectP(d4, d4tag(d4, "ID_ID")), 0);  // descending
         EXPECT_EQ(d4skip(d4, 1), 0);
         EXPECT_EQ(d4recNoLow(d4), 1);
       },
       same},
      {"copies of its fields, same layout and converted",
       [&] {
         f4assignField(d4field(other, "ID_ID"), id);
         f4assignField(d4field(other, "CLAIM"), d4field(d4, "ID_CLAIM"));
         EXPECT_STREQ(f4str(d4field(other, "ID_ID")), "B           ");
         EXPECT_EQ(f4int(d4field(other, "CLAIM")), 1471);
       },
       same},
      {"a field copied into it",
       [&] {
         f4assignField(id, d4field(other, "ID_ID"));
         EXPECT_EQ(d4writeLow(d4, 2, 0, 0), 0);
       },
       [&](std::vector<uint8_t> b) {
         std::memcpy(b.data() + record2 + 1 + 10 + 4, "Z           ", 12);
         return b;
       }},
      {"a seek past the end",
       [&] {
         EXPECT_EQ(d4seek(d4, "9999999999"), r4eof);
         EXPECT_STREQ(f4str(id), "            ");
       },
       same},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    env.Bytes(kTable) = before;
    env.Bytes(kIndex) = index;
    Open();
    f4assign(d4field(other, "ID_ID"), "Z");
    id = d4field(d4, "ID_ID");
    ASSERT_EQ(d4go(d4, 1), 0);
    ASSERT_EQ(d4tagSelectP(d4, d4tag(d4, "BY_TYPE")), 0);
    ASSERT_EQ(d4seek(d4, "      1471MSCP"), 0);
    ASSERT_EQ(d4recNoLow(d4), 2);
    c.use();
    EXPECT_EQ(error4code(c4), 0) << code4lastErrorMessage(c4);
    ASSERT_EQ(d4close(d4), 0);
    EXPECT_EQ(env.Bytes(kTable), c.table(before));
  }
  EXPECT_EQ(d4close(other), 0);
}

// A read-only index opens for seeking; a change that would have to write it
// fails with an error rather than going unindexed.
TEST_F(EngineIndex, ReadOnlyIndexServesSeeksAndRefusesChanges) {
  MakeIndex();
  Open();
  Add(471, "MSCP", "A1");
  ASSERT_EQ(d4close(d4), 0);
  ASSERT_OK(env.SetAttributes(kIndex, platform::kAttrReadOnly));
  Open();
  ASSERT_EQ(d4tagSelectP(d4, d4tag(d4, "BY_TYPE")), 0);
  EXPECT_EQ(d4seek(d4, "       471MSCP"), 0);
  EXPECT_LT(d4appendBlank(d4), 0);
  code4errorCode(c4, 0);
  d4close(d4);
  code4errorCode(c4, 0);
}

TEST_F(EngineIndex, DamagedPagesAreRebuiltByReindex) {
  MakeIndex();
  Open();
  for (int i = 0; i < 400; ++i) Add(i, "MSCP", "X");
  ASSERT_EQ(i4close(i4), 0);
  // Point the first tag's root outside the file.
  std::vector<uint8_t>& mdx = env.Bytes(kIndex);
  uint32_t header_page = mdx[544] | (mdx[545] << 8);
  mdx[header_page * 512 + 2] = 0x7F;
  i4 = i4open(d4, kIndex);
  ASSERT_NE(i4, nullptr) << code4lastErrorMessage(c4);
  ASSERT_EQ(d4tagSelectP(d4, d4tag(d4, "ID_CLAIM")), 0);
  EXPECT_EQ(d4top(d4), e4index);
  EXPECT_NE(std::string(code4lastErrorMessage(c4)).find("outside the file"), std::string::npos);
  code4errorCode(c4, 0);
  ASSERT_EQ(d4reindex(d4), 0);
  EXPECT_EQ(d4top(d4), 0);
  EXPECT_EQ(Check(), "");
  // An index whose expression names a field the table lacks cannot be opened.
  ASSERT_EQ(i4close(i4), 0);
  std::vector<uint8_t>& m2 = env.Bytes(kIndex);
  m2[header_page * 512 + 24] = 'Q';
  EXPECT_EQ(i4open(d4, kIndex), nullptr);
  EXPECT_EQ(code4errorCode(c4, 0), e4index);
  EXPECT_NE(std::string(code4lastErrorMessage(c4)).find("QD_CLAIM"), std::string::npos);
  EXPECT_EQ(d4close(d4), 0);
}

// From a record the tag leaves out (here: deleted, outside the filter)
// whose key sorts after every entry, a step back lands on the last entry,
// and a step forward is the end.
TEST_F(EngineIndex, SkipFromARecordOutsideTheTagAfterTheLastKey) {
  MakeIndex();
  Open();
  Add(1, "MSCP", "A", "20260101");
  Add(2, "MSCP", "B", "20260102");
  Add(3, "MSCP", "C", "20260103");
  Add(4, "MSCP", "D", "20270101");
  ASSERT_EQ(d4go(d4, 4), 0);
  ASSERT_EQ(d4delete(d4), 0);
  ASSERT_EQ(d4writeLow(d4, 4, 0, 1), 0);
  ASSERT_EQ(d4tagSelectP(d4, d4tag(d4, "ID_DATE")), 0);
  ASSERT_EQ(d4go(d4, 4), 0);
  EXPECT_EQ(d4skip(d4, -1), 0);
  EXPECT_EQ(d4recNoLow(d4), 3);
  ASSERT_EQ(d4go(d4, 4), 0);
  EXPECT_EQ(d4skip(d4, 1), r4eof);
  EXPECT_EQ(Check(), "");
  EXPECT_EQ(d4close(d4), 0);
}

}  // namespace
}  // namespace morv::engine
