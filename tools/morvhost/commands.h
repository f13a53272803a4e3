// The commands of morvhost besides calling an export, each in a file of its
// own; argv[0] is the command's name. They return the process's exit code.
#pragma once

#include "verify.h"
#include "version_list.h"

namespace morv::host {

// plan [--param VERSION] [--json]
int PlanMain(int argc, char** argv);

// recover [--abandon [--yes]] (recover.h)
int RecoverMain(int argc, char** argv);

}  // namespace morv::host
