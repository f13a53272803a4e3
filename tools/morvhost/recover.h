// morvhost recover: what an interrupted update left (the journal and the
// marker) and what the next UpdateDatabaseStructures call will do about it,
// from the library's own PlanRecovery (updates/recovery.h); with --abandon,
// after the tables were put back by hand, retires the journal and the marker
// so the next call leaves the tables as they are. `plan` and `verify` show
// the same account first.
#pragma once

#include <ostream>
#include <string>

#include "updates/recovery.h"

namespace morv::host {

// What recovery will do, one line per step; nothing for kNothing.
void PrintRecovery(const RecoveryPlan& plan, std::ostream& out);
// The same as a JSON object's text.
std::string RecoveryJson(const RecoveryPlan& plan);
// A line for verify: the interrupted update and its remedy; "" when there is
// nothing to report.
std::string RecoveryProblem(const RecoveryPlan& plan);

// recover [--abandon [--yes]]: exit 0 when nothing stops the next call (or
// the retirement was done), 1 when recovery would refuse or the retirement
// failed or was declined, 2 for a usage error.
int RecoverMain(int argc, char** argv);

}  // namespace morv::host
