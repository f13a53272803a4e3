// Stand-in for the structure update driver until it is built: every run
// fails with an honest message, so no call reports updates as applied that
// were never applied. Delete this file when the real driver joins the
// library.
#include "updates/driver.h"

#include "common/call_error.h"

namespace morv {

bool RunUpdatesForVersion(platform::Env&, const Directories&, const TFileVersion&,
                          const std::vector<CatalogueRow>&) {
  return FailWith("Update driver not available.");
}

}  // namespace morv
