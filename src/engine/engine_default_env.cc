// code4initP() without an Env: the process's default one. Kept apart so that
// programs which always pass their own Env do not need the platform's.
#include "engine/engine_internal.h"

namespace morv::engine {

CODE4* code4initP() { return code4initP(platform::DefaultEnv()); }

}  // namespace morv::engine
