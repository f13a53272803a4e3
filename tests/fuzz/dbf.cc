// Fuzz target for the .dbf and .dbt readers (and the writers that run on
// what they read). Input: a 4-byte little-endian length n, then n bytes of
// .dbf, then the rest as the .dbt. Both files live in memory; the table is
// opened through the engine, every record and memo read, then a memo text
// assigned, a record appended and the table packed. Any failure must be an
// error result; the sanitizers catch the rest.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "support/mem_env.h"

using namespace morv::engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  size_t n = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<size_t>(data[3]) << 24);
  data += 4;
  size -= 4;
  if (n > size) n = size;
  morv::testing::MemEnv env;
  env.Put("T.DBF", std::vector<uint8_t>(data, data + n));
  env.Put("T.DBT", std::vector<uint8_t>(data + n, data + size));
  CODE4* c4 = code4initP(env);
  code4autoOpen(c4, 0);
  code4accessMode(c4, 1);
  DATA4* d = d4open(c4, "T.DBF");
  if (d != nullptr) {
    int fields = d4numFields(d);
    FIELD4* memo = nullptr;
    int rc = d4top(d);
    for (int i = 0; rc == r4success && i < 10000; ++i) {
      for (int j = 1; j <= fields; ++j) {
        FIELD4* f = d4fieldJ(d, j);
        (void)f4str(f);
        double v = 0;
        (void)f4double2(f, &v);
        if (f4type(f) == 'M') {
          memo = f;
          (void)f4memoStr(f);
          code4errorCode(c4, 0);
        }
      }
      (void)d4deleted(d);
      rc = d4skip(d, 1);
    }
    code4errorCode(c4, 0);
    if (d4top(d) == r4success && memo != nullptr) {
      (void)f4memoAssign(memo, "a text longer than the one before, perhaps");
      (void)d4delete(d);
    }
    code4errorCode(c4, 0);
    if (d4appendBlank(d) == r4success) {
      if (fields > 0) f4assignDouble(d4fieldJ(d, 1), 12.5);
      if (memo != nullptr) (void)f4memoAssign(memo, "new");
      (void)d4writeLow(d, d4recNoLow(d), 0, 1);
    }
    code4errorCode(c4, 0);
    (void)d4pack(d);
    code4errorCode(c4, 0);
    (void)d4close(d);
  }
  code4initUndo(c4);
  return 0;
}
