// Fuzz target for the .mdx reader (and the tree code that runs on what it
// reads). Input: the bytes of an .mdx for a fixed table (TEST1 C(50),
// TEST2 N(10), a date and a logical field, three records). The index is
// opened, every tag walked both ways and seeked, checked against the
// records, changed through the observer calls and rebuilt. Any damage must
// give an error result, never a crash or an endless loop; the sanitizers
// catch the rest.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/mem_env.h"
#include "support/mem_table.h"
#include "xbase/mdx/mdx_file.h"

using morv::indextest::MemTable;
using morv::testing::MemEnv;
using namespace morv::xbase::mdx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemEnv env;
  env.Put("T.MDX", std::vector<uint8_t>(data, data + size));
  MemTable table({{"TEST1", 'C', 50, 0}, {"TEST2", 'N', 10, 0}, {"D", 'D', 8, 0}, {"L", 'L', 1, 0}},
                 "TEST");
  table.Append({"test1", "10", "20260101", "T"});
  table.Append({"test2", "20", "", "F"});
  table.Append({"0test3", "15", "19991231", "T"}, true);
  std::unique_ptr<MdxFile> m;
  if (!MdxFile::Open(env, "T.MDX", table.schema(), true, &m).ok()) return 0;
  m->set_record_source(&table);
  for (int i = 0; i < m->tag_count(); ++i) {
    Tag& t = m->tag(i);
    Cursor c;
    size_t steps = 0;
    for (auto s = m->First(t, &c); s.ok() && c.valid() && steps < 200000; s = m->Next(t, &c))
      ++steps;
    steps = 0;
    for (auto s = m->Last(t, &c); s.ok() && c.valid() && steps < 200000; s = m->Prev(t, &c))
      ++steps;
    for (const char* text : {"test", "15", "20260101", ""}) {
      std::string key;
      bool partial;
      if (t.SeekKey(text, &key, &partial).ok()) (void)m->Seek(t, key, partial, &c);
    }
  }
  std::vector<std::string> problems;
  (void)m->Check(table, &problems);
  table.Append({"new", "5", "20000101", "T"});
  (void)m->OnAppend(table.View(4));
  std::string before = table.rows[0];
  table.rows[0] = table.Make({"changed", "7", "", "F"});
  morv::xbase::RecordView b{&table.schema(), reinterpret_cast<const uint8_t*>(before.data()), 1};
  (void)m->OnChange(b, table.View(1));
  if (m->Rebuild(table).ok()) {
    problems.clear();
    if (!m->Check(table, &problems).ok() || !problems.empty())
      __builtin_trap();  // a rebuild must be consistent
  }
  (void)m->Close();
  return 0;
}
