/*
 * Asks isatty about descriptor 1; a file or pipe gives false.
 */
#include <unistd.h>

#include "platform/console.h"

namespace morv::platform {

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) != 0; }

}  // namespace morv::platform
