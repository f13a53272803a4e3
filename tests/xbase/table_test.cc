// The .dbf/.dbt reader and writer below the engine operations: what damaged
// headers give (each case an error naming the cause, never a crash or a read
// outside the file), what other writers' variations are accepted, header
// bytes carried through a write, and what observers are told.
#include "xbase/table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "platform/coding.h"
#include "status_matchers.h"
#include "support/mem_env.h"
#include "xbase/create.h"
#include "xbase/field_value.h"

namespace morv::xbase {
namespace {

using morv::testing::MemEnv;

// A valid two-field table (C 4, N 3) with two records, built by hand.
std::vector<uint8_t> SmallTable() {
  std::vector<uint8_t> b(32 + 64 + 1, 0);
  b[0] = 0x03;
  b[1] = 126;
  b[2] = 1;
  b[3] = 2;
  EncodeFixed32(b.data() + 4, 2);
  EncodeFixed16(b.data() + 8, 97);
  EncodeFixed16(b.data() + 10, 8);
  b[29] = 0x57;
  std::memcpy(b.data() + 32, "NAME", 4);
  b[32 + 11] = 'C';
  b[32 + 16] = 4;
  std::memcpy(b.data() + 64, "QTY", 3);
  b[64 + 11] = 'N';
  b[64 + 16] = 3;
  b[96] = 0x0D;
  // Appended byte by byte: g++ 12 takes an insert of the literal here for an
  // out-of-bounds copy (-Warray-bounds).
  for (const char* p = " abcd 12*wxyz345"; *p != '\0'; ++p) b.push_back(static_cast<uint8_t>(*p));
  b.push_back(0x1A);
  return b;
}

Status OpenBytes(MemEnv& env, std::vector<uint8_t> bytes, std::unique_ptr<Table>* t) {
  env.Put("T.DBF", std::move(bytes));
  return Table::Open(env, "T.DBF", TableOptions{}, t);
}

TEST(TableOpen, DamagedHeadersAreErrorsNamingTheCause) {
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    Status::Code code;
    const char* message_part;
  } cases[] = {
      {"0-byte file", [](auto& b) { b.clear(); }, Status::Code::kCorrupt, "empty"},
      {"truncated header", [](auto& b) { b.resize(20); }, Status::Code::kCorrupt, "shorter"},
      {"header cut inside the descriptors", [](auto& b) { b.resize(70); }, Status::Code::kCorrupt,
       "beyond the end"},
      {"dBASE 7", [](auto& b) { b[0] = 0x8C; }, Status::Code::kUnsupported, "0x8C"},
      {"FoxPro", [](auto& b) { b[0] = 0x30; }, Status::Code::kUnsupported, "0x30"},
      {"encrypted", [](auto& b) { b[15] = 1; }, Status::Code::kUnsupported, "encrypted"},
      {"header length past the end", [](auto& b) { EncodeFixed16(b.data() + 8, 60000); },
       Status::Code::kCorrupt, "beyond the end"},
      {"header length too small", [](auto& b) { EncodeFixed16(b.data() + 8, 10); },
       Status::Code::kCorrupt, "too small"},
      {"descriptor overruns the header", [](auto& b) { EncodeFixed16(b.data() + 8, 80); },
       Status::Code::kCorrupt, "runs past"},
      {"no 0x0D terminator",
       [](auto& b) {
         b[96] = 'X';
         EncodeFixed16(b.data() + 8, 97);
       },
       Status::Code::kCorrupt, "runs past"},
      {"record length disagrees", [](auto& b) { EncodeFixed16(b.data() + 10, 9); },
       Status::Code::kCorrupt, "disagrees"},
      {"count beyond the file", [](auto& b) { EncodeFixed32(b.data() + 4, 3); },
       Status::Code::kCorrupt, "holds only 2"},
      {"huge count", [](auto& b) { EncodeFixed32(b.data() + 4, 0xFFFFFFFF); },
       Status::Code::kCorrupt, "holds only"},
      {"field of length 0",
       [](auto& b) {
         b[64 + 16] = 0;
         EncodeFixed16(b.data() + 10, 5);
       },
       Status::Code::kCorrupt, "length 0"},
      {"nameless field", [](auto& b) { std::memset(b.data() + 32, 0, 11); }, Status::Code::kCorrupt,
       "no name"},
  };
  for (const Case& c : cases) {
    MemEnv env;
    std::vector<uint8_t> b = SmallTable();
    c.damage(b);
    std::unique_ptr<Table> t;
    Status s = OpenBytes(env, b, &t);
    EXPECT_EQ(s.code(), c.code) << c.what << ": " << s.ToString();
    EXPECT_NE(s.message().find(c.message_part), std::string::npos)
        << c.what << ": " << s.ToString();
    EXPECT_NE(s.message().find("T.DBF"), std::string::npos) << c.what;
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(env.NodeOf("T.DBF")->writers, 0) << c.what << ": file left open";
  }
}

TEST(TableOpen, UnknownTypeLetterReadsAsTextAndKeepsItsLetter) {
  MemEnv env;
  std::vector<uint8_t> b = SmallTable();
  b[64 + 11] = 'g';  // a type this engine does not know, in lower case
  std::unique_ptr<Table> t;
  ASSERT_OK(OpenBytes(env, b, &t));
  const FieldInfo& f = t->schema().fields[1];
  EXPECT_EQ(f.type, FieldType::kOther);
  EXPECT_EQ(f.letter(), 'G');
  EXPECT_TRUE(IsTextType(f.type));
  // Converted as text would be: into a C field of the same width unchanged.
  FieldInfo c{"C", FieldType::kCharacter, 3, 0, 0};
  uint8_t rec[8];
  ASSERT_OK(t->ReadRecord(1, rec));
  uint8_t out[3];
  ConvertField(c, out, f, rec);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), " 12");
}

TEST(TableOpen, OtherWritersVariationsAreAccepted) {
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> change;
  } cases[] = {
      {"no 0x1A at the end", [](auto& b) { b.pop_back(); }},
      {"garbage after the records", [](auto& b) { b.insert(b.end(), 700, 0xEE); }},
      {"garbage in reserved descriptor bytes",
       [](auto& b) { std::memset(b.data() + 32 + 12, 0xAB, 4); }},
      {"lower-case names and types",
       [](auto& b) {
         b[32] = 'n';
         b[32 + 11] = 'c';
       }},
      {"old dBASE III extra byte after 0x0D",
       [](auto& b) {
         b.insert(b.begin() + 97, 0x00);
         EncodeFixed16(b.data() + 8, 98);
       }},
      {"dBASE IV SQL byte", [](auto& b) { b[0] = 0x43; }},
  };
  for (const Case& c : cases) {
    MemEnv env;
    std::vector<uint8_t> b = SmallTable();
    c.change(b);
    std::unique_ptr<Table> t;
    Status s = OpenBytes(env, b, &t);
    ASSERT_OK(s) << c.what << ": " << s.ToString();
    ASSERT_EQ(t->record_count(), 2u) << c.what;
    EXPECT_EQ(t->schema().fields[0].name, "NAME");
    EXPECT_EQ(t->schema().fields[0].type, FieldType::kCharacter);
    uint8_t rec[8];
    ASSERT_OK(t->ReadRecord(2, rec));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(rec), 8), "*wxyz345") << c.what;
    EXPECT_EQ(t->ReadRecord(3, rec).code(), Status::Code::kInvalidArgument);
  }
}

// A damaged table read as far as it goes, and only for reading.
TEST(TableOpen, SalvageReadsTheWholeRecordsThereAre) {
  MemEnv env;
  std::vector<uint8_t> b = SmallTable();
  b.resize(97 + 8 + 5);  // the second record cut in the middle
  env.Put("T.DBF", b);
  std::unique_ptr<Table> t;
  EXPECT_EQ(Table::Open(env, "T.DBF", TableOptions{}, &t).code(), Status::Code::kCorrupt);
  TableOptions salvage;
  salvage.salvage = true;
  EXPECT_EQ(Table::Open(env, "T.DBF", salvage, &t).code(), Status::Code::kInvalidArgument)
      << "salvage is for reading only";
  salvage.read_only = true;
  ASSERT_OK(Table::Open(env, "T.DBF", salvage, &t));
  EXPECT_EQ(t->record_count(), 1u);
  EXPECT_EQ(t->header().declared_record_count, 2u);
  int seen = 0;
  ASSERT_OK(t->ForEachRecord([&](const RecordView&) {
    ++seen;
    return Status::OK();
  }));
  EXPECT_EQ(seen, 1);
}

TEST(TableOpen, WithoutMemoOpensATableWhoseDbtIsMissing) {
  MemEnv env;
  ASSERT_OK(CreateTable(env, "M.DBF", {{"NAME", 'C', 4, 0}, {"NOTE", 'M', 10, 0}}));
  ASSERT_OK(env.RemoveFile("M.DBT"));
  std::unique_ptr<Table> t;
  TableOptions options;
  options.read_only = true;
  EXPECT_EQ(Table::Open(env, "M.DBF", options, &t).code(), Status::Code::kNotFound);
  options.without_memo = true;
  ASSERT_OK(Table::Open(env, "M.DBF", options, &t));
  EXPECT_EQ(t->memo(), nullptr);
  EXPECT_EQ(t->schema().fields.size(), 2u);
}

// Perl's XBase marks a dBASE IV table with memo 0x84.
TEST(TableOpen, VersionByte84HasADBaseIVMemo) {
  MemEnv env;
  ASSERT_OK(CreateTable(env, "P.DBF", {{"NOTE", 'M', 10, 0}}));
  std::vector<uint8_t>& b = env.Bytes("P.DBF");
  b[0] = 0x84;
  std::unique_ptr<Table> t;
  ASSERT_OK(Table::Open(env, "P.DBF", TableOptions{}, &t));
  EXPECT_EQ(t->header().memo, MemoKind::kDbase4);
  ASSERT_OK(t->Close());
  EXPECT_EQ(env.Bytes("P.DBF")[0], 0x84);
}

TEST(TableWrite, HeaderBytesAreCarriedThroughAndTheCountAndDateUpdated) {
  MemEnv env;
  std::vector<uint8_t> b = SmallTable();
  b[28] = 1;                   // production index flag
  b[32 + 31] = 1;              // field index flag
  b.insert(b.end(), 5, 0xEE);  // garbage after the 0x1A: overwritten by the append
  std::unique_ptr<Table> t;
  ASSERT_OK(OpenBytes(env, b, &t));
  uint32_t n = 0;
  ASSERT_OK(t->AppendRecord(reinterpret_cast<const uint8_t*>(" new 999"), &n));
  EXPECT_EQ(n, 3u);
  ASSERT_OK(t->Close());
  auto& out = env.Bytes("T.DBF");
  EXPECT_EQ(DecodeFixed32(out.data() + 4), 3u);
  EXPECT_EQ(out[1], 126);
  EXPECT_EQ(out[2], 12);
  EXPECT_EQ(out[3], 22);
  EXPECT_EQ(out[28], 1);
  EXPECT_EQ(out[29], 0x57);
  EXPECT_EQ(out[32 + 31], 1);
  EXPECT_EQ(std::string(out.begin() + 97 + 16, out.begin() + 97 + 24), " new 999");
  EXPECT_EQ(out[97 + 24], 0x1A);
}

TEST(TableWrite, ReadOnlyFileOpensForReadingAndRefusesWrites) {
  MemEnv env;
  env.Put("T.DBF", SmallTable());
  env.NodeOf("T.DBF")->read_only = true;
  std::unique_ptr<Table> t;
  ASSERT_OK(Table::Open(env, "T.DBF", TableOptions{}, &t));
  EXPECT_TRUE(t->read_only());
  uint32_t n = 0;
  EXPECT_EQ(t->AppendRecord(reinterpret_cast<const uint8_t*>(" new 999"), &n).code(),
            Status::Code::kAccessDenied);
  EXPECT_OK(t->Close());
}

TEST(CreateTable, RefusesFieldListsDBaseCouldNotHold) {
  MemEnv env;
  struct Case {
    const char* what;
    std::vector<FieldSpec> fields;
  } cases[] = {
      {"no fields", {}},
      {"name too long", {{"ABCDEFGHIJK", 'C', 1, 0}}},
      {"name with a blank", {{"A B", 'C', 1, 0}}},
      {"duplicate", {{"A", 'C', 1, 0}, {"a", 'N', 2, 0}}},
      {"unknown type", {{"A", 'X', 1, 0}}},
      {"C too wide", {{"A", 'C', 255, 0}}},
      {"N too wide", {{"A", 'N', 21, 0}}},
      {"decimals do not fit", {{"A", 'N', 4, 3}}},
      {"record over 4000 bytes", std::vector<FieldSpec>(16, {"X", 'C', 254, 0})},
  };
  for (size_t i = 0; i < cases[8].fields.size(); ++i)
    cases[8].fields[i].name = "F" + std::to_string(i);
  for (const Case& c : cases) {
    EXPECT_EQ(CreateTable(env, "X.DBF", c.fields).code(), Status::Code::kInvalidArgument) << c.what;
    EXPECT_FALSE(env.FileExists("X.DBF")) << c.what;
  }
}

TEST(CreateTable, WritesADBaseIVTableAndMemoFile) {
  MemEnv env;
  ASSERT_OK(CreateTable(env, "C:\\D\\notes.dbf",
                        {{"id", 'N', 5, 0},
                         {"when", 'D', 0, 0},
                         {"ok", 'L', 9, 0},
                         {"text", 'M', 0, 0},
                         {"amt", 'F', 12, 3}}));
  auto& b = env.Bytes("C:\\D\\notes.dbf");
  EXPECT_EQ(b[0], 0x8B);
  EXPECT_EQ(DecodeFixed16(b.data() + 8), 32 + 5 * 32 + 1);
  EXPECT_EQ(DecodeFixed16(b.data() + 10), 1 + 5 + 8 + 1 + 10 + 12);
  EXPECT_EQ(b.back(), 0x1A);
  auto& m = env.Bytes("C:\\D\\notes.dbt");
  ASSERT_EQ(m.size(), 512u);
  EXPECT_EQ(DecodeFixed32(m.data()), 1u);
  EXPECT_EQ(std::string(m.begin() + 8, m.begin() + 16), "NOTES   ");
  EXPECT_EQ(m[18], 0x02);
  EXPECT_EQ(m[19], 0x01);
  EXPECT_EQ(DecodeFixed16(m.data() + 20), 512);

  ASSERT_OK(CreateTable(env, "PLAIN.DBF", {{"A", 'C', 3, 0}}));
  EXPECT_EQ(env.Bytes("PLAIN.DBF")[0], 0x03);
  EXPECT_FALSE(env.FileExists("PLAIN.DBT"));
}

TEST(MemoFile, DBaseIVFreeChainIsLeftAsFound) {
  MemEnv env;
  ASSERT_OK(CreateTable(env, "M.DBF", {{"T", 'M', 10, 0}}));
  // A file of 4 blocks whose header says block 2 heads a free chain.
  auto& m = env.Bytes("M.DBT");
  m.resize(4 * 512, 0);
  EncodeFixed32(m.data(), 2);
  std::unique_ptr<MemoFile> f;
  ASSERT_OK(MemoFile::Open(env, "M.DBT", MemoKind::kDbase4, platform::OpenMode::kReadWrite,
                           platform::Share::kAll, &f));
  uint32_t block = 0;
  ASSERT_OK(f->Write(0, "hello", 5, &block));
  EXPECT_EQ(block, 4u);  // at the end, not at the free chain's head
  ASSERT_OK(f->Close());
  EXPECT_EQ(DecodeFixed32(env.Bytes("M.DBT").data()), 2u);
  EXPECT_EQ(env.Bytes("M.DBT").size(), 5u * 512);
}

TEST(MemoFile, CheckPointerFindsPointersAndLengthsPastTheEnd) {
  MemEnv env;
  ASSERT_OK(CreateTable(env, "M.DBF", {{"T", 'M', 10, 0}}));
  std::unique_ptr<MemoFile> f;
  ASSERT_OK(MemoFile::Open(env, "M.DBT", MemoKind::kDbase4, platform::OpenMode::kReadWrite,
                           platform::Share::kAll, &f));
  uint32_t block = 0;
  ASSERT_OK(f->Write(0, "hello", 5, &block));
  ASSERT_OK(f->Flush());
  EXPECT_OK(f->CheckPointer(0));
  EXPECT_OK(f->CheckPointer(block));
  EXPECT_EQ(f->CheckPointer(block + 1).code(), Status::Code::kCorrupt);
  ASSERT_OK(f->Close());
  // The run header claims more bytes than the file holds.
  EncodeFixed32(env.Bytes("M.DBT").data() + block * 512 + 4, 5000);
  ASSERT_OK(MemoFile::Open(env, "M.DBT", MemoKind::kDbase4, platform::OpenMode::kRead,
                           platform::Share::kAll, &f));
  const Status s = f->CheckPointer(block);
  EXPECT_EQ(s.code(), Status::Code::kCorrupt);
  EXPECT_NE(s.message().find("claims 5000 bytes"), std::string::npos) << s.ToString();
  ASSERT_OK(f->Close());
}

TEST(MemoFile, DBaseIIITextsEndAtTheirTerminatorAndPointersAreChecked) {
  MemEnv env;
  std::vector<uint8_t> m(512 * 3, 0);
  EncodeFixed32(m.data(), 3);
  m[16] = 3;
  const char* text =
      "one\x1A"
      "two";  // a single 0x1A ends it too
  std::memcpy(m.data() + 512, text, 7);
  std::memcpy(m.data() + 1024, "two blocks", 10);
  m[1024 + 10] = 0x1A;
  m[1024 + 11] = 0x1A;
  env.Put("M.DBT", m);
  std::unique_ptr<MemoFile> f;
  ASSERT_OK(MemoFile::Open(env, "M.DBT", MemoKind::kDbase3, platform::OpenMode::kReadWrite,
                           platform::Share::kAll, &f));
  std::string s;
  ASSERT_OK(f->Read(1, &s));
  EXPECT_EQ(s, "one");
  ASSERT_OK(f->Read(2, &s));
  EXPECT_EQ(s, "two blocks");
  EXPECT_EQ(f->Read(3, &s).code(), Status::Code::kCorrupt);
  EXPECT_EQ(f->Read(0xFFFFFFFF, &s).code(), Status::Code::kCorrupt);
  // A longer text than block 1 holds goes to the end; the header follows.
  std::string longer(600, 'x');
  uint32_t block = 0;
  ASSERT_OK(f->Write(1, longer.data(), longer.size(), &block));
  EXPECT_EQ(block, 3u);
  ASSERT_OK(f->Write(2, "short", 5, &block));
  EXPECT_EQ(block, 2u);
  // A text holding the terminator could not be read back whole: refused,
  // and the memo it would replace is still there.
  EXPECT_EQ(f->Write(2, "cut\x1Ahere", 8, &block).code(), Status::Code::kInvalidArgument);
  ASSERT_OK(f->Read(2, &s));
  EXPECT_EQ(s, "short");
  ASSERT_OK(f->Close());
  EXPECT_EQ(DecodeFixed32(env.Bytes("M.DBT").data()), 5u);

  uint32_t p = 0;
  EXPECT_OK(ParseMemoPointer("x", "0000000061", 10, &p));
  EXPECT_EQ(p, 61u);
  EXPECT_OK(ParseMemoPointer("x", "        12", 10, &p));
  EXPECT_EQ(p, 12u);
  EXPECT_EQ(ParseMemoPointer("x", "     1x   ", 10, &p).code(), Status::Code::kCorrupt);
}

// Records what a table tells its observers.
class Recorder : public RecordObserver {
 public:
  Status OnAppend(const RecordView& r) override {
    log +=
        "append " + std::to_string(r.recno) + " " + std::string(r.field(r.schema->fields[0])) + ";";
    return fail ? Status::IoError("index", "injected") : Status::OK();
  }
  Status OnChange(const RecordView& b, const RecordView& a) override {
    log += "change " + std::to_string(a.recno) + " " + std::string(b.field(b.schema->fields[0])) +
           (b.deleted() ? "*" : "") + "->" + std::string(a.field(a.schema->fields[0])) +
           (a.deleted() ? "*" : "") + ";";
    return fail ? Status::IoError("index", "injected") : Status::OK();
  }
  Status OnRenumbered() override {
    log += "renumbered;";
    return Status::OK();
  }
  std::string log;
  bool fail = false;  // every call reports a failure (after logging)
};

TEST(TableObservers, AreToldOfEveryChangeUnlessSuspended) {
  MemEnv env;
  std::unique_ptr<Table> t;
  ASSERT_OK(OpenBytes(env, SmallTable(), &t));
  Recorder r;
  t->AddObserver(&r);
  uint32_t n = 0;
  ASSERT_OK(t->AppendRecord(reinterpret_cast<const uint8_t*>(" efgh  1"), &n));
  ASSERT_OK(t->WriteRecord(1, reinterpret_cast<const uint8_t*>("*ABCD 12")));
  ASSERT_OK(t->Pack());
  EXPECT_EQ(r.log, "append 3 efgh;change 1 abcd->ABCD*;renumbered;");
  EXPECT_EQ(t->record_count(), 1u);

  r.log.clear();
  t->SetObserversSuspended(true);
  ASSERT_OK(t->AppendRecord(reinterpret_cast<const uint8_t*>(" more  2"), &n));
  EXPECT_EQ(r.log, "");
  EXPECT_TRUE(t->observers_stale());

  std::string seen;
  ASSERT_OK(t->ForEachRecord([&](const RecordView& v) {
    seen += std::to_string(v.recno) + std::string(v.field(v.schema->fields[0])) + ";";
    return Status::OK();
  }));
  EXPECT_EQ(seen, "1efgh;2more;");
  t->RemoveObserver(&r);
  ASSERT_OK(t->Close());
}

// One index failing must not keep the others from hearing of a change: the
// record is written either way. The failure is the operation's result.
TEST(TableObservers, AllAreToldWhenOneFails) {
  MemEnv env;
  std::unique_ptr<Table> t;
  ASSERT_OK(OpenBytes(env, SmallTable(), &t));
  Recorder failing, other;
  failing.fail = true;
  t->AddObserver(&failing);
  t->AddObserver(&other);
  uint32_t n = 0;
  EXPECT_EQ(t->AppendRecord(reinterpret_cast<const uint8_t*>(" efgh  1"), &n).code(),
            Status::Code::kIoError);
  EXPECT_EQ(t->WriteRecord(1, reinterpret_cast<const uint8_t*>(" ABCD 12")).code(),
            Status::Code::kIoError);
  EXPECT_EQ(other.log, "append 3 efgh;change 1 abcd->ABCD;");
  EXPECT_EQ(failing.log, other.log);
  t->RemoveObserver(&failing);
  t->RemoveObserver(&other);
  ASSERT_OK(t->Close());
}

}  // namespace
}  // namespace morv::xbase
