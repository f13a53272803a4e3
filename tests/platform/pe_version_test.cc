// The PE version reader on damaged input: every prefix of a real PE, every
// single-byte corruption of its headers and resource tree, and garbage, must
// give a Status (never a crash or a read out of range; run under ASan to see
// the latter), and only the whole file the right version.
#include "platform/pe_version.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "status_matchers.h"

namespace morv::platform {
namespace {

using Code = Status::Code;

std::vector<uint8_t> Load(const char* name) {
  std::string path = std::string(MORV_SOURCE_DIR) + "/tests/platform/data/" + name;
  std::unique_ptr<File> f;
  EXPECT_OK(DefaultEnv().OpenFile(path, OpenMode::kRead, Share::kAll, &f)) << path;
  if (!f) return {};
  uint64_t size = 0;
  EXPECT_OK(f->Size(&size));
  std::vector<uint8_t> bytes(size);
  size_t got = 0;
  EXPECT_OK(f->Read(0, bytes.data(), bytes.size(), &got));
  bytes.resize(got);
  return bytes;
}

Status Parse(const std::vector<uint8_t>& b, size_t size, FixedFileVersion* v) {
  return ParsePeFileVersion(b.data(), size, "test.exe", v);
}

TEST(PeVersion, ReadsTheFixedVersionOfTheSampleExecutables) {
  std::vector<uint8_t> pe = Load("versioned.exe");
  ASSERT_GT(pe.size(), 1000u);
  FixedFileVersion v;
  ASSERT_OK(Parse(pe, pe.size(), &v));
  EXPECT_EQ(v.file_version_ms, 0x0002002Du);
  EXPECT_EQ(v.file_version_ls, 0x0000012Cu);
  EXPECT_EQ(v.product_version_ms, 0x00030001u);
  EXPECT_EQ(v.product_version_ls, 0x0004000Fu);
  std::vector<uint8_t> none = Load("noversion.exe");
  EXPECT_EQ(Parse(none, none.size(), &v).code(), Code::kNotFound);
}

TEST(PeVersion, EveryPrefixFailsCleanly) {
  std::vector<uint8_t> pe = Load("versioned.exe");
  for (size_t n = 0; n < pe.size(); ++n) {
    FixedFileVersion v;
    Status s = Parse(pe, n, &v);
    // The version's bytes come before the end of the file: a long enough
    // prefix can still read them; none may read anything else.
    if (s.ok()) {
      EXPECT_EQ(v.file_version_ms, 0x0002002Du) << n;
    } else {
      EXPECT_TRUE(s.code() == Code::kCorrupt || s.code() == Code::kNotFound)
          << n << " " << s.ToString();
    }
  }
  FixedFileVersion v;
  EXPECT_EQ(Parse(pe, 0, &v).code(), Code::kCorrupt);
  EXPECT_EQ(Parse(pe, 200, &v).code(), Code::kCorrupt) << "headers cut short";
}

TEST(PeVersion, CorruptedBytesNeverCrash) {
  const std::vector<uint8_t> pe = Load("versioned.exe");
  // Every byte of the headers, and of the resource section (found through
  // the section table: the last one), set to values that stress the checks.
  std::vector<size_t> offsets;
  for (size_t i = 0; i < 0x400 && i < pe.size(); ++i) offsets.push_back(i);
  for (size_t i = 0xC00; i < pe.size(); ++i) offsets.push_back(i);
  int corrupt = 0;
  for (size_t at : offsets) {
    for (uint8_t value : {0x00, 0x7F, 0x80, 0xFF}) {
      std::vector<uint8_t> bad = pe;
      if (bad[at] == value) continue;
      bad[at] = value;
      FixedFileVersion v;
      Status s = Parse(bad, bad.size(), &v);
      EXPECT_TRUE(s.ok() || s.code() == Code::kCorrupt || s.code() == Code::kNotFound)
          << at << " " << s.ToString();
      corrupt += s.code() == Code::kCorrupt;
    }
  }
  EXPECT_GT(corrupt, 100) << "damage is noticed";
}

TEST(PeVersion, GarbageIsCorrupt) {
  struct Case {
    std::vector<uint8_t> bytes;
    const char* what;
  };
  std::vector<uint8_t> mz(64, 0);
  mz[0] = 'M';
  mz[1] = 'Z';
  std::vector<uint8_t> far = mz;
  far[0x3C] = 0xF0;
  far[0x3F] = 0xFF;                // e_lfanew near 4 GiB
  std::vector<uint8_t> self = mz;  // e_lfanew 0: "PE" expected over "MZ"
  const Case cases[] = {
      {std::vector<uint8_t>(10, 'x'), "too short"},
      {std::vector<uint8_t>(4096, 0xFF), "no MZ"},
      {mz, "MZ with no PE header"},
      {far, "e_lfanew past the end"},
      {self, "e_lfanew pointing at the DOS header"},
  };
  for (const Case& c : cases) {
    FixedFileVersion v;
    EXPECT_EQ(Parse(c.bytes, c.bytes.size(), &v).code(), Code::kCorrupt) << c.what;
  }
}

#ifdef MORV_WINE_BUILD
// Our reader agrees with GetFileVersionInfoA/VerQueryValueA (the win32
// Env) on Wine's own system DLLs, which carry version resources.
TEST(PeVersion, AgreesWithTheWindowsApiOnSystemLibraries) {
  Env& env = DefaultEnv();
  const std::string dir = "C:\\windows\\system32";
  std::vector<DirEntry> entries;
  ASSERT_OK(env.ListDirectory(dir, &entries));
  std::vector<std::string> names;
  for (const DirEntry& e : entries) {
    if (!e.is_directory() && e.name.size() > 4 && e.name.substr(e.name.size() - 4) == ".dll")
      names.push_back(e.name);
  }
  std::sort(names.begin(), names.end());
  if (names.size() > 80) names.resize(80);
  ASSERT_GT(names.size(), 10u);
  int with_version = 0;
  for (const std::string& name : names) {
    std::string path = dir + "\\" + name;
    SCOPED_TRACE(path);
    FixedFileVersion api, ours;
    Status a = env.ReadFileVersion(path, &api);
    std::unique_ptr<File> f;
    ASSERT_OK(env.OpenFile(path, OpenMode::kRead, Share::kAll, &f));
    Status o = ReadPeFileVersion(*f, path, &ours);
    // Wine ships 16-bit (NE) placeholders too: not PE files, so Corrupt for
    // us where the API, which reads NE resources as well, finds nothing.
    if (o.code() == Status::Code::kCorrupt &&
        o.message().find("no PE signature") != std::string::npos && a.IsNotFound())
      continue;
    ASSERT_EQ(o.code(), a.code()) << o.ToString() << " / " << a.ToString();
    if (!a.ok()) continue;
    ++with_version;
    EXPECT_EQ(ours.file_version_ms, api.file_version_ms);
    EXPECT_EQ(ours.file_version_ls, api.file_version_ls);
    EXPECT_EQ(ours.product_version_ms, api.product_version_ms);
    EXPECT_EQ(ours.product_version_ls, api.product_version_ls);
  }
  EXPECT_GT(with_version, 10);
}
#endif

}  // namespace
}  // namespace morv::platform
