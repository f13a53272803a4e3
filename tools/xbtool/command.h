// xbtool's command table. Each subcommand lives in a source file of this
// folder and registers itself with a static XbtoolCommand object, declaring
// its arguments and flags; main builds the command line from the table, so
// every subcommand follows the same conventions (tools/cli). Commands
// report through their Status and, for what they could still do, warnings.
#pragma once

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/status.h"

namespace morv::xbtool {

struct Argument {
  const char* name;  // "TABLE.dbf"
  const char* help;
  bool required = true;
  bool many = false;  // takes every remaining argument (at least one when required)
};

struct Flag {
  const char* name;  // "--force"
  const char* help;
};

// What a command gets: its arguments in order (an optional one left out is
// absent, not empty), the flags given, and where to write.
class Context {
 public:
  Context(platform::Env& env, std::vector<std::string> args, std::set<std::string> flags,
          std::ostream& out, std::string who)
      : env(env), args(std::move(args)), out(out), who(std::move(who)), flags_(std::move(flags)) {}

  bool Flag(const std::string& name) const { return flags_.count(name) != 0; }
  // Prints "xbtool COMMAND: warning: TEXT" on standard error.
  void Warn(const std::string& text);
  // A warning after which the command still did what it could, but the
  // exit code says that not all was well.
  void WarnAndFail(const std::string& text) {
    Warn(text);
    failed = true;
  }

  platform::Env& env;
  const std::vector<std::string> args;
  std::ostream& out;
  const std::string who;
  bool failed = false;

 private:
  std::set<std::string> flags_;
};

struct Command {
  const char* name;
  const char* help;  // one line
  std::vector<Argument> arguments;
  std::vector<Flag> flags;
  Status (*run)(Context& context);
};

std::vector<Command>& Commands();

struct XbtoolCommand {
  explicit XbtoolCommand(const Command& c) { Commands().push_back(c); }
};

// Text with JSON string escapes, in quotes.
std::string JsonString(const std::string& text);

// Reads the whole (small) file at path.
Status ReadTextFile(platform::Env& env, const std::string& path, std::string* text);

}  // namespace morv::xbtool
