// The versioned executable image (see version_exe.h). Layout written, all
// little-endian:
//
//   0x000  DOS header: "MZ", e_lfanew (0x3C) = 0x40
//   0x040  "PE\0\0", COFF header (i386, one section, optional header 224)
//   0x058  PE32 optional header: no code, image base 0x400000, sections
//          aligned 0x1000 in memory and 0x200 in the file, 16 data
//          directories of which only the resource table (index 2) is set
//   0x138  section table: ".rsrc" at RVA 0x1000, file offset 0x200
//   0x200  resource section:
//          +0x00 root directory, one id entry 16 (RT_VERSION) -> +0x18
//          +0x18 name directory, one id entry 1 -> +0x30
//          +0x30 language directory, one id entry 0x0409 -> data entry +0x48
//          +0x48 data entry: RVA of the VS_VERSIONINFO, its size
//          +0x58 VS_VERSIONINFO
//
// A version block is: uint16 length (up to the end of its last child),
// uint16 value length (bytes for binary values, characters with the
// terminator for text), uint16 type (0 binary, 1 text), the UTF-16 key
// with its terminator, padding to 4 bytes, the value, padding to 4 bytes,
// then the children, each starting on a 4-byte boundary.
#include "version_exe.h"

#include <memory>

#include "platform/coding.h"

namespace morv::mkinstall {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kFileAlignment = 0x200;
constexpr uint32_t kSectionAlignment = 0x1000;
constexpr uint32_t kPeOffset = 0x40;
constexpr uint32_t kOptionalHeaderSize = 224;
constexpr uint32_t kSectionRva = 0x1000;
constexpr uint32_t kVersionInfoAt = 0x58;  // within the resource section
constexpr uint16_t kLanguage = 0x0409;     // U.S. English
constexpr uint16_t kCodePage = 1252;

uint32_t AlignUp(uint32_t n, uint32_t to) { return (n + to - 1) / to * to; }

void Pad4(Bytes* b) {
  while (b->size() % 4 != 0) b->push_back(0);
}
void Put16(Bytes* b, uint16_t v) {
  b->push_back(static_cast<uint8_t>(v));
  b->push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes* b, uint32_t v) {
  Put16(b, static_cast<uint16_t>(v));
  Put16(b, static_cast<uint16_t>(v >> 16));
}
// ASCII text as UTF-16 with its terminator.
void PutWide(Bytes* b, const std::string& text) {
  for (char c : text) Put16(b, static_cast<uint8_t>(c));
  Put16(b, 0);
}

Bytes Block(const std::string& key, uint16_t type, const Bytes& value, uint16_t value_length,
            const std::vector<Bytes>& children) {
  Bytes b(6, 0);
  PutWide(&b, key);
  Pad4(&b);
  b.insert(b.end(), value.begin(), value.end());
  for (const Bytes& child : children) {
    Pad4(&b);
    b.insert(b.end(), child.begin(), child.end());
  }
  EncodeFixed16(b.data(), static_cast<uint16_t>(b.size()));
  EncodeFixed16(b.data() + 2, value_length);
  EncodeFixed16(b.data() + 4, type);
  return b;
}

Bytes TextBlock(const std::string& key, const std::string& text) {
  Bytes value;
  PutWide(&value, text);
  return Block(key, 1, value, static_cast<uint16_t>(text.size() + 1), {});
}

Bytes VersionInfo(const TFileVersion& v) {
  const uint32_t ms = static_cast<uint32_t>(v.Major) << 16 | v.Minor;
  const uint32_t ls = static_cast<uint32_t>(v.Release) << 16 | v.Build;
  Bytes fixed;
  Put32(&fixed, 0xFEEF04BD);  // signature
  Put32(&fixed, 0x00010000);  // structure version 1.0
  Put32(&fixed, ms);          // file version
  Put32(&fixed, ls);
  Put32(&fixed, ms);  // product version
  Put32(&fixed, ls);
  Put32(&fixed, 0x3F);     // flags mask
  Put32(&fixed, 0);        // flags
  Put32(&fixed, 0x40004);  // VOS_NT_WINDOWS32
  Put32(&fixed, 1);        // VFT_APP
  Put32(&fixed, 0);        // subtype
  Put32(&fixed, 0);        // date
  Put32(&fixed, 0);
  const std::string text = v.ToText();
  const Bytes strings =
      Block("StringFileInfo", 1, {}, 0,
            {Block("040904E4", 1, {}, 0,
                   {TextBlock("FileDescription", "TAVIK32"), TextBlock("FileVersion", text),
                    TextBlock("ProductName", "TAVIK32"), TextBlock("ProductVersion", text)})});
  Bytes translation;
  Put16(&translation, kLanguage);
  Put16(&translation, kCodePage);
  const Bytes vars =
      Block("VarFileInfo", 1, {}, 0,
            {Block("Translation", 0, translation, static_cast<uint16_t>(translation.size()), {})});
  return Block("VS_VERSION_INFO", 0, fixed, static_cast<uint16_t>(fixed.size()), {strings, vars});
}

// A resource directory with one entry naming `id`; `target` is the offset
// from the section start, with the high bit set for a subdirectory.
void Directory(Bytes* b, uint32_t id, uint32_t target) {
  for (int i = 0; i < 3; ++i) Put32(b, 0);  // characteristics, time, version
  Put16(b, 0);                              // named entries
  Put16(b, 1);                              // id entries
  Put32(b, id);
  Put32(b, target);
}

Bytes ResourceSection(const TFileVersion& version) {
  const Bytes info = VersionInfo(version);
  Bytes r;
  Directory(&r, 16, 0x80000000u | 0x18);
  Directory(&r, 1, 0x80000000u | 0x30);
  Directory(&r, kLanguage, 0x48);
  Put32(&r, kSectionRva + kVersionInfoAt);
  Put32(&r, static_cast<uint32_t>(info.size()));
  Put32(&r, 0);  // code page
  Put32(&r, 0);  // reserved
  r.resize(kVersionInfoAt, 0);
  r.insert(r.end(), info.begin(), info.end());
  return r;
}

}  // namespace

std::vector<uint8_t> VersionedExeImage(const TFileVersion& version) {
  const Bytes section = ResourceSection(version);
  const uint32_t raw_size = AlignUp(static_cast<uint32_t>(section.size()), kFileAlignment);
  const uint32_t headers_size = kFileAlignment;
  const uint32_t image_size =
      kSectionRva + AlignUp(static_cast<uint32_t>(section.size()), kSectionAlignment);

  Bytes b(kPeOffset, 0);
  b[0] = 'M';
  b[1] = 'Z';
  EncodeFixed32(b.data() + 0x3C, kPeOffset);
  Put32(&b, 0x00004550);  // "PE\0\0"
  // COFF header.
  Put16(&b, 0x14C);  // i386
  Put16(&b, 1);      // sections
  Put32(&b, 0);      // time stamp: the same bytes for the same version
  Put32(&b, 0);      // symbol table
  Put32(&b, 0);      // symbols
  Put16(&b, static_cast<uint16_t>(kOptionalHeaderSize));
  // Executable image, 32-bit machine, relocations, line numbers and local
  // symbols stripped.
  Put16(&b, 0x010F);
  // PE32 optional header.
  const size_t optional_at = b.size();
  Put16(&b, 0x10B);
  Put16(&b, 0);            // linker version
  Put32(&b, 0);            // size of code
  Put32(&b, raw_size);     // size of initialised data
  Put32(&b, 0);            // size of uninitialised data
  Put32(&b, 0);            // entry point: none, the image holds no code
  Put32(&b, kSectionRva);  // base of code
  Put32(&b, kSectionRva);  // base of data
  Put32(&b, 0x400000);     // image base
  Put32(&b, kSectionAlignment);
  Put32(&b, kFileAlignment);
  Put16(&b, 4);  // operating system version 4.0
  Put16(&b, 0);
  Put16(&b, 0);  // image version
  Put16(&b, 0);
  Put16(&b, 4);  // subsystem version 4.0
  Put16(&b, 0);
  Put32(&b, 0);  // Win32 version value
  Put32(&b, image_size);
  Put32(&b, headers_size);
  Put32(&b, 0);         // checksum
  Put16(&b, 2);         // Windows GUI subsystem
  Put16(&b, 0);         // DLL characteristics
  Put32(&b, 0x100000);  // stack reserve
  Put32(&b, 0x1000);    // stack commit
  Put32(&b, 0x100000);  // heap reserve
  Put32(&b, 0x1000);    // heap commit
  Put32(&b, 0);         // loader flags
  Put32(&b, 16);        // data directories
  for (int i = 0; i < 16; ++i) {
    Put32(&b, i == 2 ? kSectionRva : 0);
    Put32(&b, i == 2 ? static_cast<uint32_t>(section.size()) : 0);
  }
  b.resize(optional_at + kOptionalHeaderSize, 0);
  // Section table.
  for (char c : std::string(".rsrc\0\0\0", 8)) b.push_back(static_cast<uint8_t>(c));
  Put32(&b, static_cast<uint32_t>(section.size()));  // virtual size
  Put32(&b, kSectionRva);
  Put32(&b, raw_size);
  Put32(&b, headers_size);  // file offset of the raw data
  Put32(&b, 0);             // relocations
  Put32(&b, 0);             // line numbers
  Put16(&b, 0);
  Put16(&b, 0);
  Put32(&b, 0x40000040);  // initialised data, readable
  b.resize(headers_size, 0);
  b.insert(b.end(), section.begin(), section.end());
  b.resize(headers_size + raw_size, 0);
  return b;
}

Status WriteVersionedExe(platform::Env& env, const std::string& path,
                         const std::string& version_text) {
  TFileVersion version;
  if (!ParseVersionText(version_text, &version).ok()) {
    return Status::InvalidArgument(version_text, "not a version for the executable");
  }
  const Bytes image = VersionedExeImage(version);
  std::unique_ptr<platform::File> file;
  MORV_RETURN_IF_ERROR(
      env.OpenFile(path, platform::OpenMode::kCreate, platform::Share::kAll, &file));
  Status s = file->Write(0, image.data(), image.size());
  Status c = file->Close();
  return s.ok() ? c : s;
}

}  // namespace morv::mkinstall
