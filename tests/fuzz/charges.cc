// Fuzz target for the revenue charge dump reader: the whole restore
// (RestoreRevenueCodeChargeDataWork) with the input as the dump, over a
// small revcode table kept in memory. Beyond the sanitizers: the restore
// succeeds or fails with one of its messages, and no charge field is ever
// left holding "*" (a charge the field cannot hold is refused).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/directories.h"
#include "common/failure.h"
#include "engine/engine.h"
#include "maintenance/maintenance.h"
#include "support/mem_env.h"
#include "xbase/create.h"

using namespace morv;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

const char* const kCodes[] = {"0100", "0250", "0300", "0360", "0450", "045 ", "1000", "9999"};

// revcode.dbf and revcode.mdx, made once.
const std::vector<uint8_t>& Table(const char* which) {
  static std::vector<uint8_t> dbf, mdx;
  if (dbf.empty()) {
    testing::MemEnv env;
    Check(xbase::CreateTable(env, "D\\revcode.dbf",
                             {{"REV_CODE", 'C', 4, 0}, {"REV_CHGS", 'N', 10, 2}})
              .ok());
    engine::CODE4* c4 = engine::code4initP(env);
    engine::DATA4* d4 = engine::d4open(c4, "D\\revcode.dbf");
    Check(d4 != nullptr);
    for (const char* code : kCodes) {
      Check(engine::d4appendBlank(d4) == 0);
      engine::f4assign(engine::d4field(d4, "REV_CODE"), code);
      engine::f4assignDouble(engine::d4field(d4, "REV_CHGS"), 1.5);
    }
    Check(engine::d4close(d4) == 0);
    engine::code4initUndo(c4);
    Check(xbase::CreateProductionIndex(env, "D\\revcode.dbf",
                                       {{"BY_CODE", "REV_CODE", "", false, false}})
              .ok());
    dbf = env.Bytes("D\\revcode.dbf");
    mdx = env.Bytes("D\\revcode.mdx");
  }
  return std::string(which) == "dbf" ? dbf : mdx;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  testing::MemEnv env;
  env.Put("D\\revcode.dbf", Table("dbf"));
  env.Put("D\\revcode.mdx", Table("mdx"));
  env.Put("P\\revupdmp.txt", std::vector<uint8_t>(data, data + size));
  Directories dirs;
  dirs.DataDirectory = "D\\";
  dirs.PrivateDirectory = "P\\";
  const CallStatus restored = RestoreRevenueCodeChargeDataWork(env, dirs);
  const bool ok = restored.ok();
  Check(ok == restored.message().empty());
  Check(ok || restored.message() == "Unable to restore Revenue Codes charges data.");

  engine::CODE4* c4 = engine::code4initP(env);
  engine::code4autoOpen(c4, 0);
  engine::DATA4* d4 = engine::d4open(c4, "D\\revcode.dbf");
  Check(d4 != nullptr);
  int records = 0;
  for (int rc = engine::d4top(d4); rc == 0; rc = engine::d4skip(d4, 1)) {
    const std::string charge = engine::f4str(engine::d4field(d4, "REV_CHGS"));
    Check(charge.find('*') == std::string::npos);
    ++records;
  }
  Check(records == static_cast<int>(sizeof kCodes / sizeof kCodes[0]));
  engine::d4close(d4);
  engine::code4initUndo(c4);
  return 0;
}
