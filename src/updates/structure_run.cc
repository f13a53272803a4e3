#include "updates/structure_run.h"

#include "common/call_error.h"
#include "updates/procedures.h"

namespace morv {

bool RunStructureUpdates(const std::vector<TStructureUpdate>& updates, int first,
                         AppliedFlags& applied) {
  applied.Clear();
  CallErrorText().clear();
  bool ok = true;
  for (const TStructureUpdate& u : updates) {
    if (u.Number < first) continue;
    try {
      ok = u.Apply(applied[u.Number]);
    } catch (...) {
      ok = FailWith(UpdateMessage(u.Number, msg::kException));
    }
    if (!ok) break;
  }
  if (!ok) RollBackStructureUpdates(updates, applied);
  return ok;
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
