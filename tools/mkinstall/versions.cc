// Representative versions of the version table, one per first update, as
// the library's version table gives them.
#include "versions.h"

#include "structures.h"
#include "updates/version_table.h"

namespace morv::mkinstall {

const std::vector<StartVersion>& StartVersions() {
  static const std::vector<StartVersion>* starts = [] {
    auto* out = new std::vector<StartVersion>();
    for (const VersionTableStart& s : VersionTableStarts()) {
      out->push_back({s.version.ToText(), s.lookup.outcome == VersionOutcome::NothingToRun
                                              ? kFinal
                                              : s.lookup.first_update});
    }
    return out;
  }();
  return *starts;
}

}  // namespace morv::mkinstall
