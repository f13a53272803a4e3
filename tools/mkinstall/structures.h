// The table structures the sample installations are written in: the
// library's own definitions (updates/table_structures.h), named here as the
// generator's.
#pragma once

#include "updates/table_structures.h"

namespace morv::mkinstall {
using namespace morv::structures;
}  // namespace morv::mkinstall
