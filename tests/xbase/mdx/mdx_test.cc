// The .mdx index on its own: building, walking, seeking, keeping tags in
// step with record changes (checked after every kind of change), rebuilds
// with spilled sort runs, damaged files, and the dBASE-made sample file.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "compat_skip.h"
#include "index_support.h"
#include "platform/coding.h"
#include "platform/fault_env.h"
#include "status_matchers.h"
#include "support/mem_env.h"
#include "xbase/expr/expr.h"
#include "xbase/mdx/keys.h"
#include "xbase/mdx/mdx_format.h"

namespace morv::xbase::mdx {
namespace {

using morv::indextest::Entries;
using morv::testing::MemEnv;
using Bytes = std::vector<uint8_t>;
using morv::indextest::MemTable;
using morv::indextest::Problems;
using morv::indextest::Walk;

MemTable ClaimTable() {
  return MemTable({{"C_CLAIM", 'N', 10, 0},
                   {"C_TYPE", 'C', 4, 0},
                   {"C_NAME", 'C', 12, 0},
                   {"C_AMT", 'N', 9, 2},
                   {"C_DATE", 'D', 8, 0},
                   {"C_FLAG", 'L', 1, 0}},
                  "BSRECID");
}

std::vector<std::string> RandomRow(std::mt19937& rng) {
  static const char* types[] = {"MSCP", "ATTC", "FACC", "REFL"};
  std::string name;
  for (int i = 0; i < 1 + static_cast<int>(rng() % 8); ++i)
    name += static_cast<char>('A' + rng() % 6);
  char date[16];
  std::snprintf(date, sizeof date, "%04u%02u%02u", 1990 + static_cast<unsigned>(rng() % 40),
                1 + static_cast<unsigned>(rng() % 12), 1 + static_cast<unsigned>(rng() % 28));
  std::string amt = std::to_string(static_cast<int>(rng() % 20000) - 10000);
  amt.insert(amt.size() - std::min<size_t>(2, amt.size() - (amt[0] == '-' ? 1 : 0)), ".");
  return {std::to_string(rng() % 500), types[rng() % 4],          name, amt,
          rng() % 10 == 0 ? "" : date, rng() % 3 == 0 ? "T" : "F"};
}

std::vector<TagSpec> ClaimTags() {
  return {
      {"BY_TYPE", "STR(C_CLAIM,10)+C_TYPE", "", false, false},
      {"C_CLAIM", "C_CLAIM", "", false, false},
      {"C_AMT", "C_AMT", ".NOT. DELETED()", false, false},
      {"C_DATE", "C_DATE", "", false, false},
      {"NAME_D", "UPPER(C_NAME)", "", false, true},
      {"NAME_U", "C_NAME", "C_FLAG", true, false},
      // 100-byte keys, 9 to a leaf: a few thousand records make four levels.
      {"WIDE", "C_NAME+STR(C_CLAIM,10)+SPACE(78)", "", false, false},
  };
}

// The entries a tag should hold, in tag order (equal keys by record number).
Entries Expected(Tag& tag, MemTable& t) {
  std::vector<std::pair<std::string, uint32_t>> e;
  std::string key;
  for (uint32_t r = 1; r <= t.record_count(); ++r) {
    RecordView v = t.View(r);
    if (!tag.Passes(v)) continue;
    tag.MakeKey(v, &key);
    e.emplace_back(key, r);
  }
  std::stable_sort(e.begin(), e.end(), [&](const auto& a, const auto& b) {
    return tag.Compare(reinterpret_cast<const uint8_t*>(a.first.data()),
                       reinterpret_cast<const uint8_t*>(b.first.data())) < 0;
  });
  if (tag.unique()) {
    Entries u;
    for (auto& x : e)
      if (u.empty() || u.back().first != x.first) {
        u.push_back(x);
      }
    return u;
  }
  return e;
}

// Entries compared as (key, record) sets per run of equal keys: the order
// among equal keys is not part of the contract.
void ExpectSameOrder(Entries got, Entries want, const std::string& tag) {
  ASSERT_EQ(got.size(), want.size()) << tag;
  for (size_t i = 0; i < got.size(); ++i)
    ASSERT_EQ(got[i].first, want[i].first) << tag << " entry " << i;
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want) << tag;
}

class MdxTest : public ::testing::Test {
 protected:
  void Build(size_t rows, const BuildOptions& options = BuildOptions()) {
    std::mt19937 rng(42);
    for (size_t i = 0; i < rows; ++i) table_.Append(RandomRow(rng), i % 17 == 3);
    ASSERT_OK(MdxFile::Create(env_, "BSRECID.mdx", "BSRECID", ClaimTags(), table_, options));
    Reopen();
  }
  void Reopen() {
    if (mdx_) {
      ASSERT_OK(mdx_->Close());
    }
    mdx_.reset();
    Status s = MdxFile::Open(env_, "BSRECID.mdx", table_.schema(), true, &mdx_);
    ASSERT_OK(s) << s.ToString();
    mdx_->set_record_source(&table_);
  }
  void ExpectAllTagsRight() {
    for (int i = 0; i < mdx_->tag_count(); ++i) {
      Tag& t = mdx_->tag(i);
      ExpectSameOrder(Walk(*mdx_, t), Expected(t, table_), t.name());
    }
    EXPECT_EQ(Problems(*mdx_, table_), "");
  }

  // Gives record recno the values (as the table would write it) and tells
  // the index.
  Status Change(uint32_t recno, const std::vector<std::string>& values) {
    std::string was = table_.rows[recno - 1];
    table_.rows[recno - 1] = table_.Make(values);
    RecordView v{&table_.schema(), reinterpret_cast<const uint8_t*>(was.data()), recno};
    return mdx_->OnChange(v, table_.View(recno));
  }
  Status Add(const std::vector<std::string>& values) {
    table_.Append(values);
    return mdx_->OnAppend(table_.View(table_.record_count()));
  }
  // The record whose entry holds the name's key in tag t; 0 for none.
  uint32_t Holder(Tag& t, const std::string& name) {
    std::string key = name;
    key.resize(t.key_length(), ' ');
    for (auto& [k, recno] : Walk(*mdx_, t))
      if (k == key) return recno;
    return 0;
  }

  MemEnv mem_;
  platform::FaultEnv env_{mem_};  // unarmed unless a test arms it
  MemTable table_ = ClaimTable();
  std::unique_ptr<MdxFile> mdx_;
};

TEST_F(MdxTest, BuiltTagsWalkInKeyOrder) {
  Build(3000);  // several levels for every tag
  ExpectAllTagsRight();
  int levels = 0;
  Cursor probe;
  ASSERT_OK(mdx_->First(*mdx_->FindTag("WIDE"), &probe));
  levels = probe.depth();
  EXPECT_GE(levels, 4);
  Tag* t = mdx_->FindTag("by_type");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->key_type(), 'C');
  EXPECT_EQ(t->key_length(), 14u);
  EXPECT_EQ(mdx_->FindTag("C_DATE")->key_length(), 8u);
  EXPECT_EQ(mdx_->FindTag("C_AMT")->for_expression(), ".NOT. DELETED()");
  EXPECT_TRUE(mdx_->FindTag("NAME_D")->descending());
  EXPECT_TRUE(mdx_->FindTag("NAME_U")->unique());
  // Backwards walk is the mirror image.
  Entries fwd = Walk(*mdx_, *t), back;
  Cursor c;
  ASSERT_OK(mdx_->Last(*t, &c));
  while (c.valid()) {
    back.emplace_back(c.key(), c.recno());
    ASSERT_OK(mdx_->Prev(*t, &c));
  }
  std::reverse(back.begin(), back.end());
  EXPECT_EQ(fwd, back);
}

// Keys of C fields and STR() of whole-number fields joined by "+" are made
// from the record without evaluating the expression: they must be the
// evaluated text all the same, whatever the number field holds.
TEST(TagKeys, FieldJoinsGiveTheEvaluatedText) {
  MemTable t = ClaimTable();
  std::mt19937 rng(7);
  for (int i = 0; i < 50; ++i) t.Append(RandomRow(rng));
  t.Append({"", "", "", "", "", ""});
  // The claim number as other writers leave it: left-aligned, zero-filled,
  // signed, fractional, with junk, wider than STR(...,3), past 15 digits.
  const char* claims[] = {"12        ", "0000000471", "      -471",  "        -0",
                          "      12.5", "    1 2   ", "  12\0     ", "     99999",
                          "9999999999", "         -", "  +4711   ",  "0123456789"};
  for (const char* raw : claims) {
    uint32_t r = t.Append(RandomRow(rng));
    t.rows[r - 1].replace(t.schema().fields[0].offset, 10, std::string(raw, 10));
  }
  MemTable wide({{"N", 'N', 20, 0}, {"T", 'C', 2, 0}});
  for (const char* raw : {"12345678901234567890", "    123456789012345", "   1234567890123456"})
    wide.Append({raw, "AB"});
  auto same_as_evaluated = [](const MemTable& table, std::vector<const char*> exprs) {
    for (const char* text : exprs) {
      SCOPED_TRACE(text);
      Tag tag;
      ASSERT_OK(CompileTag({"T", text, "", false, false}, table.schema(), &tag));
      std::unique_ptr<expr::Expression> e;
      ASSERT_OK(expr::Expression::Compile(text, table.schema(), &e));
      std::string key;
      for (uint32_t r = 1; r <= table.record_count(); ++r) {
        RecordView v = table.View(r);
        tag.MakeKey(v, &key);
        std::string want = e->Evaluate(v).text;
        want.resize(tag.key_length(), ' ');
        EXPECT_EQ(key, want) << "record " << r;
      }
    }
  };
  same_as_evaluated(
      t, {"C_TYPE", "C_NAME+C_TYPE", "C_TYPE+C_NAME+C_TYPE", "C_TYPE+(C_NAME+C_TYPE)",
          "C_NAME-C_TYPE", "UPPER(C_NAME)+C_TYPE", "C_TYPE+STR(C_CLAIM,10)", "C_TYPE+'X'",
          "STR(C_CLAIM,10)+C_TYPE", "STR(C_CLAIM)", "STR(C_CLAIM,3)+C_NAME",
          "STR(C_CLAIM,12,0)+STR(C_CLAIM,4)", "STR(C_AMT,9)+C_TYPE", "STR(C_CLAIM,10,1)"});
  same_as_evaluated(wide, {"STR(N,20)+T", "STR(N,16)"});
}

TEST_F(MdxTest, SpilledSortRunsGiveTheSameFile) {
  Build(3000);
  Bytes in_memory = mem_.Bytes("BSRECID.mdx");
  BuildOptions small;
  small.memory_budget = 1;  // every run at the minimum size
  ASSERT_OK(mdx_->Rebuild(table_, small));
  EXPECT_EQ(mem_.Bytes("BSRECID.mdx"), in_memory);
  EXPECT_EQ(mem_.FileCount(), 1u);  // no run or temporary file left
  ExpectAllTagsRight();
}

TEST_F(MdxTest, SeeksFindTheFirstKeyNotBefore) {
  table_.Append({"471", "MSCP", "A"});
  table_.Append({"1471", "MSCP", "B"});
  table_.Append({"471", "ATTC", "C"});
  table_.Append({"471", "MSCP", "D"});
  table_.Append({"472", "ATTC", "E"});
  ASSERT_OK(MdxFile::Create(env_, "BSRECID.mdx", "", ClaimTags(), table_));
  Reopen();
  Tag& t = *mdx_->FindTag("BY_TYPE");
  auto seek = [&](const std::string& text, bool* exact) {
    std::string key;
    bool partial;
    EXPECT_OK(t.SeekKey(text, &key, &partial));
    Cursor c;
    EXPECT_OK(mdx_->Seek(t, key, partial, &c));
    *exact = c.valid() && c.key().compare(0, key.size(), key) == 0;
    return c.valid() ? c.recno() : 0u;
  };
  bool exact;
  EXPECT_EQ(seek("       471MSCP", &exact), 1u);  // first of two rows of claim 471, type MSCP
  EXPECT_TRUE(exact);
  EXPECT_EQ(seek("       471", &exact), 3u);  // partial: claim 471, first type
  EXPECT_TRUE(exact);
  EXPECT_EQ(seek("       471Z", &exact), 5u);  // positioned on a later key
  EXPECT_FALSE(exact);
  EXPECT_EQ(seek("      1471", &exact), 2u);  // never a claim that only ends in 471
  EXPECT_TRUE(exact);
  EXPECT_EQ(seek("       473", &exact), 2u);  // "      1471" sorts after "       473"
  EXPECT_FALSE(exact);
  EXPECT_EQ(seek("9999999999", &exact), 0u);  // end of file
  // On a descending tag a partial key finds the first (highest) key that
  // begins with it, and "later" means lower.
  Tag& d = *mdx_->FindTag("NAME_D");
  auto seek_d = [&](const std::string& text, bool* found) {
    std::string key;
    bool partial;
    EXPECT_OK(d.SeekKey(text, &key, &partial));
    Cursor c;
    EXPECT_OK(mdx_->Seek(d, key, partial, &c));
    *found = c.valid() && c.key().compare(0, key.size(), key) == 0;
    return c.valid() ? c.recno() : 0u;
  };
  EXPECT_EQ(seek_d("D", &exact), 4u);
  EXPECT_TRUE(exact);
  EXPECT_EQ(seek_d("BB", &exact), 2u);  // "B" is the next lower key
  EXPECT_FALSE(exact);
  EXPECT_EQ(seek_d("0", &exact), 0u);
  // Numeric and date tags read the text as their key type.
  Tag& n = *mdx_->FindTag("C_CLAIM");
  std::string key;
  bool partial;
  ASSERT_OK(n.SeekKey("472", &key, &partial));
  Cursor c;
  ASSERT_OK(mdx_->Seek(n, key, false, &c));
  EXPECT_EQ(c.recno(), 5u);
  ASSERT_OK(n.SeekKey("471.5", &key, &partial));
  ASSERT_OK(mdx_->Seek(n, key, false, &c));
  EXPECT_EQ(c.recno(), 5u);
  EXPECT_FALSE(mdx_->FindTag("C_DATE")->SeekKey("12/22/26", &key, &partial).ok());
}

TEST_F(MdxTest, EveryKindOfChangeKeepsTagsRight) {
  Build(0);
  std::mt19937 rng(9);
  auto append = [&](bool deleted) {
    table_.Append(RandomRow(rng), deleted);
    ASSERT_OK(mdx_->OnAppend(table_.View(table_.record_count())));
  };
  auto change = [&](uint32_t r, const std::string& after) {
    std::string before = table_.rows[r - 1];
    table_.rows[r - 1] = after;
    RecordView b{&table_.schema(), reinterpret_cast<const uint8_t*>(before.data()), r};
    Status s = mdx_->OnChange(b, table_.View(r));
    ASSERT_OK(s) << s.ToString();
  };
  // Appends, in an order that splits leaves and branches many times.
  for (int i = 0; i < 2500; ++i) append(i % 11 == 0);
  ExpectAllTagsRight();
  // Field changes (keys move, filters flip), delete marks and recalls.
  for (int i = 0; i < 1500; ++i) {
    uint32_t r = 1 + static_cast<uint32_t>(rng() % table_.record_count());
    std::string after;
    switch (i % 3) {
      case 0:
        after = table_.Make(RandomRow(rng));
        break;
      case 1:
        after = table_.rows[r - 1];
        after[0] = after[0] == '*' ? ' ' : '*';
        break;
      default:
        after = table_.rows[r - 1];
        after[table_.schema().fields[5].offset] = 'T';
        break;
    }
    change(r, after);
    if (i % 500 == 0) ExpectAllTagsRight();
  }
  ExpectAllTagsRight();
  // Nearly everything out of the filtered tags and back: leaves empty, are
  // freed and reused, the root shrinks and grows again.
  for (uint32_t r = 1; r <= table_.record_count(); ++r) {
    std::string after = table_.rows[r - 1];
    after[0] = '*';
    after[table_.schema().fields[5].offset] = 'F';
    change(r, after);
  }
  ExpectAllTagsRight();
  for (uint32_t r = table_.record_count(); r >= 1; --r) {
    std::string after = table_.rows[r - 1];
    after[0] = ' ';
    change(r, after);
  }
  ExpectAllTagsRight();
  // A reopened file reads the same; a pack-style renumbering rebuilds.
  Reopen();
  ExpectAllTagsRight();
  table_.rows.erase(table_.rows.begin(), table_.rows.begin() + 100);
  ASSERT_OK(mdx_->OnRenumbered());
  ExpectAllTagsRight();
}

TEST_F(MdxTest, UniqueTagKeepsTheFirstRecordOfAKey) {
  Build(0);
  for (const char* name : {"SAME", "OTHER", "SAME", "SAME"}) {
    table_.Append({"1", "MSCP", name, "", "", "T"});
    ASSERT_OK(mdx_->OnAppend(table_.View(table_.record_count())));
  }
  Tag& u = *mdx_->FindTag("NAME_U");
  Entries e = Walk(*mdx_, u);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[1].second, 1u);  // "SAME" belongs to record 1
  // Record 1 leaves the key: record 3 takes its place.
  std::string before = table_.rows[0];
  table_.rows[0] = table_.Make({"1", "MSCP", "ZZZ", "", "", "T"});
  RecordView b{&table_.schema(), reinterpret_cast<const uint8_t*>(before.data()), 1};
  ASSERT_OK(mdx_->OnChange(b, table_.View(1)));
  e = Walk(*mdx_, u);
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[1].second, 3u);
  EXPECT_EQ(Problems(*mdx_, table_), "");
}

// When the holder of a unique key lets it go, the next record with that key
// must take it: after counts that found the tag short of records, records
// beyond the one found, keys lost to a collision, records leaving the
// filter. Each case: the names of the first records (all in the filter),
// then changes "record name" (a trailing "-" takes the record out of the
// filter), then the record that must hold a name at the end.
TEST_F(MdxTest, UniqueRefillsFindEveryHolder) {
  struct Step {
    uint32_t recno;  // 0: append
    const char* name;
    bool in = true;
  };
  struct Case {
    const char* what;
    std::vector<const char*> names;
    std::vector<Step> steps;
    const char* name;
    uint32_t holder;
  };
  const Case cases[] = {
      {"a count short of the records", {"A", "A", "B"}, {{3, "C"}, {1, "D"}}, "A", 2},
      {"records after the one found", {"A", "B", "A", "B"}, {{1, "C"}, {2, "D"}}, "B", 4},
      {"a key lost to a collision", {"A", "B", "C"}, {{2, "E"}, {3, "A"}, {1, "D"}}, "A", 3},
      {"a record out of the filter",
       {"A", "B"},
       {{2, "C"}, {1, "A", false}, {0, "C"}, {2, "D"}},
       "C",
       3},
      {"a blank append filled in", {"A"}, {{0, ""}, {2, "B"}, {0, ""}, {0, ""}, {3, "C"}}, "", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mem_.Clear();
    table_ = ClaimTable();
    mdx_.reset();
    Build(0);
    auto row = [](const char* name, bool in) {
      return std::vector<std::string>{"1", "MSCP", name, "", "", in ? "T" : "F"};
    };
    for (const char* name : c.names) ASSERT_OK(Add(row(name, true)));
    for (const Step& s : c.steps)
      ASSERT_OK((s.recno == 0 ? Add(row(s.name, s.in)) : Change(s.recno, row(s.name, s.in))));
    Tag& u = *mdx_->FindTag("NAME_U");
    EXPECT_EQ(Holder(u, c.name), c.holder);
    ExpectSameOrder(Walk(*mdx_, u), Expected(u, table_), "NAME_U");
  }
}

// After any run of appends and changes a unique tag holds exactly the
// lowest-numbered record of each key its filter (C_FLAG) admits. Random
// steps like a program's: blank appends whose key is filled in next, keys
// taken from another record (duplicates left outside), fresh keys for the
// records left outside (so the tag often holds every record again), records
// leaving and entering the filter; checked after each.
class UniqueTagRandom : public MdxTest, public ::testing::WithParamInterface<int> {};

TEST_P(UniqueTagRandom, StaysExactThroughRandomChanges) {
  Build(0);
  Tag& u = *mdx_->FindTag("NAME_U");
  std::mt19937 rng(static_cast<unsigned>(GetParam()));
  int fresh = 0;
  auto row = [&](const std::string& name, bool in) {
    return std::vector<std::string>{"1", "MSCP", name, "", "", in ? "T" : "F"};
  };
  auto name_of = [&](uint32_t r) {
    std::string n = table_.rows[r - 1].substr(table_.schema().fields[2].offset, 12);
    return n.substr(0, n.find_last_not_of(' ') + 1);
  };
  auto in_filter = [&](uint32_t r) {
    return table_.rows[r - 1][table_.schema().fields[5].offset] == 'T';
  };
  // Records that pass the filter but lost their key to a lower one.
  auto outside = [&] {
    std::vector<uint32_t> out;
    std::map<std::string, uint32_t> first;
    for (uint32_t r = 1; r <= table_.record_count(); ++r)
      if (in_filter(r) && !first.emplace(name_of(r), r).second) out.push_back(r);
    return out;
  };
  for (int step = 0; step < 1200; ++step) {
    SCOPED_TRACE(step);
    const uint32_t n = table_.record_count();
    uint32_t r = n == 0 ? 0 : 1 + static_cast<uint32_t>(rng() % n);
    const uint32_t pick = n < 3 ? 0 : static_cast<uint32_t>(rng() % 20);
    if (pick < 8) {  // a blank record, its key filled in afterwards
      ASSERT_OK(Add(row("", true)));
      ASSERT_OK(Change(n + 1, row("N" + std::to_string(++fresh), true)));
    } else if (pick < 11) {  // the key of another record
      ASSERT_OK(Change(r, row(name_of(1 + static_cast<uint32_t>(rng() % n)), in_filter(r))));
    } else if (pick < 17) {  // a fresh key, mostly for a record left outside
      std::vector<uint32_t> out = outside();
      if (!out.empty() && rng() % 4 != 0) r = out[rng() % out.size()];
      ASSERT_OK(Change(r, row("N" + std::to_string(++fresh), in_filter(r))));
    } else {  // out of the filter, or back in
      ASSERT_OK(Change(r, row(name_of(r), !in_filter(r))));
    }
    ExpectSameOrder(Walk(*mdx_, u), Expected(u, table_), "NAME_U");
    if (HasFatalFailure()) return;
  }
  EXPECT_EQ(Problems(*mdx_, table_), "");
}

INSTANTIATE_TEST_SUITE_P(Seeds, UniqueTagRandom, ::testing::Range(1, 9));

// Codes that fill the whole key and differ only in their last byte: every
// byte of the key tells two keys apart, when the tag is built and when it
// is kept up. After the build and after each append and change (moving a
// record to or from a duplicate) the tag holds the lowest record number of
// every distinct code, and the checker finds nothing.
TEST_F(MdxTest, UniqueKeysThatDifferOnlyInTheirLastByte) {
  table_ = MemTable({{"CODE", 'C', 4, 0}}, "CODES");
  for (const char* code : {"ABCD", "ABCE", "ABCD", "ABCF", "ABCE", "ABCG", "ABCC"})
    table_.Append({code});
  ASSERT_OK(
      MdxFile::Create(env_, "BSRECID.mdx", "CODES", {{"CODE", "CODE", "", true, false}}, table_));
  Reopen();
  Tag& u = *mdx_->FindTag("CODE");
  auto expect_lowest_per_code = [&](const std::string& after) {
    std::map<std::string, uint32_t> lowest;
    for (uint32_t r = 1; r <= table_.record_count(); ++r)
      lowest.emplace(table_.rows[r - 1].substr(1, 4), r);
    EXPECT_EQ(Walk(*mdx_, u), Entries(lowest.begin(), lowest.end())) << after;
    EXPECT_EQ(Problems(*mdx_, table_), "") << after;
  };
  expect_lowest_per_code("the build");
  if (HasFailure()) return;
  const struct {
    uint32_t recno;  // 0: append
    const char* code;
  } steps[] = {
      {0, "ABCH"},  // a new code
      {0, "ABCD"},  // a duplicate of record 1
      {1, "ABCI"},  // ABCD passes to record 3
      {3, "ABCE"},  // ABCD passes to record 9, ABCE stays with 2
      {2, "ABCD"},  // ABCD comes back to 2, ABCE passes to 3
      {6, "ABCF"},  // ABCG goes, ABCF stays with 4
      {4, "ABCG"},  // ABCF passes to 6, ABCG comes back with 4
      {7, "ABCB"},  // ABCC goes, to a code one below it
  };
  for (const auto& s : steps) {
    ASSERT_OK(s.recno == 0 ? Add({s.code}) : Change(s.recno, {s.code}));
    expect_lowest_per_code(std::string(s.recno == 0 ? "appending " : "changing to ") + s.code);
    if (HasFailure()) return;
  }
}

// A change that fails half-way leaves the tags unsure of what they hold,
// and a rebuild that fails too leaves them as unsure: later refills must
// look at the records again, so that the holder of a key is found once
// changes go through (here "B" of record 1, whatever write of its change
// failed).
TEST_F(MdxTest, AfterAFailedChangeUniqueRefillsLookAgain) {
  auto named = [](const char* name) {
    return std::vector<std::string>{"1", "MSCP", name, "", "", "T"};
  };
  for (bool failed_rebuild : {false, true}) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::to_string(n) + (failed_rebuild ? ", then a failed rebuild" : ""));
      mem_.Clear();
      table_ = ClaimTable();
      mdx_.reset();
      Build(0);
      for (const char* name : {"A", "D", "X"}) ASSERT_OK(Add(named(name)));
      ASSERT_OK(Change(3, named("Y")));  // the tag now holds every record's key
      env_.FailNth(n, platform::kFaultWrite);
      const bool failed = !Change(1, named("B")).ok();
      if (failed && failed_rebuild) {
        env_.FailNth(1, platform::kFaultWrite);
        EXPECT_FALSE(mdx_->Rebuild(table_).ok());
      }
      env_.Disarm();
      ASSERT_OK(Change(2, named("B")));
      ASSERT_OK(Change(2, named("E")));
      EXPECT_EQ(Holder(*mdx_->FindTag("NAME_U"), "B"), 1u);
      if (!failed) break;
      ASSERT_LT(n, 100);
    }
  }
}

TEST_F(MdxTest, CheckerReportsWhatIsWrong) {
  Build(600);
  ASSERT_EQ(Problems(*mdx_, table_), "");
  // A record the index does not know about.
  table_.Append({"7", "MSCP", "NEW"});
  std::string p = Problems(*mdx_, table_);
  EXPECT_NE(p.find("record 601 has no entry"), std::string::npos) << p;
  table_.rows.pop_back();
  // A record whose key changed behind the index's back.
  table_.rows[4][table_.schema().fields[2].offset] = '#';
  p = Problems(*mdx_, table_);
  EXPECT_NE(p.find("tag NAME_D"), std::string::npos) << p;
}

// Flips bytes of a built file and expects an error or a correct answer,
// never a crash, a hang or a wrong walk; Rebuild repairs what has readable
// definitions.
TEST_F(MdxTest, DamagedFilesGiveErrors) {
  Build(2000);
  Bytes good = mem_.Bytes("BSRECID.mdx");
  ASSERT_OK(mdx_->Close());
  mdx_.reset();
  Tag* probe = nullptr;
  {
    std::unique_ptr<MdxFile> m;
    ASSERT_OK(MdxFile::Open(env_, "BSRECID.mdx", table_.schema(), false, &m));
    probe = m->FindTag("BY_TYPE");
    ASSERT_NE(probe, nullptr);
  }
  uint32_t header_page = DecodeFixed32(good.data() + kTagTableOffset);
  uint32_t root = DecodeFixed32(good.data() + header_page * kPageSize);
  const struct {
    const char* what;
    size_t offset;
    uint32_t value;
    int width;
    bool definitions_readable;
  } cases[] = {
      {"root pointer outside the file", header_page * kPageSize, 0x00FFFFFF, 4, true},
      {"root pointer at the header", header_page * kPageSize, 1, 4, true},
      {"root pointing at its own tag header", header_page * kPageSize, header_page, 4, true},
      {"key count too large", root * kPageSize, 5000, 4, true},
      {"branch child pointing at the root", root * kPageSize + kNodeItems, root, 4, true},
      {"key length not fitting a block", header_page * kPageSize + 18, 1100, 2, false},
      {"expression naming a missing field", header_page * kPageSize + 24, 'X', 1, false},
      {"tag header outside the file", kTagTableOffset, 90000, 4, false},
      {"tag count above 47", 28, 200, 2, false},
      {"wrong version", 0, 7, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bad = good;
    for (int i = 0; i < c.width; ++i) bad[c.offset + i] = static_cast<uint8_t>(c.value >> (8 * i));
    mem_.Bytes("BSRECID.mdx") = bad;
    std::unique_ptr<MdxFile> m;
    Status s = MdxFile::Open(env_, "BSRECID.mdx", table_.schema(), true, &m);
    if (!c.definitions_readable) {
      EXPECT_EQ(s.code(), Status::Code::kCorrupt) << s.ToString();
      continue;
    }
    ASSERT_OK(s) << s.ToString();
    m->set_record_source(&table_);
    Tag& t = *m->FindTag("BY_TYPE");
    Cursor cur;
    Status w = m->First(t, &cur);
    size_t steps = 0;
    while (w.ok() && cur.valid() && steps < 100000) {
      w = m->Next(t, &cur);
      ++steps;
    }
    EXPECT_EQ(w.code(), Status::Code::kCorrupt) << w.ToString();
    EXPECT_NE(Problems(*m, table_), "");
    ASSERT_OK(m->Rebuild(table_));
    EXPECT_EQ(Problems(*m, table_), "");
    ASSERT_OK(m->Close());
  }
  // A truncated file.
  Bytes cut(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  mem_.Bytes("BSRECID.mdx") = cut;
  std::unique_ptr<MdxFile> m;
  Status s = MdxFile::Open(env_, "BSRECID.mdx", table_.schema(), true, &m);
  if (s.ok()) {
    bool any_error = false;
    for (int i = 0; i < m->tag_count(); ++i) {
      Cursor c;
      Status w = m->First(m->tag(i), &c);
      while (w.ok() && c.valid()) w = m->Next(m->tag(i), &c);
      any_error = any_error || !w.ok();
    }
    EXPECT_TRUE(any_error);
  }
}

// A page count in the header far past the end of the file (a damaged
// header) must not make new blocks land out there: the file grows only by
// the blocks the inserts need.
TEST_F(MdxTest, PageCountPastTheEndDoesNotGrowTheFileFarOut) {
  Build(200);
  ASSERT_OK(mdx_->Close());
  mdx_.reset();
  Bytes& bytes = mem_.Bytes("BSRECID.mdx");
  const size_t size_before = bytes.size();
  for (int i = 0; i < 4; ++i) bytes[32 + i] = 0xF0;
  Reopen();
  std::mt19937 rng(7);
  for (int i = 0; i < 300; ++i) {
    table_.Append(RandomRow(rng));
    ASSERT_OK(mdx_->OnAppend(table_.View(table_.record_count())));
  }
  ASSERT_OK(mdx_->Close());
  mdx_.reset();
  EXPECT_LT(mem_.Bytes("BSRECID.mdx").size(), size_before * 4);
  Reopen();
  ExpectAllTagsRight();
}

TEST_F(MdxTest, FailedWriteLeavesTheOldIndex) {
  Build(500);
  Bytes before = mem_.Bytes("BSRECID.mdx");
  env_.set_fault_code(Status::Code::kNoSpace);
  for (int n = 1; n < 200; ++n) {
    env_.FailNth(n, platform::kFaultWrite);
    Status s = MdxFile::Create(env_, "BSRECID.mdx", "", ClaimTags(), table_);
    const bool fired = env_.faults_fired() > 0;
    env_.Disarm();
    if (!fired) {
      EXPECT_OK(s);
      break;
    }
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(mem_.Bytes("BSRECID.mdx"), before) << "write " << n;
    EXPECT_EQ(mem_.FileCount(), 1u) << "write " << n;
  }
  // Putting the new file in place may fail.
  env_.set_fault_code(Status::Code::kBusy);
  env_.FailNth(1, platform::kFaultRenameOver);
  EXPECT_FALSE(MdxFile::Create(env_, "BSRECID.mdx", "", ClaimTags(), table_).ok());
  env_.Disarm();
  EXPECT_EQ(mem_.Bytes("BSRECID.mdx"), before);
  EXPECT_EQ(mem_.FileCount(), 1u);
}

TEST(MdxSamples, DbaseMadeIndexReadsAndRebuildsInTheSameOrder) {
  MORV_REQUIRE_COMPAT_OR_SKIP(morv::indextest::SamplesPresent(),
                              "the sample tables are not at " << MORV_SAMPLES_DIR);
  MemEnv env;
  env.Put("TEST.MDX", morv::indextest::ReadSourceFile("idataconnect__jdbfdriver/TEST.MDX"));
  MemTable table = morv::indextest::TableFromDbf(
      morv::indextest::ReadSourceFile("idataconnect__jdbfdriver/TEST.DBF"), "TEST");
  std::unique_ptr<MdxFile> m;
  Status s = MdxFile::Open(env, "TEST.MDX", table.schema(), true, &m);
  ASSERT_OK(s) << s.ToString();
  ASSERT_EQ(m->tag_count(), 2);
  EXPECT_EQ(m->tag(0).name(), "TEST1");
  EXPECT_EQ(m->tag(0).key_type(), 'C');
  EXPECT_EQ(m->tag(0).key_length(), 50u);
  EXPECT_EQ(m->tag(1).key_type(), 'N');
  auto recnos = [&](Tag& t) {
    std::vector<uint32_t> r;
    for (auto& e : Walk(*m, t)) r.push_back(e.second);
    return r;
  };
  EXPECT_EQ(recnos(m->tag(0)), (std::vector<uint32_t>{3, 1, 2}));  // "0test3" "test1" "test2"
  EXPECT_EQ(recnos(m->tag(1)), (std::vector<uint32_t>{1, 3, 2}));  // 10 15 20
  EXPECT_EQ(Problems(*m, table), "");
  std::string key;
  bool partial;
  ASSERT_OK(m->tag(0).SeekKey("test", &key, &partial));
  Cursor c;
  ASSERT_OK(m->Seek(m->tag(0), key, partial, &c));
  EXPECT_EQ(c.recno(), 1u);
  ASSERT_OK(m->tag(1).SeekKey("15", &key, &partial));
  ASSERT_OK(m->Seek(m->tag(1), key, partial, &c));
  EXPECT_EQ(c.recno(), 3u);
  // Our rebuild: the same order and, for the bare N(10) field, dBASE's digit count.
  ASSERT_OK(m->Rebuild(table));
  EXPECT_EQ(recnos(m->tag(0)), (std::vector<uint32_t>{3, 1, 2}));
  EXPECT_EQ(recnos(m->tag(1)), (std::vector<uint32_t>{1, 3, 2}));
  EXPECT_EQ(Walk(*m, m->tag(1))[0].first.substr(0, 3), std::string("\x36\x29\x10", 3));
  EXPECT_EQ(Problems(*m, table), "");
}

TEST(MdxSamples, HeaderWithoutTags) {
  MORV_REQUIRE_COMPAT_OR_SKIP(morv::indextest::SamplesPresent(),
                              "the sample tables are not at " << MORV_SAMPLES_DIR);
  MemEnv env;
  env.Put("test.mdx", morv::indextest::ReadSourceFile("NewsRx__xBaseJ/test.mdx"));
  MemTable table = morv::indextest::TableFromDbf(
      morv::indextest::ReadSourceFile("NewsRx__xBaseJ/test.dbf"), "TEST");
  std::unique_ptr<MdxFile> m;
  Status s = MdxFile::Open(env, "test.mdx", table.schema(), false, &m);
  ASSERT_OK(s) << s.ToString();
  EXPECT_EQ(m->tag_count(), 0);
}

}  // namespace
}  // namespace morv::xbase::mdx
