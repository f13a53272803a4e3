// xbtool: looks at and makes xBase tables through our engine, for people who
// look after the application's tables and for tests. Usage: xbtool COMMAND
// ARGS...; exit status 0 on success, 1 on failure or when a command found
// problems (message on standard error), 2 for a usage error.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>

#include "tools/cli/cli.h"
#include "tools/xbtool/command.h"

namespace morv::xbtool {

std::vector<Command>& Commands() {
  static std::vector<Command> commands;
  return commands;
}

void Context::Warn(const std::string& text) { tools::Warn(who, text); }

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          // Table texts carry no code page mark we could trust: bytes above
          // 126 are given as the Latin-1 characters of the same number.
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04X", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

Status ReadTextFile(platform::Env& env, const std::string& path, std::string* text) {
  std::unique_ptr<platform::File> f;
  MORV_RETURN_IF_ERROR(env.OpenFile(path, platform::OpenMode::kRead, platform::Share::kAll, &f));
  uint64_t size = 0;
  Status s = f->Size(&size);
  if (s.ok() && size > (1u << 20)) s = Status::InvalidArgument(path, "file larger than 1 MiB");
  if (s.ok()) {
    text->resize(static_cast<size_t>(size));
    size_t got = 0;
    s = f->Read(0, text->data(), text->size(), &got);
    text->resize(got);
  }
  Status c = f->Close();
  return s.ok() ? c : s;
}

}  // namespace morv::xbtool

int main(int argc, char** argv) {
  using morv::xbtool::Command;
  using morv::xbtool::Commands;
  morv::tools::CommandLine cli("xbtool", "Looks at and makes xBase tables (.dbf, .dbt, .mdx).");
  cli.RequireCommand();
  // Per command: its arguments' values and its flags' states.
  struct Parsed {
    const Command* command;
    morv::tools::CommandLine* sub;
    std::vector<std::string> values;              // single arguments
    std::vector<std::vector<std::string>> lists;  // arguments taking the rest
    std::map<std::string, bool> flags;
  };
  std::vector<Parsed> parsed;
  parsed.reserve(Commands().size());
  std::vector<Command> commands = Commands();
  std::sort(commands.begin(), commands.end(),
            [](const Command& a, const Command& b) { return std::string(a.name) < b.name; });
  for (const Command& c : commands) {
    parsed.push_back({&c, &cli.Command(c.name, c.help), {}, {}});
    Parsed& p = parsed.back();
    p.values.resize(c.arguments.size());
    p.lists.resize(c.arguments.size());
    for (size_t i = 0; i < c.arguments.size(); ++i) {
      const auto& a = c.arguments[i];
      morv::tools::Arg o = a.many ? p.sub->Texts(a.name, &p.lists[i], a.help)
                                  : p.sub->Text(a.name, &p.values[i], a.help);
      o.Placeholder("");
      if (a.required) o.Required();
    }
    for (const auto& f : c.flags) p.sub->Flag(f.name, &p.flags[f.name], f.help);
  }
  if (int rc = cli.Parse(argc, argv); rc != morv::tools::kExitParsed) return rc;
  for (Parsed& p : parsed) {
    if (!p.sub->chosen()) continue;
    std::vector<std::string> args;
    for (size_t i = 0; i < p.command->arguments.size(); ++i) {
      if (p.command->arguments[i].many) {
        args.insert(args.end(), p.lists[i].begin(), p.lists[i].end());
      } else if (p.sub->Given(p.command->arguments[i].name)) {
        args.push_back(p.values[i]);
      }
    }
    std::set<std::string> flags;
    for (const auto& [name, on] : p.flags) {
      if (on) flags.insert(name);
    }
    // A folder where a file is named is said as such, not as the
    // operating system's "access denied".
    morv::platform::Env& env = morv::platform::DefaultEnv();
    for (size_t i = 0; i < p.command->arguments.size(); ++i) {
      const bool file = std::string(p.command->arguments[i].name).find('.') != std::string::npos;
      if (file && !p.values[i].empty() && env.DirectoryExists(p.values[i])) {
        return morv::tools::ReportFailure(
            p.sub->Who(),
            morv::Status::InvalidArgument(p.values[i], "is a folder, where a file is named"));
      }
    }
    morv::xbtool::Context context(env, std::move(args), std::move(flags), std::cout, p.sub->Who());
    morv::Status s = p.command->run(context);
    std::cout.flush();
    if (!s.ok()) return morv::tools::ReportFailure(context.who, s);
    return context.failed ? morv::tools::kExitFailure : morv::tools::kExitOk;
  }
  return morv::tools::kExitUsage;
}
