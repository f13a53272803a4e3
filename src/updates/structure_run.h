// The run of the structure updates from a first update number, and the
// roll-back of the updates of that run that passed their point of no return.
//
// Invariants of a run:
//  1. every update of the run has an applied flag of its own, 0 when the
//     run starts;
//  2. updates are applied in ascending number, each at most once, and none
//     after the first that fails;
//  3. a failed run restores, in descending number, exactly the updates whose
//     flag is set (the failed one included when it had set its flag);
//  4. a failed run's result is the failed update's message and cause.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "common/failure.h"
#include "updates/catalogue_row.h"
#include "updates/update_run.h"

namespace morv {

struct TStructureUpdate {
  int Number = 0;
  // Sets its flag to 0 on entry and to 1 at its point of no return; OK when
  // done or not needed, else the update's message and cause. Never throws.
  std::function<CallStatus(uint8_t& applied)> Apply;
  // Copies the update's tables back from their backups; returns nothing to
  // the run (a step it cannot do goes to the run's log and the sink).
  std::function<void()> Restore;
};

// The updates of a catalogue, ascending by number, each applying its row's
// procedure inside `run`.
std::vector<TStructureUpdate> StructureUpdates(UpdateRun& run,
                                               const std::vector<CatalogueRow>& catalogue);

[[nodiscard]] CallStatus RunStructureUpdates(const std::vector<TStructureUpdate>& updates,
                                             int first, AppliedFlags& applied);
void RollBackStructureUpdates(const std::vector<TStructureUpdate>& updates, AppliedFlags& applied);

}  // namespace morv
