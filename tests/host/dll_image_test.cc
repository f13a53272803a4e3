// The image of morv.dll as the host's loader and an installer see it: read
// with a small reader of the PE export and import directories of our own
// (not with the toolchain's objdump), plus the operating system's loader and
// version API.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/ascii.h"
#include "platform/dynlib.h"
#include "platform/env.h"
#include "status_matchers.h"

namespace morv {
namespace {

// The DLL's path in the build tree, as the Windows side sees it: Wine maps
// drive Z: to "/".
std::string DllPath() {
  std::string p = MORV_DLL_PATH;
  // For example, "/build/morv.dll" becomes "Z:\build\morv.dll". A path that does not start with a
  // slash is returned as it is.
  if (!p.empty() && p[0] == '/') {
    for (char& c : p) c = c == '/' ? '\\' : c;
    p = "Z:" + p;
  }
  return p;
}

// Any failure, a short read or a size of 64 MiB or more gives an empty vector. PeImage turns that
// into ok() == false, so callers need no check of their own.
std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  std::unique_ptr<platform::File> f;
  std::vector<uint8_t> bytes;
  platform::Env& env = platform::DefaultEnv();
  if (!env.OpenFile(path, platform::OpenMode::kRead, platform::Share::kAll, &f).ok()) return bytes;
  uint64_t size = 0;
  if (f->Size(&size).ok() && size < (64u << 20)) {
    bytes.resize(size);
    size_t got = 0;
    if (!f->Read(0, bytes.data(), bytes.size(), &got).ok() || got != size) bytes.clear();
  }
  Status s = f->Close();
  (void)s;
  return bytes;
}

// Just enough of a PE32 image: its sections (to map addresses to file
// offsets) and its export and import directories. Every read is bounds
// checked; a malformed image gives ok() == false.
class PeImage {
 public:
  explicit PeImage(std::vector<uint8_t> bytes) : b_(std::move(bytes)) { Parse(); }
  bool ok() const { return ok_; }
  uint16_t machine = 0, characteristics = 0;
  uint32_t ordinal_base = 0, function_count = 0;
  std::map<std::string, uint32_t> exports;  // name -> ordinal
  std::vector<std::string> imports;

 private:
  struct Section {
    uint32_t va, vsize, raw, rawsize;
  };
  // A read past the end returns 0 and clears ok_ for good, so Parse can make several reads in a
  // row and test ok_ once afterwards.
  uint32_t U16(size_t at) {
    if (at + 2 > b_.size()) return fail();
    return b_[at] | b_[at + 1] << 8;
  }
  uint32_t U32(size_t at) {
    if (at + 4 > b_.size()) return fail();
    // The top byte is widened to unsigned first; shifted as an int, a value of 0x80 or more would
    // run into the sign bit.
    return b_[at] | b_[at + 1] << 8 | b_[at + 2] << 16 | uint32_t(b_[at + 3]) << 24;
  }
  uint32_t fail() {
    ok_ = false;
    return 0;
  }
  // Maps an address in the loaded image to a file offset: with va 0x1000 and raw 0x400, address
  // 0x1010 gives 0x410. An address outside every section gives the file's size, so a read at that
  // offset fails its bounds check too.
  size_t Offset(uint32_t rva) {
    for (const Section& s : sections_) {
      if (rva >= s.va && rva < s.va + std::max(s.vsize, s.rawsize)) return s.raw + (rva - s.va);
    }
    fail();
    return b_.size();
  }
  // Stops at the zero, at the end of the data or after 256 characters, so a damaged name cannot
  // run on.
  std::string Text(uint32_t rva) {
    size_t at = Offset(rva);
    std::string s;
    while (at < b_.size() && b_[at] != 0 && s.size() < 256) s += static_cast<char>(b_[at++]);
    return s;
  }
  // Works from the headers to the section table and then to the directories. The sections must be
  // in place before the first call of Offset, which searches them.
  void Parse() {
    ok_ = b_.size() > 0x40 && b_[0] == 'M' && b_[1] == 'Z';
    if (!ok_) return;
    size_t pe = U32(0x3C);
    if (U32(pe) != 0x00004550) return (void)fail();
    machine = U16(pe + 4);
    uint32_t nsections = U16(pe + 6), opt_size = U16(pe + 20);
    characteristics = U16(pe + 22);
    size_t opt = pe + 24;
    // Only the PE32 layout (0x10B) fits the fixed offsets below. At least two directory entries
    // must exist, since the export entry is read at 96 and the import entry, 8 bytes on, at 104.
    if (U16(opt) != 0x10B || U32(opt + 92) < 2) return (void)fail();
    uint32_t export_rva = U32(opt + 96), import_rva = U32(opt + 104);
    for (uint32_t i = 0; i < nsections; ++i) {
      // Section headers are 40 bytes each and start after the optional header, whose size comes
      // from the file. Bad reads only add zero entries here; ok_ is tested after the loop.
      size_t s = opt + opt_size + 40 * i;
      sections_.push_back({U32(s + 12), U32(s + 8), U32(s + 20), U32(s + 16)});
    }
    // An image without exports is an error for this reader, while one without imports is accepted
    // further down.
    if (!ok_ || export_rva == 0) return (void)fail();
    size_t ed = Offset(export_rva);
    ordinal_base = U32(ed + 16);
    function_count = U32(ed + 20);
    uint32_t names = U32(ed + 24);
    size_t name_table = Offset(U32(ed + 32)), ordinal_table = Offset(U32(ed + 36));
    // The name count comes from the file, so the loop also ends at the first failed read. The
    // ordinal table holds indexes counted from zero: base 1 with index 3 gives ordinal 4.
    for (uint32_t i = 0; i < names && ok_; ++i) {
      exports[Text(U32(name_table + 4 * i))] = ordinal_base + U16(ordinal_table + 2 * i);
    }
    if (import_rva == 0) return;
    for (size_t d = Offset(import_rva); ok_; d += 20) {
      uint32_t name = U32(d + 12);
      // A descriptor with a zero name ends the list. A read past the end returns 0 as well, so it
      // leaves the loop here too, but with ok_ cleared.
      if (name == 0) break;
      imports.push_back(Text(name));
    }
  }

  std::vector<uint8_t> b_;
  std::vector<Section> sections_;
  bool ok_ = false;
};

// Comparing the whole map catches extra or renamed exports; function_count also catches a function
// exported by ordinal without a name.
TEST(DllImageTest, ExportsTheFourFunctionsUndecoratedWithOrdinalsOneToFour) {
  PeImage dll(ReadWholeFile(DllPath()));
  ASSERT_TRUE(dll.ok()) << DllPath();
  EXPECT_EQ(dll.machine, 0x14C);               // i386
  EXPECT_NE(dll.characteristics & 0x2000, 0);  // a DLL
  EXPECT_EQ(dll.ordinal_base, 1u);
  EXPECT_EQ(dll.function_count, 4u);
  const std::map<std::string, uint32_t> want = {{"UpdateDatabaseStructures", 1},
                                                {"ReindexAllDatabaseFiles", 2},
                                                {"BackupRevenueCodeChargeData", 3},
                                                {"RestoreRevenueCodeChargeData", 4}};
  EXPECT_EQ(dll.exports, want);
}

TEST(DllImageTest, ImportsOnlyWindowsOwnLibraries) {
  PeImage dll(ReadWholeFile(DllPath()));
  ASSERT_TRUE(dll.ok());
  const std::set<std::string> allowed = {"KERNEL32.DLL", "ADVAPI32.DLL", "VERSION.DLL",
                                         "MSVCRT.DLL"};
  // Without this an empty import list would pass the loop below unchecked.
  ASSERT_FALSE(dll.imports.empty());
  for (const std::string& name : dll.imports)
    EXPECT_TRUE(allowed.count(platform::AsciiUppercase(name))) << name;
}

// The failing names are the stdcall forms with "@4", a spelling in lower case and the entry point,
// so lookups must be exact and DllMain must not be exported.
TEST(DllImageTest, LoaderFindsTheUndecoratedNamesOnly) {
  std::unique_ptr<platform::DynamicLibrary> lib;
  ASSERT_OK(platform::LoadDynamicLibrary(DllPath(), &lib));
  void* address = nullptr;
  for (const char* name : {"UpdateDatabaseStructures", "ReindexAllDatabaseFiles",
                           "BackupRevenueCodeChargeData", "RestoreRevenueCodeChargeData"}) {
    EXPECT_OK(lib->FindSymbol(name, &address)) << name;
  }
  for (const char* name : {"_UpdateDatabaseStructures@4", "UpdateDatabaseStructures@4",
                           "updatedatabasestructures", "DllMain"}) {
    EXPECT_TRUE(lib->FindSymbol(name, &address).IsNotFound()) << name;
  }
}

// The value of a string of the version resource's StringFileInfo: the
// UTF-16 key, zero padding, then the UTF-16 value.
std::string VersionString(const std::vector<uint8_t>& b, const std::string& key) {
  std::vector<uint8_t> pattern;
  for (char c : key) pattern.insert(pattern.end(), {static_cast<uint8_t>(c), 0});
  pattern.insert(pattern.end(), {0, 0});
  auto it = std::search(b.begin(), b.end(), pattern.begin(), pattern.end());
  if (it == b.end()) return "(missing)";
  size_t at = static_cast<size_t>(it - b.begin()) + pattern.size();
  while (at + 1 < b.size() && b[at] == 0 && b[at + 1] == 0) at += 2;
  std::string value;
  while (at + 1 < b.size() && (b[at] != 0 || b[at + 1] != 0) && value.size() < 200) {
    value += static_cast<char>(b[at]);
    at += 2;
  }
  return value;
}

TEST(DllImageTest, CarriesTheProjectVersion) {
  std::vector<uint8_t> bytes = ReadWholeFile(DllPath());
  EXPECT_EQ(VersionString(bytes, "ProductName"), "morv");
  EXPECT_EQ(VersionString(bytes, "OriginalFilename"), "morv.dll");
  EXPECT_EQ(VersionString(bytes, "FileVersion"), MORV_VERSION_TEXT);
  EXPECT_NE(VersionString(bytes, "FileDescription").find("table"), std::string::npos);

  platform::FixedFileVersion v;
  ASSERT_OK(platform::DefaultEnv().ReadFileVersion(DllPath(), &v));
  // Each 32-bit half packs two 16-bit parts, the first in the high half: version 1.2.3 gives
  // 0x00010002 and 0x00030000.
  EXPECT_EQ(v.file_version_ms, uint32_t(MORV_VERSION_MAJOR) << 16 | MORV_VERSION_MINOR);
  EXPECT_EQ(v.file_version_ls, uint32_t(MORV_VERSION_PATCH) << 16);
  EXPECT_EQ(v.product_version_ms, v.file_version_ms);
}

}  // namespace
}  // namespace morv
