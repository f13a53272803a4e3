// PE version resource reader (see pe_version.h). Layout facts used, all
// little-endian:
//
//   DOS header      0x00  "MZ";  0x3C  uint32 e_lfanew (offset of "PE\0\0")
//   COFF header     at e_lfanew+4, 20 bytes:
//                   +2 uint16 NumberOfSections, +16 uint16 SizeOfOptionalHeader
//   optional header at e_lfanew+24: +0 uint16 magic (0x10B PE32, 0x20B PE32+);
//                   NumberOfRvaAndSizes at +92 (PE32) / +108 (PE32+), data
//                   directories (8 bytes: RVA, size) from +96 / +112;
//                   index 2 is the resource table
//   section table   after the optional header, 40 bytes each:
//                   +8 VirtualSize, +12 VirtualAddress, +16 SizeOfRawData,
//                   +20 PointerToRawData
//   resource dir    16 bytes: +12 uint16 named entries, +14 uint16 id entries,
//                   then 8-byte entries (id or name, offset); offset high bit
//                   set: a subdirectory at (offset & 0x7FFFFFFF) from the
//                   resource root; clear: a 16-byte data entry there whose
//                   first uint32 is the data's RVA and second its size.
//                   Levels: type (RT_VERSION = 16), name, language.
//   VS_VERSIONINFO  +0 uint16 length, +2 uint16 value length (52 with a fixed
//                   part), +4 type, +6 UTF-16 "VS_VERSION_INFO\0", padded to
//                   4 bytes: the fixed part at +40.
//   VS_FIXEDFILEINFO +0 signature 0xFEEF04BD, +4 struct version,
//                   +8 FileVersionMS, +12 FileVersionLS,
//                   +16 ProductVersionMS, +20 ProductVersionLS
#include "platform/pe_version.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/coding.h"

namespace morv::platform {
namespace {

constexpr uint32_t kRtVersion = 16;
constexpr uint32_t kFixedSignature = 0xFEEF04BD;
constexpr size_t kFixedOffset = 40;
constexpr size_t kFixedSize = 52;
// No real version resource is anywhere near this; a larger size claimed by
// the file is read only as far as needed.
constexpr uint64_t kMaxSections = 96;

// Bounds-checked reads from the file.
class Reader {
 public:
  Reader(File& file, const std::string& path) : file_(file), path_(path) {}

  Status Init() {
    MORV_RETURN_IF_ERROR(file_.Size(&size_));
    return Status::OK();
  }
  uint64_t size() const { return size_; }

  // Exactly n bytes at offset, else Corrupt saying what was being read.
  Status Read(uint64_t offset, size_t n, uint8_t* buf, const char* what) {
    if (offset > size_ || n > size_ - offset)
      return Status::Corrupt(path_, std::string("PE file is cut short inside the ") + what);
    size_t got = 0;
    MORV_RETURN_IF_ERROR(file_.Read(offset, buf, n, &got));
    if (got != n)
      return Status::Corrupt(path_, std::string("PE file is cut short inside the ") + what);
    return Status::OK();
  }

  Status Corrupt(const std::string& detail) const { return Status::Corrupt(path_, detail); }

 private:
  File& file_;
  const std::string& path_;
  uint64_t size_ = 0;
};

struct Section {
  uint32_t virtual_address, virtual_size, raw_size, raw_offset;
};

// Maps [rva, rva+n) to a file offset inside one section's raw data.
bool RvaToOffset(const std::vector<Section>& sections, uint32_t rva, uint32_t n, uint64_t* offset) {
  for (const Section& s : sections) {
    uint64_t span = std::max(s.virtual_size, s.raw_size);
    if (rva < s.virtual_address || rva - s.virtual_address >= span) continue;
    uint64_t within = rva - s.virtual_address;
    if (within + n > s.raw_size) return false;  // the bytes are not in the file
    *offset = static_cast<uint64_t>(s.raw_offset) + within;
    return true;
  }
  return false;
}

// The first entry of a resource directory matching `id` (any entry when
// want_any), as (is_subdirectory, offset from the root). NotFound when none.
Status FindEntry(Reader& r, uint64_t root, uint64_t root_size, uint32_t dir_offset, bool want_any,
                 uint32_t id, bool* subdir, uint32_t* target) {
  if (static_cast<uint64_t>(dir_offset) + 16 > root_size)
    return r.Corrupt("resource directory lies outside the resource section");
  uint8_t head[16];
  MORV_RETURN_IF_ERROR(r.Read(root + dir_offset, 16, head, "resource directory"));
  uint32_t named = DecodeFixed16(head + 12), ids = DecodeFixed16(head + 14);
  uint64_t count = static_cast<uint64_t>(named) + ids;
  if (dir_offset + 16 + count * 8 > root_size)
    return r.Corrupt("resource directory entries run past the resource section");
  // Named entries come first; ids only after them.
  uint64_t first = want_any ? 0 : named;
  for (uint64_t i = first; i < count; ++i) {
    uint8_t e[8];
    MORV_RETURN_IF_ERROR(r.Read(root + dir_offset + 16 + i * 8, 8, e, "resource directory entry"));
    uint32_t name = DecodeFixed32(e), off = DecodeFixed32(e + 4);
    if (!want_any && ((name & 0x80000000u) != 0 || name != id)) continue;
    *subdir = (off & 0x80000000u) != 0;
    *target = off & 0x7FFFFFFFu;
    return Status::OK();
  }
  return Status::NotFound(want_any ? "resource directory is empty" : "no version resource");
}

Status ReadVersion(Reader& r, const std::string& path, FixedFileVersion* version) {
  MORV_RETURN_IF_ERROR(r.Init());
  uint8_t dos[64];
  if (r.size() < sizeof dos) return r.Corrupt("too short for a PE file");
  MORV_RETURN_IF_ERROR(r.Read(0, sizeof dos, dos, "DOS header"));
  if (dos[0] != 'M' || dos[1] != 'Z') return r.Corrupt("no MZ signature: not an executable");
  uint64_t pe = DecodeFixed32(dos + 0x3C);
  uint8_t coff[24];
  MORV_RETURN_IF_ERROR(r.Read(pe, sizeof coff, coff, "PE header"));
  if (std::memcmp(coff, "PE\0\0", 4) != 0) return r.Corrupt("no PE signature");
  uint32_t section_count = DecodeFixed16(coff + 4 + 2);
  uint32_t optional_size = DecodeFixed16(coff + 4 + 16);
  uint64_t optional = pe + 24;
  if (optional_size < 2) return r.Corrupt("optional header missing");
  std::vector<uint8_t> opt(optional_size);
  MORV_RETURN_IF_ERROR(r.Read(optional, optional_size, opt.data(), "optional header"));
  uint16_t magic = DecodeFixed16(opt.data());
  size_t count_at, dirs_at;
  if (magic == 0x10B) {
    count_at = 92, dirs_at = 96;
  } else if (magic == 0x20B) {
    count_at = 108, dirs_at = 112;
  } else {
    return r.Corrupt("unknown optional header magic");
  }
  if (optional_size < count_at + 4) return r.Corrupt("optional header too short");
  uint32_t dir_count = DecodeFixed32(opt.data() + count_at);
  if (dir_count < 3 || optional_size < dirs_at + 3 * 8)
    return Status::NotFound(path, "executable has no resource table");
  uint32_t res_rva = DecodeFixed32(opt.data() + dirs_at + 16);
  uint32_t res_size = DecodeFixed32(opt.data() + dirs_at + 20);
  if (res_rva == 0 || res_size == 0) return Status::NotFound(path, "executable has no resources");

  if (section_count > kMaxSections) return r.Corrupt("implausible number of sections");
  std::vector<Section> sections;
  for (uint32_t i = 0; i < section_count; ++i) {
    uint8_t s[40];
    MORV_RETURN_IF_ERROR(r.Read(optional + optional_size + i * 40ull, 40, s, "section table"));
    sections.push_back(Section{DecodeFixed32(s + 12), DecodeFixed32(s + 8), DecodeFixed32(s + 16),
                               DecodeFixed32(s + 20)});
  }
  // The resource root and how far offsets from it may reach: the rest of
  // the section's raw data that holds it.
  uint64_t root = 0, root_size = 0;
  bool mapped = false;
  for (const Section& s : sections) {
    if (res_rva < s.virtual_address || res_rva - s.virtual_address >= s.raw_size) continue;
    uint64_t within = res_rva - s.virtual_address;
    root = static_cast<uint64_t>(s.raw_offset) + within;
    root_size = s.raw_size - within;
    mapped = true;
    break;
  }
  if (!mapped) return r.Corrupt("resource table lies outside every section");
  if (root > r.size()) return r.Corrupt("resource section lies past the end of the file");
  root_size = std::min(root_size, r.size() - root);

  bool subdir = false;
  uint32_t off = 0;
  Status s = FindEntry(r, root, root_size, 0, false, kRtVersion, &subdir, &off);
  if (s.IsNotFound()) return Status::NotFound(path, "executable has no version resource");
  MORV_RETURN_IF_ERROR(s);
  for (int level = 0; level < 2; ++level) {  // name, then language
    if (!subdir) return r.Corrupt("resource tree is shallower than three levels");
    s = FindEntry(r, root, root_size, off, true, 0, &subdir, &off);
    if (s.IsNotFound()) return Status::NotFound(path, "version resource directory is empty");
    MORV_RETURN_IF_ERROR(s);
  }
  if (subdir) return r.Corrupt("resource tree is deeper than three levels");
  if (static_cast<uint64_t>(off) + 16 > root_size)
    return r.Corrupt("resource data entry lies outside the resource section");
  uint8_t entry[16];
  MORV_RETURN_IF_ERROR(r.Read(root + off, 16, entry, "resource data entry"));
  uint32_t data_rva = DecodeFixed32(entry), data_size = DecodeFixed32(entry + 4);
  if (data_size < kFixedOffset + kFixedSize)
    return Status::NotFound(path, "version resource has no fixed file information");
  uint64_t data = 0;
  if (!RvaToOffset(sections, data_rva, kFixedOffset + kFixedSize, &data))
    return r.Corrupt("version resource lies outside the file's sections");
  uint8_t info[kFixedOffset + kFixedSize];
  MORV_RETURN_IF_ERROR(r.Read(data, sizeof info, info, "version resource"));
  static const char16_t kKey[] = u"VS_VERSION_INFO";
  for (size_t i = 0; i < 16; ++i) {
    if (DecodeFixed16(info + 6 + 2 * i) != static_cast<uint16_t>(kKey[i]))
      return r.Corrupt("version resource does not start with VS_VERSION_INFO");
  }
  if (DecodeFixed16(info + 2) < kFixedSize)
    return Status::NotFound(path, "version resource has no fixed file information");
  const uint8_t* fixed = info + kFixedOffset;
  if (DecodeFixed32(fixed) != kFixedSignature)
    return r.Corrupt("fixed file information has a wrong signature");
  version->file_version_ms = DecodeFixed32(fixed + 8);
  version->file_version_ls = DecodeFixed32(fixed + 12);
  version->product_version_ms = DecodeFixed32(fixed + 16);
  version->product_version_ls = DecodeFixed32(fixed + 20);
  return Status::OK();
}

// A read-only File over bytes in memory.
class MemoryFile : public File {
 public:
  MemoryFile(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  Status Read(uint64_t offset, void* buf, size_t n, size_t* got) override {
    *got = 0;
    if (offset >= size_) return Status::OK();
    *got = static_cast<size_t>(std::min<uint64_t>(n, size_ - offset));
    if (*got > 0) std::memcpy(buf, data_ + offset, *got);
    return Status::OK();
  }
  Status Write(uint64_t, const void*, size_t) override {
    return Status::AccessDenied("memory image");
  }
  Status Size(uint64_t* size) override {
    *size = size_;
    return Status::OK();
  }
  Status Truncate(uint64_t) override { return Status::AccessDenied("memory image"); }
  Status Flush() override { return Status::OK(); }
  Status LockRange(uint64_t, uint64_t) override { return Status::OK(); }
  Status UnlockRange(uint64_t, uint64_t) override { return Status::OK(); }
  Status Close() override { return Status::OK(); }

 private:
  const uint8_t* data_;
  size_t size_;
};

}  // namespace

Status ReadPeFileVersion(File& file, const std::string& path, FixedFileVersion* version) {
  Reader r(file, path);
  FixedFileVersion v;
  MORV_RETURN_IF_ERROR(ReadVersion(r, path, &v));
  *version = v;
  return Status::OK();
}

Status ParsePeFileVersion(const uint8_t* data, size_t size, const std::string& name,
                          FixedFileVersion* version) {
  MemoryFile file(data, size);
  return ReadPeFileVersion(file, name, version);
}

}  // namespace morv::platform
