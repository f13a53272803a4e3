// The command-line conventions every tool of this folder shares:
//
//  - `--help` / `-h` at every level (the tool and each of its commands)
//    print the usage on standard output and exit 0; so does `--version`,
//    with "TOOL VERSION";
//  - the help names the environment the level reads (Environment());
//  - a usage error (unknown command or option, missing or malformed
//    argument) prints "TOOL[ COMMAND]: error: WHAT" and then the usage on
//    standard error and exits 2;
//  - a failure of the work prints "TOOL[ COMMAND]: error: STATUS" and exits
//    1; a warning prints "TOOL[ COMMAND]: warning: TEXT".
//
// The parsing is CLI11's, kept inside cli.cc: this header names its types
// only, so a tool's sources do not compile it. CLI11 reports parse errors
// by throwing; Parse is the one place where they are caught, and nothing
// else of a tool lets an exception through.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/status.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace morv::tools {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitParsed = -1;  // Parse: go on with the work

// An environment variable a tool reads, for its help.
struct EnvironmentVariable {
  std::string name;
  std::string meaning;
};

// The environment the library's registry functions read in this build
// (natively the store MORV_REGISTRY names; none on Windows, where the
// settings are the registry's), for the help of the tools that read the
// installation's settings.
std::vector<EnvironmentVariable> RegistryEnvironment();

// One option or argument of a command line, to be refined where it is
// added: cli.Text("--root", &root, "...").Placeholder("DIR").AbsolutePath().
class Arg {
 public:
  // The word the help shows for the value ("DIR"); "" shows none.
  Arg& Placeholder(const std::string& word);
  Arg& Required();
  // An absolute path in the form the application uses: a drive letter
  // ("Z:\tmp\inst"; natively the letter stands for "/"), a UNC path, or one
  // that starts at the root ("/tmp/inst", "\tmp\inst").
  Arg& AbsolutePath();
  Arg& Range(int64_t low, int64_t high);
  Arg& NonNegativeNumber();
  Arg& OneOf(const std::vector<std::string>& choices);
  // Allowed only together with `other`.
  Arg& Needs(const Arg& other);
  // A repeatable option takes one value each time it is given.
  Arg& OneValueEach();
  // Given on the command line (after Parse).
  bool given() const;

 private:
  friend class CommandLine;
  explicit Arg(CLI::Option* option) : option_(option) {}
  CLI::Option* option_;
};

// A tool's command line, or one of its commands ("xbtool dump"). Options
// are named "--name"; any other name is a positional argument.
class CommandLine {
 public:
  CommandLine(const std::string& name, const std::string& description);
  ~CommandLine();
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  // A command of this tool, with the same conventions; owned by it.
  CommandLine& Command(const std::string& name, const std::string& description);
  // Exactly one command must be given.
  void RequireCommand();
  // Text after the options in the help.
  void Footer(const std::string& text);
  // The environment variables this level reads, listed in its help; a
  // command without a list of its own has its tool's.
  void Environment(const std::vector<EnvironmentVariable>& variables);

  Arg Text(const std::string& name, std::string* value, const std::string& help);
  // Every value given (a positional one takes the rest of the line).
  Arg Texts(const std::string& name, std::vector<std::string>* values, const std::string& help);
  Arg Number(const std::string& name, int* value, const std::string& help);
  Arg Number(const std::string& name, uint64_t* value, const std::string& help);
  Arg Flag(const std::string& name, bool* value, const std::string& help);

  // Parses argv (of the tool: call it on the tool's CommandLine). Returns
  // kExitParsed when the work should go on; otherwise the exit code after
  // help or version (0) or a reported usage error (2).
  int Parse(int argc, char** argv);

  // This command was given (after Parse).
  bool chosen() const;
  // The option or argument `name` was given (after Parse).
  bool Given(const std::string& name) const;
  // The name errors of this level are reported under: "xbtool dump".
  std::string Who() const;
  // A usage error found after parsing (arguments that do not go together):
  // reported as Parse reports its own. Returns kExitUsage.
  int UsageError(const std::string& what) const;

 private:
  CommandLine(CommandLine* parent, CLI::App* app);
  void Prepare();

  CommandLine* parent_ = nullptr;
  std::unique_ptr<CLI::App> owned_;  // the tool's; a command's is its tool's
  CLI::App* app_;
  std::vector<std::unique_ptr<CommandLine>> commands_;
  std::string footer_;
  bool has_environment_ = false;
  std::vector<EnvironmentVariable> environment_;
};

// "WHO: error: STATUS" on standard error. Returns kExitFailure.
int ReportFailure(const std::string& who, const Status& status);
// "WHO: warning: TEXT" on standard error.
void Warn(const std::string& who, const std::string& text);

}  // namespace morv::tools
