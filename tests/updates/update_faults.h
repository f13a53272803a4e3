// The faults the update tests inject through platform::FaultEnv: a failed
// copy leaves half the file behind (a copy broken off by a full disk),
// unlocking never fails (a lock taken can always be given back), and the
// countdown runs over the file-system calls an update makes, existence
// tests included.
#pragma once

#include <cstdint>

#include "platform/fault_env.h"

namespace morv::testing {

inline constexpr platform::FaultOptions kUpdateFaultOptions{.unlock_can_fail = false,
                                                            .torn_copy = true};

inline constexpr uint32_t kUpdateFaultOps = (platform::kFaultAll | platform::kFaultExists) &
                                            ~(platform::kFaultShortPath | platform::kFaultRegistry |
                                              platform::kFaultIni | platform::kFaultVersion);

}  // namespace morv::testing
