// RepairDbfHeader on real files: each case builds a file from a 12-byte
// header and a size, checks it (CheckDbfHeader, which must find exactly the
// disagreements and change nothing), repairs it, and compares the whole file
// with what the repair must leave.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "maintenance/maintenance.h"
#include "test_files.h"

namespace morv {
namespace {

using testing::FreshFolder;
using testing::ReadBytes;
using testing::WriteBytes;

void PutU32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}
void PutU16(std::string& b, size_t at, uint16_t v) {
  b[at] = static_cast<char>(v);
  b[at + 1] = static_cast<char>(v >> 8);
}

struct RepairCase {
  const char* what;
  uint32_t count;
  uint16_t header_length;
  uint16_t record_length;
  size_t size;                                 // of the file as written
  std::vector<std::pair<size_t, char>> bytes;  // bytes set in it ('x' elsewhere)
  bool result;
  size_t new_size;  // after the repair
  uint32_t new_count;
  std::vector<std::pair<size_t, char>> new_bytes;  // bytes the repair writes
};

// A file of `size` bytes: the header (version and date bytes recognisable),
// 'x' for everything else, then the given bytes.
std::string MakeFile(const RepairCase& c) {
  std::string b(c.size, 'x');
  const std::string head = "\x03\x7e\x0c\x16";
  for (size_t i = 0; i < head.size() && i < b.size(); ++i) b[i] = head[i];
  if (b.size() >= 12) {
    PutU32(b, 4, c.count);
    PutU16(b, 8, c.header_length);
    PutU16(b, 10, c.record_length);
  }
  for (auto [at, byte] : c.bytes) b[at] = byte;
  return b;
}

TEST(RepairDbfHeaderTest, TableOfSizes) {
  constexpr char E = 0x1A;
  const std::vector<RepairCase> cases = {
      // 10 records of 100 bytes after a header of 130: 1131 bytes with the marker.
      {"consistent", 10, 130, 100, 1131, {{1130, E}}, true, 1131, 10, {}},
      {"two records more", 10, 130, 100, 1331, {{1330, E}}, true, 1331, 12, {}},
      {"marker missing", 10, 130, 100, 1130, {}, true, 1131, 10, {{1130, E}}},
      {"one byte short but marker there", 10, 130, 100, 1130, {{1129, E}}, true, 1130, 10, {}},
      {"two records missing", 10, 130, 100, 931, {{930, E}}, true, 931, 8, {}},
      {"a record and the marker missing", 10, 130, 100, 1030, {}, true, 1031, 9, {{1030, E}}},
      {"tail after the marker", 10, 130, 100, 1150, {{1130, E}}, true, 1131, 10, {}},
      {"small tail, marker overwritten", 10, 130, 100, 1150, {}, true, 1131, 10, {{1130, E}}},
      {"tail of 40 bytes is too big", 10, 130, 100, 1171, {}, true, 1171, 10, {}},
      {"no more than a header", 10, 130, 100, 12, {}, true, 12, 10, {}},
      {"shorter than a header", 0, 0, 0, 7, {}, true, 7, 0, {}},
      {"record length 0", 10, 130, 0, 200, {}, false, 200, 10, {}},
      {"record length 0, consistent", 10, 130, 0, 131, {}, true, 131, 10, {}},
      {"count of 2^31", 0x80000000u, 130, 100, 1131, {}, false, 1131, 0x80000000u, {}},
      // count * length overflows int32: only header + 1 is expected, so the
      // 200 bytes after it are two records.
      {"product overflows", 0x7FFFFFFF, 130, 100, 331, {{330, E}}, true, 331, 2, {}},
      // Whole records too few, and fewer bytes than the header: a negative count.
      {"file shorter than its header", 10, 130, 100, 31, {}, false, 31, 10, {}},
  };
  // The cases whose header agrees with the size (or that are too short to
  // tell): no finding.
  const std::set<std::string> kAgree = {"consistent", "no more than a header",
                                        "shorter than a header", "record length 0, consistent"};
  platform::Env& env = platform::DefaultEnv();
  const std::string folder = FreshFolder(env);
  for (const RepairCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = folder + "T.DBF";
    const std::string before = MakeFile(c);
    WriteBytes(env, path, before);

    // The check finds what the repair acts on (or gives up on), and
    // changes nothing.
    std::vector<std::string> findings;
    EXPECT_TRUE(CheckDbfHeader(env, path, &findings).ok());
    EXPECT_EQ(findings.empty(), kAgree.count(c.what) != 0);
    EXPECT_TRUE(ReadBytes(env, path) == before) << "the check changed the file";

    EXPECT_EQ(RepairDbfHeader(env, path).ok(), c.result);

    std::string want = before;
    want.resize(c.new_size, '\0');
    if (want.size() >= 12) PutU32(want, 4, c.new_count);
    for (auto [at, byte] : c.new_bytes) want[at] = byte;
    const std::string after = ReadBytes(env, path);
    EXPECT_EQ(after.size(), want.size());
    EXPECT_TRUE(after == want) << "file differs from the expected repair";
  }
}

// Files whose writes and truncations fail; reads pass through.
class ReadOnlyFiles : public platform::EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  Status OpenFile(const std::string& path, platform::OpenMode mode, platform::Share share,
                  std::unique_ptr<platform::File>* file) override {
    std::unique_ptr<platform::File> real;
    MORV_RETURN_IF_ERROR(target().OpenFile(path, mode, share, &real));
    *file = std::make_unique<NoWrites>(std::move(real));
    return Status::OK();
  }

 private:
  struct NoWrites : platform::File {
    explicit NoWrites(std::unique_ptr<platform::File> f) : f_(std::move(f)) {}
    Status Read(uint64_t o, void* b, size_t n, size_t* got) override {
      return f_->Read(o, b, n, got);
    }
    Status Write(uint64_t, const void*, size_t) override { return Status::NoSpace("write"); }
    Status Size(uint64_t* size) override { return f_->Size(size); }
    Status Truncate(uint64_t) override { return Status::IoError("truncate"); }
    Status Flush() override { return f_->Flush(); }
    Status LockRange(uint64_t o, uint64_t n) override { return f_->LockRange(o, n); }
    Status UnlockRange(uint64_t o, uint64_t n) override { return f_->UnlockRange(o, n); }
    Status Close() override { return f_->Close(); }
    std::unique_ptr<platform::File> f_;
  };
};

TEST(RepairDbfHeaderTest, WriteErrorsFailAndChangeNothing) {
  platform::Env& env = platform::DefaultEnv();
  ReadOnlyFiles failing(env);
  const std::string folder = FreshFolder(env);
  // One size for each kind of write: header, appended marker, cut tail.
  for (size_t size : {1331u, 1130u, 1150u}) {
    SCOPED_TRACE(size);
    const std::string path = folder + "T.DBF";
    RepairCase c{"", 10, 130, 100, size, {}, false, 0, 0, {}};
    if (size == 1331) c.bytes = {{1330, 0x1A}};
    if (size == 1150) c.bytes = {{1130, 0x1A}};
    const std::string before = MakeFile(c);
    WriteBytes(env, path, before);
    EXPECT_FALSE(RepairDbfHeader(failing, path).ok());
    EXPECT_TRUE(ReadBytes(env, path) == before);
  }
}

TEST(RepairDbfHeaderTest, MissingFileFails) {
  platform::Env& env = platform::DefaultEnv();
  const std::string folder = FreshFolder(env);
  EXPECT_EQ(RepairDbfHeader(env, folder + "NONE.DBF").code(), Status::Code::kNotFound);
  std::vector<std::string> findings;
  EXPECT_TRUE(CheckDbfHeader(env, folder + "NONE.DBF", &findings).IsNotFound());
}

}  // namespace
}  // namespace morv
