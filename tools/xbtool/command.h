// xbtool's command table. Each subcommand lives in its own source file and
// registers itself with a static XbtoolCommand object, so new subcommands
// (index tags, reindex, checks) are added as files without touching the
// others. Commands report through their Status; main prints it.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/status.h"

namespace morv::xbtool {

struct Command {
  const char* name;
  const char* usage;  // arguments, e.g. "TABLE.dbf [OUT.csv]"
  const char* help;   // one line
  int min_args;
  int max_args;
  Status (*run)(platform::Env& env, const std::vector<std::string>& args, std::ostream& out);
};

std::vector<Command>& Commands();

struct XbtoolCommand {
  explicit XbtoolCommand(const Command& c) { Commands().push_back(c); }
};

// Writes text to path through env (replacing the file).
Status WriteTextFile(platform::Env& env, const std::string& path, const std::string& text);
// Reads the whole (small) file at path.
Status ReadTextFile(platform::Env& env, const std::string& path, std::string* text);

}  // namespace morv::xbtool
