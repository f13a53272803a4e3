// One installed version for every distinct first update of the version
// table, so that generated installations can start anywhere the real ones
// do.
#pragma once

#include <string>
#include <vector>

namespace morv::mkinstall {

struct StartVersion {
  std::string version;  // "2.16.0.100"
  int first_update;     // the version's first needed update; kFinal: nothing to run
};

// Ascending by first update; the last entry has nothing to run.
const std::vector<StartVersion>& StartVersions();

}  // namespace morv::mkinstall
