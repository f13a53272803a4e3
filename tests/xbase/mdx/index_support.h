// Shared helpers of the index tests: walking a tag into a list, running the
// checker, and reading sample files.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "mem_table.h"
#include "status_matchers.h"
#include "xbase/dbf_format.h"
#include "xbase/mdx/mdx_file.h"

namespace morv::indextest {

using Entries = std::vector<std::pair<std::string, uint32_t>>;

inline Entries Walk(xbase::mdx::MdxFile& f, xbase::mdx::Tag& tag) {
  Entries out;
  xbase::mdx::Cursor c;
  Status s = f.First(tag, &c);
  EXPECT_OK(s) << s.ToString();
  while (s.ok() && c.valid()) {
    out.emplace_back(c.key(), c.recno());
    s = f.Next(tag, &c);
    EXPECT_OK(s) << s.ToString();
  }
  return out;
}

inline std::string Problems(xbase::mdx::MdxFile& f, xbase::RecordSource& src) {
  std::vector<std::string> problems;
  Status s = f.Check(src, &problems);
  if (!s.ok()) return s.ToString();
  std::string all;
  for (auto& p : problems) all += p + "\n";
  return all;
}

// Whether the sample files of other programs are where the build found them.
inline bool SamplesPresent() {
  std::ifstream in(std::string(MORV_SAMPLES_DIR) + "/idataconnect__jdbfdriver/TEST.DBF",
                   std::ios::binary);
  return in.good();
}

// The bytes of a file below the source tree (sample files).
inline std::vector<uint8_t> ReadSourceFile(const std::string& relative) {
  std::ifstream in(std::string(MORV_SAMPLES_DIR) + "/" + relative, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A table read from sample .dbf bytes (header, field descriptors, records).
inline MemTable TableFromDbf(const std::vector<uint8_t>& d, const std::string& alias) {
  std::vector<MemTable::Field> fields;
  const uint32_t header = xbase::DbfHeaderLength(d.data());
  const uint32_t reclen = xbase::DbfRecordLength(d.data());
  const uint32_t count = xbase::DbfRecordCount(d.data());
  for (size_t p = 32; p + 32 <= header && d[p] != 0x0D; p += 32) {
    MemTable::Field f;
    for (size_t i = 0; i < 11 && d[p + i]; ++i) f.name += static_cast<char>(d[p + i]);
    f.type = static_cast<char>(d[p + 11]);
    f.length = d[p + 16];
    f.decimals = d[p + 17];
    fields.push_back(f);
  }
  MemTable t(fields, alias);
  for (uint32_t r = 0; r < count; ++r)
    t.rows.emplace_back(reinterpret_cast<const char*>(d.data()) + header + r * reclen, reclen);
  return t;
}

}  // namespace morv::indextest
