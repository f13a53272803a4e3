// The generator's check of itself: the table structures against the
// catalogue. Every row's update-needed test must report "needed" on the
// structure before the row and "not needed" on the row's clone; a run from
// any start version must reach the final structures and a second run must
// find nothing to do; memo rules must match the memo fields; every field,
// tag and table a translation reads or writes must be there when it runs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/env.h"
#include "structures.h"
#include "updates/catalogue_row.h"

namespace morv::mkinstall {

// What the row's update-needed test reports for a table of this structure
// (nullopt: the table does not exist). `table_exists_in_data` is what the
// IfTableExists modifier looks at.
bool NeededOn(const UpdateNeededTest& test, const std::optional<Structure>& table,
              bool table_exists_in_data = true);

// Every inconsistency found, one sentence each; empty when consistent.
std::vector<std::string> CheckStructures();

// The same claim on files, with the library's own update-needed test: for
// every row, a table written in the structure before the row (below
// `scratch`, a Windows-form folder that is created and emptied) needs the
// update, and the clone folder's table written by WriteInstallation below
// `clone_root` does not.
std::vector<std::string> CheckStructureFiles(platform::Env& env, const std::string& scratch,
                                             const std::string& clone_root);

// The records of a written data directory against the cases the
// translations tell apart (a claim with all three physicians, both
// identifiers of a line party without qualifiers, UPINs of each shape, day
// counts with day value codes already there, submitters of type " 1",
// providers of each qualifying kind, ...), for every translation whose update
// an installation starting at `first_update` runs. One sentence per case no
// record reaches; empty when all are reached.
std::vector<std::string> CheckTranslationCases(platform::Env& env, const std::string& data,
                                               int first_update);

// The records of a written installation (its data directory) against the
// rules of the translations of updates 0165 to 0169 that the data must
// reach: paperwork codes of every cell of the code tables and unmapped
// ones, payer sequences "01", "02" and others, identifier rows of type
// "MSCP" already present, line narratives of 0, 1, 3, 49, 50 and 60 lines
// and lines of 80 and 81 characters, purchased service names with and
// without a comma; and nothing no translation can take (an authorization on
// a payer without a sequence). Tables a version no longer has in their old
// structure are passed over. One sentence per problem; empty when it holds.
std::vector<std::string> CheckTranslationData(platform::Env& env, const std::string& data);

}  // namespace morv::mkinstall
