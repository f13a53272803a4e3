// xbtool: looks at and makes xBase tables through our engine, for people who
// look after the application's tables and for tests. Usage: xbtool COMMAND
// ARGS...; exit status 0 on success, 1 on failure (message on stderr), 2 for
// a usage error.
#include <algorithm>
#include <cstring>
#include <iostream>

#include "tools/xbtool/command.h"

namespace morv::xbtool {

std::vector<Command>& Commands() {
  static std::vector<Command> commands;
  return commands;
}

Status WriteTextFile(platform::Env& env, const std::string& path, const std::string& text) {
  std::unique_ptr<platform::File> f;
  MORV_RETURN_IF_ERROR(env.OpenFile(path, platform::OpenMode::kCreate, platform::Share::kAll, &f));
  Status s = f->Write(0, text.data(), text.size());
  Status c = f->Close();
  return s.ok() ? c : s;
}

Status ReadTextFile(platform::Env& env, const std::string& path, std::string* text) {
  std::unique_ptr<platform::File> f;
  MORV_RETURN_IF_ERROR(env.OpenFile(path, platform::OpenMode::kRead, platform::Share::kAll, &f));
  uint64_t size = 0;
  Status s = f->Size(&size);
  if (s.ok() && size > (64u << 20)) s = Status::InvalidArgument(path, "file larger than 64 MiB");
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

namespace {

void Usage(std::ostream& err) {
  err << "usage: xbtool COMMAND ARGS...\n";
  auto commands = morv::xbtool::Commands();
  std::sort(commands.begin(), commands.end(),
            [](const auto& a, const auto& b) { return std::strcmp(a.name, b.name) < 0; });
  for (const auto& c : commands) {
    err << "  " << c.name << " " << c.usage << "\n      " << c.help << "\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    Usage(std::cerr);
    return 2;
  }
  std::string name = argv[1];
  for (const auto& c : morv::xbtool::Commands()) {
    if (name != c.name) continue;
    std::vector<std::string> args(argv + 2, argv + argc);
    if (static_cast<int>(args.size()) < c.min_args || static_cast<int>(args.size()) > c.max_args) {
      std::cerr << "usage: xbtool " << c.name << " " << c.usage << "\n";
      return 2;
    }
    morv::Status s = c.run(morv::platform::DefaultEnv(), args, std::cout);
    std::cout.flush();
    if (!s.ok()) {
      std::cerr << "xbtool " << c.name << ": " << s.ToString() << "\n";
      return 1;
    }
    return 0;
  }
  Usage(std::cerr);
  return 2;
}
