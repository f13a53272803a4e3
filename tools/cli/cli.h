// The command-line conventions every tool of this folder shares, on CLI11:
//
//  - `--help` / `-h` (also after a subcommand) print the usage on standard
//    output and exit 0; `--version` prints "NAME VERSION" and exits 0;
//  - a usage error (unknown command or option, missing or malformed
//    argument) prints "NAME[ COMMAND]: error: WHAT" and then the usage on
//    standard error and exits 2;
//  - a failure of the work prints "NAME[ COMMAND]: error: STATUS" and exits
//    1; a warning prints "NAME[ COMMAND]: warning: TEXT".
//
// CLI11 reports parse errors by throwing; Parse is the one place where they
// are caught, and nothing else of a tool lets an exception through.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "platform/status.h"

namespace morv::tools {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitParsed = -1;  // Parse: go on with the work

// Help and version options, and the help layout, on app and (through
// CLI11's inheritance) on the subcommands added after this call.
void SetConventions(CLI::App& app);

// Parses argv. kExitParsed when the work should go on; otherwise the exit
// code after help or version (0) or a reported usage error (2).
int Parse(CLI::App& app, int argc, char** argv);

// The name errors of this app are reported under: "xbtool dump".
std::string Who(const CLI::App& app);

// A usage error found after parsing (arguments that do not go together):
// reported as Parse reports its own. Returns kExitUsage.
int UsageError(const CLI::App& app, const std::string& what);

// "WHO: error: STATUS" on standard error. Returns kExitFailure.
int ReportFailure(const std::string& who, const Status& status);
// "WHO: warning: TEXT" on standard error.
void Warn(const std::string& who, const std::string& text);

// Checks that a value is an absolute path in the form the application
// uses: a drive letter ("Z:\tmp\inst"; natively the letter stands for "/"),
// a UNC path, or one that starts at the root ("/tmp/inst", "\tmp\inst").
CLI::Validator AbsolutePath();

}  // namespace morv::tools
