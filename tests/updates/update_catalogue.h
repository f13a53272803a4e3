// Test catalogues for the update procedures: a few rows in the shape of the
// real ones, over small tables with three records, one of them deleted.
#pragma once

#include <string>
#include <vector>

#include "update_fixture.h"
#include "updates/catalogue_row.h"

namespace morv::testing {

// The old "submit" and the structures its three updates ship, each adding a
// field ("S_SPLT837", then "S_PROVBRK", then "S_270ISA05").
Schema SubmitSchema(int generation);
std::vector<Row> SubmitRows();
// A claim table and its identifier side table; generation 1 adds
// "C_BILLNPI" and a memo field (the old one has no memo file).
Schema ClaimSchema(int generation);
Schema RecidSchema(int generation);
std::vector<Row> ClaimRows(const std::string& tag);
std::vector<Row> RecidRows(const std::string& tag);

CatalogueRow SingleTableRow(int number, const std::string& field, const std::string& clone);
CatalogueRow ClaimArchiveRow(int number);  // bcclaim + bcrecid, PerDirectory, "updt0050"
CatalogueRow NewTableRow(int number);      // bcrecnm + bccodes beside "bcclaim.dbf", "updt0040"

// Writes the clone folders the rows above use below the server directory.
void WriteSubmitClones(const Directories& dirs);
void WriteClaimClone(const Directories& dirs);
void WriteNewTableClone(const Directories& dirs);

// The claim tables in the data directory, in "archub92\a1\", "archub92\a2\"
// (already of the new structure when `a2_new`) and "arch1500\b1\"; plus an
// archive folder without claims and a plain file where folders are listed.
void WriteClaimDirectories(const Directories& dirs, bool a2_new);
inline const std::vector<std::string> kClaimEntries = {"", "archub92\\a1\\", "archub92\\a2\\",
                                                       "arch1500\\b1\\"};

}  // namespace morv::testing
