// morvhost versions: the library's version table, for the people who must
// say which version an installation has (--param, mkinstall --app-version):
// each version or range of versions, the first update the call runs for
// it and how many updates that is, or that it needs none. A version the
// table does not list has no entry, and the update call refuses it.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "updates/catalogue_row.h"
#include "updates/version_table.h"

namespace morv::host {

// "1.65.0.100", or "1.66.0.100 to 1.67.0.100" for a run of Minor numbers.
std::string VersionsText(const VersionTableEntry& entry);

void PrintVersions(const std::vector<VersionTableEntry>& entries,
                   const std::vector<CatalogueRow>& catalogue, std::ostream& out);
std::string VersionsJson(const std::vector<VersionTableEntry>& entries,
                         const std::vector<CatalogueRow>& catalogue);

// What an update call's result alone does not tell: that the version table
// has no entry for `version` ("2.0.0.0"), or nothing to run for it. "" for
// a version the call runs updates for.
std::string VersionTableNote(VersionOutcome outcome, const std::string& version);

// The command; exit code 0.
int VersionsMain(int argc, char** argv);

}  // namespace morv::host
