// Whether the program's standard output is a terminal (a console window on
// Windows), so a tool can show a line that rewrites itself there and plain
// lines in a file or a pipe.
#pragma once

namespace morv::platform {

bool StandardOutputIsTerminal();

}  // namespace morv::platform
