// The byte of a lock file that OpenLockFile holds with an exclusive
// byte-range lock, in both builds (platform internal). Windows processes
// keep each other out with the share mode already; the byte lock is what a
// process of the other world sees: Wine passes LockFileEx on to the host's
// record locks, and a Samba share maps it to the server's, so a native
// process (an OFD write lock) and a Windows process (LockFileEx) on one lock
// file exclude each other. Far past any data, well inside a 64-bit off_t.
#pragma once

#include <cstdint>

namespace morv::platform {

inline constexpr uint64_t kLockFileByte = 0x7FFFFFFF00000003ULL;

}  // namespace morv::platform
