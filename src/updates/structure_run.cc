#include "updates/structure_run.h"

#include "updates/procedures.h"

namespace morv {

CallStatus RunStructureUpdates(const std::vector<TStructureUpdate>& updates, int first,
                               AppliedFlags& applied) {
  applied.Clear();
  CallStatus result;
  for (const TStructureUpdate& u : updates) {
    if (u.Number < first) continue;
    try {
      result = u.Apply(applied[u.Number]);
    } catch (...) {
      result = CallStatus::Failed(msg::UpdateMessage(u.Number, msg::kException), ExceptionCause());
    }
    if (!result.ok()) break;
  }
  if (!result.ok()) RollBackStructureUpdates(updates, applied);
  return result;
}

void RollBackStructureUpdates(const std::vector<TStructureUpdate>& updates, AppliedFlags& applied) {
  for (auto it = updates.rbegin(); it != updates.rend(); ++it) {
    if (!applied.IsSet(it->Number)) continue;
    try {
      it->Restore();
    } catch (...) {
      // A restore that cannot finish must not keep the others from running.
    }
  }
}

}  // namespace morv
