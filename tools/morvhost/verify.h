// morvhost verify: checks every table the reindex would visit (the live
// tables TAVIK32.INI lists, every claim archive table) the way the library
// itself would look at it, changing nothing:
//   - the ".dbf" header against the file's size (what the reindex's header
//     repair would find and do about it);
//   - the table as the engine reads it, and every memo pointer inside the
//     ".dbt" (block and claimed length);
//   - every tag of the production index with the engine's checker (a table
//     without its index stops the reindex, except "UTILMAST");
//   - the structure the table should have at the installed version: that
//     of the clone of the last update below the version's first one that
//     replaces the table, or of a later one (a run, or an archive made by a
//     newer installation, may have gone further).
// One line per problem, naming the table's path and what is wrong.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/env.h"
#include "updates/catalogue_row.h"

namespace morv::host {

struct VerifyProblem {
  std::string path;  // the table's ".DBF" (or the file concerned)
  std::string what;
};

struct VerifyResult {
  int tables = 0;
  std::vector<VerifyProblem> problems;
  // Set when the installation cannot be looked at at all (no directories).
  std::string fatal;
  // Why the structure check was left out (the version is not known).
  std::string structure_skipped;
};

// `parameter`: the installed version as the host's parameter text (null:
// from TAVIK32.EXE), for the structure check.
VerifyResult VerifyInstallation(platform::Env& env, const char* parameter,
                                const std::vector<CatalogueRow>& catalogue);

void PrintVerifyResult(const VerifyResult& result, std::ostream& out);

// verify [--param VERSION] [--repair [--yes]]: exit code 0 only when all is
// well (after the repair, when one ran). `reindex` runs the library's
// ReindexAllDatabaseFiles export and returns its result.
int VerifyMain(int argc, char** argv, const std::function<int()>& reindex);

}  // namespace morv::host
